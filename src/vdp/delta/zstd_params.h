// zstd settings shared by the zstd stream codec and the zstd prefix method.
#pragma once

#define ZSTD_STATIC_LINKING_ONLY // frame headers and decoded-size bounds
#include <zstd.h>

#include <cstddef>
#include <cstdint>

// Sizes zstd's match tables to the window instead of the level, so that they stay a small
// multiple of the data.
void zstd_cap_tables(ZSTD_CCtx *cctx, int window_log);

// 1 when `data` is whole zstd frames, each asking for a window of at most 2^`window_log` bytes
// (skippable frames pass). The one-shot decoder does not look at the window, so a frame that
// asks for more than the format allows is refused here.
int zstd_windows_within(const uint8_t *data, size_t size, int window_log);
