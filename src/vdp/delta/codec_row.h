// One codec of the payload streams: how it packs a stream and reads one back. stream_codec.cpp
// holds the table of rows; a new codec is a new row (and a new codec byte).
#pragma once

#include "vdp/delta/stream_codec.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct stream_codec_row {
    uint8_t codec;
    // Packs the whole source into `out`. 0 when memory runs out or the output would grow past
    // `limit`, so a trial that has already lost stops early.
    int (*pack)(const stream_source &source, size_t limit, std::vector<uint8_t> *out);
    // Starts reading r->in (r->raw_left bytes to come), with `dictionary` before the stream.
    // 0 when the codec refuses the settings or memory runs out.
    int (*open)(stream_reader *r, byte_span dictionary);
    // Exactly `n` (> 0) decoded bytes into `dst`; 0 when the stream is damaged.
    int (*pull)(stream_reader *r, uint8_t *dst, size_t n);
    // After every byte was pulled: 1 when the codec's stream ends exactly at r->in_size.
    int (*at_end)(stream_reader *r);
    // Frees r->state; called also after a failed open.
    void (*close)(stream_reader *r);
    // The most bytes the packed stream can decode to, read from its framing alone; 0 when the
    // framing is damaged.
    int (*bound)(const uint8_t *packed, size_t size, uint64_t *most);
};

// Above this size a stream gets a middle zstd level instead of the strongest.
constexpr uint64_t ZSTD_LARGE_STREAM = 256 << 10;

extern const stream_codec_row STORED_ROW;
extern const stream_codec_row ZSTD_ROW;
// zstd at a fast level: a trial that shows whether the strong one can win.
extern const stream_codec_row ZSTD_FAST_ROW;
extern const stream_codec_row LZMA2_ROW;
// LZMA2_ROW's packing with its parts on up to `threads` threads: the same bytes at any count.
int lzma2_pack_threads(const stream_source &source, size_t limit, int threads,
                       std::vector<uint8_t> *out);
// The encoders a thread keeps for small streams, freed (the next packing makes them again).
void lzma2_release_shared();
void zstd_release_shared();

// Output of a packing codec that gives up once it grows past `limit`, made room for `step`
// bytes at a time.
struct pack_sink {
    std::vector<uint8_t> *bytes;
    size_t limit;
    size_t step;
};

// The room a sink makes at a time for a stream of `raw_size` bytes: enough for all that a
// small stream packs to, so that its output is not zeroed far beyond what it needs.
size_t sink_step(uint64_t raw_size);

// Makes room beyond the `used` bytes of the sink; 0 when `used` is past the limit.
int sink_grow(pack_sink *s, size_t used);

int ceil_log2(uint64_t n);
