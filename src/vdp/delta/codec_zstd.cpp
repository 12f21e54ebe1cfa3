// Codec 1: zstd frames, with zstd's strongest levels where the stream is small enough to
// afford them.
#include "vdp/delta/codec_row.h"
#include "vdp/delta/zstd_params.h"

#include <algorithm>

namespace {

// zstd's strongest levels cost time that only small streams can afford; on a large stream
// (differences, literals of a changed binary) LZMA2 wins by a tenth or more even over zstd's
// level 16, so a fast level just confirms it.
constexpr int ZSTD_LEVEL = 19;
constexpr int ZSTD_LEVEL_LARGE = 12;
// A quick first run, which shows whether the strong one can win.
constexpr int ZSTD_LEVEL_FAST = 3;
constexpr int HASH_LOG_MAX = 21;
constexpr int CHAIN_LOG_MAX = 22;
constexpr int SMALL_WINDOW_LOG = 20;

ZSTD_DCtx *dctx_of(stream_reader *r) {
    return static_cast<ZSTD_DCtx *>(r->state);
}

// Making a context costs more than packing a small stream: a thread's contexts of small
// windows are one, reset for each stream in the memory it already holds. A larger one is
// freed with its stream, so that its memory outlives no run.
constexpr int SHARED_WINDOW_LOG_MAX = 16;

struct shared_context {
    ZSTD_CCtx *cctx = nullptr;
    ~shared_context() {
        ZSTD_freeCCtx(cctx);
    }
};

thread_local shared_context shared;

ZSTD_CCtx *context_for(int window_log) {
    if (window_log > SHARED_WINDOW_LOG_MAX) {
        return ZSTD_createCCtx();
    }
    if (shared.cctx == nullptr) {
        shared.cctx = ZSTD_createCCtx();
    } else {
        ZSTD_CCtx_reset(shared.cctx, ZSTD_reset_session_and_parameters);
    }
    return shared.cctx;
}

void release_context(ZSTD_CCtx *cctx, int window_log) {
    if (window_log > SHARED_WINDOW_LOG_MAX) {
        ZSTD_freeCCtx(cctx);
    }
}

int zstd_pack_at(const stream_source &src, int level, size_t limit, std::vector<uint8_t> *bytes) {
    pack_sink out{bytes, limit, sink_step(src.size)};
    int window_log = zstd_window_log_for(src.size + src.dictionary.size);
    ZSTD_CCtx *cctx = context_for(window_log);
    if (cctx == nullptr) {
        return 0;
    }
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
    // The reader knows the size; leaving it out of the frame saves up to three bytes.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    if (level > ZSTD_LEVEL_FAST) {
        zstd_cap_tables(cctx, window_log);
    }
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
            if (!sink_grow(&out, used)) {
                ok = 0;
                break;
            }
            ZSTD_outBuffer o{bytes->data() + used, bytes->size() - used, 0};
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
    release_context(cctx, window_log);
    bytes->resize(ok ? used : 0);
    return ok && used <= limit;
}

int zstd_pack(const stream_source &src, size_t limit, std::vector<uint8_t> *bytes) {
    return zstd_pack_at(src, src.size > ZSTD_LARGE_STREAM ? ZSTD_LEVEL_LARGE : ZSTD_LEVEL, limit,
                        bytes);
}

int zstd_pack_fast(const stream_source &src, size_t limit, std::vector<uint8_t> *bytes) {
    return zstd_pack_at(src, ZSTD_LEVEL_FAST, limit, bytes);
}

int zstd_open(stream_reader *r, byte_span dictionary) {
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    r->state = dctx;
    return dctx != nullptr &&
           !ZSTD_isError(ZSTD_DCtx_setParameter(
               dctx, ZSTD_d_windowLogMax, zstd_window_log_for(r->raw_left + dictionary.size))) &&
           (dictionary.size == 0 ||
            !ZSTD_isError(ZSTD_DCtx_refPrefix(dctx, dictionary.data, dictionary.size)));
}

int zstd_pull(stream_reader *r, uint8_t *dst, size_t n) {
    ZSTD_outBuffer out{dst, n, 0};
    while (out.pos < out.size) {
        ZSTD_inBuffer in{r->in, r->in_size, r->in_pos};
        size_t before = out.pos;
        size_t ret = ZSTD_decompressStream(dctx_of(r), &out, &in);
        int stalled = in.pos == r->in_pos && out.pos == before;
        r->in_pos = in.pos;
        if (ZSTD_isError(ret) || (ret == 0 && out.pos < out.size) || stalled) {
            return 0;
        }
        r->finished = ret == 0;
    }
    return 1;
}

// Decodes on until the frame ends; it must give no further byte.
int zstd_at_end(stream_reader *r) {
    uint8_t extra;
    while (!r->finished) {
        ZSTD_inBuffer in{r->in, r->in_size, r->in_pos};
        ZSTD_outBuffer out{&extra, 1, 0};
        size_t ret = ZSTD_decompressStream(dctx_of(r), &out, &in);
        int stalled = in.pos == r->in_pos;
        r->in_pos = in.pos;
        if (ZSTD_isError(ret) || out.pos != 0 || (ret != 0 && stalled)) {
            return 0;
        }
        r->finished = ret == 0;
    }
    return r->in_pos == r->in_size;
}

void zstd_close(stream_reader *r) {
    ZSTD_freeDCtx(dctx_of(r));
}

int zstd_bound(const uint8_t *packed, size_t size, uint64_t *most) {
    unsigned long long bound = ZSTD_decompressBound(packed, size);
    *most = bound;
    return bound != ZSTD_CONTENTSIZE_ERROR;
}

} // namespace

void zstd_release_shared() {
    ZSTD_freeCCtx(shared.cctx);
    shared.cctx = nullptr;
}

// Beyond these sizes the strong levels find hardly more: a hash table of half the window and
// a chain table (a binary tree at these levels) as large as the window; only small windows
// gain from a tree of twice their size.
void zstd_cap_tables(ZSTD_CCtx *cctx, int window_log) {
    int chain_log = window_log < SMALL_WINDOW_LOG ? window_log + 1 : window_log;
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_hashLog, std::min(window_log - 1, HASH_LOG_MAX));
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_chainLog, std::min(chain_log, CHAIN_LOG_MAX));
}

int zstd_windows_within(const uint8_t *data, size_t size, int window_log) {
    size_t pos = 0;
    while (pos < size) {
        ZSTD_frameHeader header;
        if (ZSTD_getFrameHeader(&header, data + pos, size - pos) != 0 ||
            (header.frameType == ZSTD_frame &&
             header.windowSize > (static_cast<unsigned long long>(1) << window_log))) {
            return 0;
        }
        size_t frame = ZSTD_findFrameCompressedSize(data + pos, size - pos);
        if (ZSTD_isError(frame)) {
            return 0;
        }
        pos += frame;
    }
    return 1;
}

const stream_codec_row ZSTD_ROW = {CODEC_ZSTD,  zstd_pack,  zstd_open, zstd_pull,
                                   zstd_at_end, zstd_close, zstd_bound};
const stream_codec_row ZSTD_FAST_ROW = {CODEC_ZSTD,  zstd_pack_fast, zstd_open, zstd_pull,
                                        zstd_at_end, zstd_close,     zstd_bound};
