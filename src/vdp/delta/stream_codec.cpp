#include "vdp/delta/stream_codec.h"

#include "vdp/delta/codec_row.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int WINDOW_LOG_MIN = 10;
constexpr int LZMA_DICT_LOG_MIN = 12;
// Windows and dictionaries stop growing here: the difference and control streams gain
// almost nothing from more, and the reader has to hold a window of this size.
constexpr int WINDOW_LOG_MAX = 23;
constexpr size_t OUT_STEP = 1 << 16;

// The packing codecs in the order they are tried; a later one is kept only when it is
// smaller than the best before it. Storing is where every stream starts: its size is the
// raw size, which a codec has to beat.
const stream_codec_row *const TRIALS[] = {&LZMA2_ROW, &ZSTD_ROW};
const stream_codec_row *const ROWS[] = {&STORED_ROW, &ZSTD_ROW, &LZMA2_ROW};

const stream_codec_row *row_for(uint8_t codec) {
    for (const stream_codec_row *row : ROWS) {
        if (row->codec == codec) {
            return row;
        }
    }
    return nullptr;
}

struct whole_bytes {
    byte_span all;
    int given;
};

byte_span whole_next(void *self) {
    auto *w = static_cast<whole_bytes *>(self);
    if (w->given) {
        return {w->all.data, 0};
    }
    w->given = 1;
    return w->all;
}

void whole_rewind(void *self) {
    static_cast<whole_bytes *>(self)->given = 0;
}

// Moves up to `n` decoded bytes into `dst`, straight from the codec.
int pull(stream_reader *r, uint8_t *dst, size_t n) {
    if (n == 0) {
        return 1;
    }
    if (r->failed || n > r->raw_left || !r->row->pull(r, dst, n)) {
        r->failed = 1;
        return 0;
    }
    r->raw_left -= n;
    return 1;
}

} // namespace

int sink_grow(pack_sink *s, size_t used) {
    if (used > s->limit) {
        return 0;
    }
    if (s->bytes->size() < used + OUT_STEP) {
        s->bytes->resize(used + OUT_STEP);
    }
    return 1;
}

int ceil_log2(uint64_t n) {
    int log = 0;
    while (log < 63 && (static_cast<uint64_t>(1) << log) < n) {
        ++log;
    }
    return log;
}

uint32_t lzma_dict_for(uint64_t raw_size) {
    int log = std::clamp(ceil_log2(raw_size), LZMA_DICT_LOG_MIN, WINDOW_LOG_MAX);
    return static_cast<uint32_t>(1) << log;
}

int zstd_window_log_for(uint64_t raw_size) {
    return std::clamp(ceil_log2(raw_size), WINDOW_LOG_MIN, WINDOW_LOG_MAX);
}

int pack_stream(const stream_source &source, packed_stream *out) {
    out->codec = CODEC_STORED;
    out->bytes.clear();
    size_t best = source.size;
    std::vector<uint8_t> trial;
    for (const stream_codec_row *row : TRIALS) {
        if (source.size > 0 && row->pack(source, best, &trial) && trial.size() < best) {
            best = trial.size();
            out->codec = row->codec;
            out->bytes.swap(trial);
        }
    }
    if (out->codec == CODEC_STORED) {
        return STORED_ROW.pack(source, source.size, &out->bytes);
    }
    return 1;
}

int pack_bytes(const uint8_t *data, size_t size, packed_stream *out) {
    whole_bytes w{{data, size}, 0};
    stream_source src{&w, whole_next, whole_rewind, size, {data, 0}};
    return pack_stream(src, out);
}

int reader_open(stream_reader *r, uint8_t codec, const uint8_t *packed, size_t packed_size,
                uint64_t raw_size, byte_span dictionary) {
    reader_close(r);
    r->row = row_for(codec);
    r->in = packed;
    r->in_size = packed_size;
    r->in_pos = 0;
    r->raw_left = raw_size;
    r->failed = 0;
    r->finished = 0;
    r->buffer_pos = 0;
    r->buffer_len = 0;
    return r->row != nullptr && r->row->open(r, dictionary);
}

int reader_read(stream_reader *r, uint8_t *dst, size_t n) {
    size_t buffered = std::min(n, r->buffer_len - r->buffer_pos);
    if (buffered > 0) {
        std::memcpy(dst, r->buffer + r->buffer_pos, buffered);
        r->buffer_pos += buffered;
    }
    return pull(r, dst + buffered, n - buffered);
}

int reader_byte(stream_reader *r, uint8_t *byte) {
    if (r->buffer_pos == r->buffer_len) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(r->raw_left, sizeof r->buffer));
        if (n == 0 || !pull(r, r->buffer, n)) {
            return 0;
        }
        r->buffer_pos = 0;
        r->buffer_len = n;
    }
    *byte = r->buffer[r->buffer_pos++];
    return 1;
}

int reader_varint(stream_reader *r, uint64_t *value) {
    *value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        uint8_t b;
        if (!reader_byte(r, &b)) {
            return 0;
        }
        if (shift == 63 && b > 1) {
            return 0;
        }
        *value |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (b < 0x80) {
            return 1;
        }
    }
    return 0;
}

int reader_at_end(stream_reader *r) {
    if (r->row == nullptr || r->failed || r->raw_left != 0 || r->buffer_pos != r->buffer_len) {
        return 0;
    }
    return r->row->at_end(r);
}

int packed_bound(uint8_t codec, const uint8_t *packed, size_t size, uint64_t *most) {
    const stream_codec_row *row = row_for(codec);
    return row != nullptr && row->bound(packed, size, most);
}

void reader_close(stream_reader *r) {
    if (r->row != nullptr) {
        r->row->close(r);
    }
    r->row = nullptr;
    r->state = nullptr;
}
