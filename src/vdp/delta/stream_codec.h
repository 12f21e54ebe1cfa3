// The streams of a delta payload, each compressed on its own with whichever codec gives the
// fewest bytes (or stored as is when none helps). Streams are produced piece by piece, so a
// whole stream never has to sit in memory, and read back the same way. Each codec is a row
// of stream_codec_row (codec_row.h), one file each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The codec byte before each stream; file-format values.
enum stream_codec : uint8_t {
    CODEC_STORED = 0,
    CODEC_ZSTD = 1,
    CODEC_LZMA2 = 2,
};

struct byte_span {
    const uint8_t *data;
    size_t size;
};

// Produces a stream's bytes in pieces; `next` gives a piece of size 0 at the end, `rewind`
// starts over. `size` is the stream's total length. The codecs may refer back into
// `dictionary` as if it came just before the stream (the reader must be given the same).
struct stream_source {
    void *self;
    byte_span (*next)(void *self);
    void (*rewind)(void *self);
    uint64_t size;
    byte_span dictionary;
};

// A stream held whole in memory, handed out in one piece.
struct span_stream {
    byte_span all;
    int given;
};
stream_source span_source(span_stream *stream, byte_span dictionary);

struct packed_stream {
    uint8_t codec = CODEC_STORED;
    std::vector<uint8_t> bytes;
};

// Compresses the stream with every codec and keeps the smallest. 1 on success, 0 when memory
// runs out.
int pack_stream(const stream_source &source, packed_stream *out);

// Packs `count` streams like pack_stream; with more than one thread every codec's trial of
// every stream runs as a job of its own over the stream made once in memory, and LZMA2 packs
// the parts of a long stream side by side. The packed bytes are the same either way.
int pack_streams(const stream_source *sources, packed_stream *outs, size_t count, int threads);

// Like pack_streams for one stream held whole in memory.
int pack_bytes(const uint8_t *data, size_t size, int threads, packed_stream *out);

// The calling thread's codecs kept for packing small streams are freed: done with the
// streams, their memory is of no more use.
void release_stream_coders();

struct stream_codec_row;

// Reads back a packed stream of `raw_size` bytes. Memory stays within a bounded window
// whatever the packed bytes claim.
struct stream_reader {
    const stream_codec_row *row = nullptr;
    void *state = nullptr; // the codec's own, made by its open
    const uint8_t *in = nullptr;
    size_t in_size = 0;
    size_t in_pos = 0;
    uint64_t raw_left = 0;
    int failed = 0;
    int finished = 0; // the codec has signalled the end of its stream
    // Buffered single bytes for the readers of small fields.
    uint8_t buffer[4096];
    size_t buffer_pos = 0;
    size_t buffer_len = 0;
};

// 0 when the codec is unknown or memory runs out. `dictionary` must stay valid while reading.
int reader_open(stream_reader *r, uint8_t codec, const uint8_t *packed, size_t packed_size,
                uint64_t raw_size, byte_span dictionary);
// Exactly `n` bytes into `dst`; 0 when the stream is damaged or has fewer left.
int reader_read(stream_reader *r, uint8_t *dst, size_t n);
int reader_byte(stream_reader *r, uint8_t *byte);
// The bytes read ahead and not yet taken: at least one, unless the stream has no more or is
// damaged (then none). reader_take takes the first `n` of them.
byte_span reader_ahead(stream_reader *r);
void reader_take(stream_reader *r, size_t n);
// A little-endian base-128 number of at most 64 bits; 0 when damaged.
int reader_varint(stream_reader *r, uint64_t *value);
// 1 when every byte was read and the packed stream ends exactly there.
int reader_at_end(stream_reader *r);
void reader_close(stream_reader *r);

// The most bytes a packed stream can decode to, read from its framing alone, without
// decoding; 0 when the codec is unknown or the framing is damaged.
int packed_bound(uint8_t codec, const uint8_t *packed, size_t size, uint64_t *most);

// The LZMA2 dictionary (and zstd window) a stream of `raw_size` bytes is packed with, counting
// a dictionary given in front of it; the reader derives the same value, so it is not stored.
uint32_t lzma_dict_for(uint64_t raw_size);
int zstd_window_log_for(uint64_t raw_size);
