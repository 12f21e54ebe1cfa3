#include "vdp/delta/stream_codec.h"

#include <algorithm>
#include <cstring>

namespace {

// zstd's strongest levels cost time that only small streams can afford; on a large stream
// (differences, literals of a changed binary) LZMA2 wins by a tenth or more even over zstd's
// level 16, so a fast level just confirms it.
constexpr int ZSTD_LEVEL = 19;
constexpr int ZSTD_LEVEL_LARGE = 12;
constexpr uint64_t ZSTD_LARGE_STREAM = 256 << 10;
constexpr int WINDOW_LOG_MIN = 10;
// Windows and dictionaries stop growing here: the difference and control streams gain
// almost nothing from more, and the reader has to hold a window of this size.
constexpr int WINDOW_LOG_MAX = 23;
constexpr int HASH_LOG_MAX = 21;
constexpr int CHAIN_LOG_MAX = 22;
constexpr int SMALL_WINDOW_LOG = 20;
constexpr uint32_t LZMA_PRESET = 9 | LZMA_PRESET_EXTREME;
constexpr size_t OUT_STEP = 1 << 16;

struct sink {
    std::vector<uint8_t> *bytes;
    size_t limit; // give up once the output grows past this
};

int grow(sink *s, size_t used) {
    if (used > s->limit) {
        return 0;
    }
    if (s->bytes->size() < used + OUT_STEP) {
        s->bytes->resize(used + OUT_STEP);
    }
    return 1;
}

int pack_zstd(const stream_source &src, sink *out) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    if (cctx == nullptr) {
        return 0;
    }
    int window_log = zstd_window_log_for(src.size + src.dictionary.size);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel,
                           src.size > ZSTD_LARGE_STREAM ? ZSTD_LEVEL_LARGE : ZSTD_LEVEL);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
    // The reader knows the size; leaving it out of the frame saves up to three bytes.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    zstd_cap_tables(cctx, window_log);
    ZSTD_CCtx_setPledgedSrcSize(cctx, src.size);
    if (src.dictionary.size > 0) {
        ZSTD_CCtx_refPrefix(cctx, src.dictionary.data, src.dictionary.size);
    }
    src.rewind(src.self);
    size_t used = 0;
    int ok = 1;
    ZSTD_EndDirective mode = ZSTD_e_continue;
    byte_span piece = src.next(src.self);
    for (;;) {
        if (piece.size == 0) {
            mode = ZSTD_e_end;
        }
        ZSTD_inBuffer in{piece.data, piece.size, 0};
        size_t left;
        do {
            if (!grow(out, used)) {
                ok = 0;
                break;
            }
            ZSTD_outBuffer o{out->bytes->data() + used, out->bytes->size() - used, 0};
            left = ZSTD_compressStream2(cctx, &o, &in, mode);
            used += o.pos;
            if (ZSTD_isError(left)) {
                ok = 0;
                break;
            }
        } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
        if (!ok || mode == ZSTD_e_end) {
            break;
        }
        piece = src.next(src.self);
    }
    ZSTD_freeCCtx(cctx);
    out->bytes->resize(ok ? used : 0);
    return ok && used <= out->limit;
}

int pack_lzma(const stream_source &src, sink *out) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, LZMA_PRESET)) {
        return 0;
    }
    options.dict_size = lzma_dict_for(src.size + src.dictionary.size);
    options.pb = 0;
    if (src.dictionary.size > 0) {
        options.preset_dict = src.dictionary.data;
        options.preset_dict_size = static_cast<uint32_t>(src.dictionary.size);
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) {
        return 0;
    }
    src.rewind(src.self);
    size_t used = 0;
    int ok = 1;
    byte_span piece = src.next(src.self);
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (piece.size == 0) {
            action = LZMA_FINISH;
        }
        strm.next_in = piece.data;
        strm.avail_in = piece.size;
        lzma_ret ret = LZMA_OK;
        while (ok && (strm.avail_in > 0 || action == LZMA_FINISH)) {
            if (!grow(out, used)) {
                ok = 0;
                break;
            }
            strm.next_out = out->bytes->data() + used;
            strm.avail_out = out->bytes->size() - used;
            ret = lzma_code(&strm, action);
            used = out->bytes->size() - strm.avail_out;
            if (ret == LZMA_STREAM_END) {
                break;
            }
            if (ret != LZMA_OK) {
                ok = 0;
            }
        }
        if (!ok || action == LZMA_FINISH) {
            break;
        }
        piece = src.next(src.self);
    }
    lzma_end(&strm);
    out->bytes->resize(ok ? used : 0);
    return ok && used <= out->limit;
}

int pack_stored(const stream_source &src, std::vector<uint8_t> *bytes) {
    bytes->clear();
    bytes->reserve(src.size);
    src.rewind(src.self);
    for (byte_span piece = src.next(src.self); piece.size > 0; piece = src.next(src.self)) {
        bytes->insert(bytes->end(), piece.data, piece.data + piece.size);
    }
    return bytes->size() == src.size;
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

int ceil_log2(uint64_t n) {
    int log = 0;
    while (log < 63 && (static_cast<uint64_t>(1) << log) < n) {
        ++log;
    }
    return log;
}

// Moves up to `n` decoded bytes into `dst`, straight from the codec.
int pull(stream_reader *r, uint8_t *dst, size_t n) {
    if (n == 0) {
        return 1;
    }
    if (r->failed || n > r->raw_left) {
        r->failed = 1;
        return 0;
    }
    if (r->codec == CODEC_STORED) {
        std::memcpy(dst, r->in + r->in_pos, n);
        r->in_pos += n;
    } else if (r->codec == CODEC_ZSTD) {
        ZSTD_outBuffer out{dst, n, 0};
        while (out.pos < out.size) {
            ZSTD_inBuffer in{r->in, r->in_size, r->in_pos};
            size_t before = out.pos;
            size_t ret = ZSTD_decompressStream(r->zstd, &out, &in);
            int stalled = in.pos == r->in_pos && out.pos == before;
            r->in_pos = in.pos;
            if (ZSTD_isError(ret) || (ret == 0 && out.pos < out.size) || stalled) {
                r->failed = 1;
                return 0;
            }
            r->finished = ret == 0;
        }
    } else {
        r->lzma.next_out = dst;
        r->lzma.avail_out = n;
        while (r->lzma.avail_out > 0) {
            size_t before_in = r->lzma.avail_in;
            size_t before_out = r->lzma.avail_out;
            lzma_ret ret = lzma_code(&r->lzma, LZMA_RUN);
            int stalled = r->lzma.avail_in == before_in && r->lzma.avail_out == before_out;
            if ((ret != LZMA_OK && ret != LZMA_STREAM_END) ||
                (ret == LZMA_STREAM_END && r->lzma.avail_out > 0) || stalled) {
                r->failed = 1;
                return 0;
            }
            r->finished = ret == LZMA_STREAM_END;
        }
    }
    r->raw_left -= n;
    return 1;
}

} // namespace

// Beyond these sizes the strong levels find hardly more: a hash table of half the window and
// a chain table (a binary tree at these levels) as large as the window; only small windows
// gain from a tree of twice their size.
void zstd_cap_tables(ZSTD_CCtx *cctx, int window_log) {
    int chain_log = window_log < SMALL_WINDOW_LOG ? window_log + 1 : window_log;
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_hashLog, std::min(window_log - 1, HASH_LOG_MAX));
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_chainLog, std::min(chain_log, CHAIN_LOG_MAX));
}

uint32_t lzma_dict_for(uint64_t raw_size) {
    int log = std::clamp(ceil_log2(raw_size), 12, WINDOW_LOG_MAX);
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
    sink lzma_sink{&trial, best};
    if (source.size > 0 && pack_lzma(source, &lzma_sink) && trial.size() < best) {
        best = trial.size();
        out->codec = CODEC_LZMA2;
        out->bytes.swap(trial);
    }
    sink zstd_sink{&trial, best};
    if (source.size > 0 && pack_zstd(source, &zstd_sink) && trial.size() < best) {
        out->codec = CODEC_ZSTD;
        out->bytes.swap(trial);
    }
    if (out->codec == CODEC_STORED) {
        return pack_stored(source, &out->bytes);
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
    r->codec = codec;
    r->in = packed;
    r->in_size = packed_size;
    r->in_pos = 0;
    r->raw_left = raw_size;
    r->failed = 0;
    r->finished = 0;
    r->buffer_pos = 0;
    r->buffer_len = 0;
    if (codec == CODEC_STORED) {
        return packed_size == raw_size;
    }
    if (codec == CODEC_ZSTD) {
        r->zstd = ZSTD_createDCtx();
        return r->zstd != nullptr &&
               !ZSTD_isError(
                   ZSTD_DCtx_setParameter(r->zstd, ZSTD_d_windowLogMax,
                                          zstd_window_log_for(raw_size + dictionary.size))) &&
               (dictionary.size == 0 ||
                !ZSTD_isError(ZSTD_DCtx_refPrefix(r->zstd, dictionary.data, dictionary.size)));
    }
    if (codec == CODEC_LZMA2) {
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, 0)) {
            return 0;
        }
        options.dict_size = lzma_dict_for(raw_size + dictionary.size);
        if (dictionary.size > 0) {
            options.preset_dict = dictionary.data;
            options.preset_dict_size = static_cast<uint32_t>(dictionary.size);
        }
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_decoder(&r->lzma, filters) != LZMA_OK) {
            return 0;
        }
        r->lzma_open = 1;
        r->lzma.next_in = packed;
        r->lzma.avail_in = packed_size;
        return 1;
    }
    return 0;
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
    if (r->failed || r->raw_left != 0 || r->buffer_pos != r->buffer_len) {
        return 0;
    }
    uint8_t extra;
    if (r->finished) {
        if (r->codec == CODEC_LZMA2) {
            r->in_pos = r->in_size - r->lzma.avail_in;
        }
    } else if (r->codec == CODEC_ZSTD) {
        for (;;) {
            ZSTD_inBuffer in{r->in, r->in_size, r->in_pos};
            ZSTD_outBuffer out{&extra, 1, 0};
            size_t ret = ZSTD_decompressStream(r->zstd, &out, &in);
            int stalled = in.pos == r->in_pos;
            r->in_pos = in.pos;
            if (ZSTD_isError(ret) || out.pos != 0) {
                return 0;
            }
            if (ret == 0) {
                break;
            }
            if (stalled) {
                return 0;
            }
        }
    } else if (r->codec == CODEC_LZMA2) {
        r->lzma.next_out = &extra;
        r->lzma.avail_out = 1;
        for (;;) {
            size_t before_in = r->lzma.avail_in;
            lzma_ret ret = lzma_code(&r->lzma, LZMA_RUN);
            if (r->lzma.avail_out == 0) {
                return 0;
            }
            if (ret == LZMA_STREAM_END) {
                break;
            }
            if (ret != LZMA_OK || r->lzma.avail_in == before_in) {
                return 0;
            }
        }
        r->in_pos = r->in_size - r->lzma.avail_in;
    }
    return r->in_pos == r->in_size;
}

void reader_close(stream_reader *r) {
    if (r->zstd != nullptr) {
        ZSTD_freeDCtx(r->zstd);
        r->zstd = nullptr;
    }
    if (r->lzma_open) {
        lzma_end(&r->lzma);
        r->lzma_open = 0;
    }
    r->lzma = LZMA_STREAM_INIT;
}
