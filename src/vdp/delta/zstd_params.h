// zstd settings shared by the zstd stream codec and the zstd prefix method.
#pragma once

#include <zstd.h>

// Sizes zstd's match tables to the window instead of the level, so that they stay a small
// multiple of the data.
void zstd_cap_tables(ZSTD_CCtx *cctx, int window_log);
