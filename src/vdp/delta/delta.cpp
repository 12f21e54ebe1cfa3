#include "vdp/delta/delta.h"

#include "vdp/delta/cover_format.h"
#include "vdp/delta/cover_search.h"
#include "vdp/delta/stream_codec.h"
#include "vdp/delta/suffix_index.h"
#include "vdp/delta/zstd_params.h"

#include <xxhash.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// A damaged payload must be refused rather than give other bytes: zstd frames carry zstd's
// own checksum of the content, covers and LZMA2 payloads end with its XXH32.
constexpr size_t CHECK_SIZE = 4;
constexpr int WINDOW_LOG_MIN = 10;
constexpr int WINDOW_LOG_MAX = 31;
// zstd's strongest level costs little while old plus new size stay below SMALL_SPAN. Above
// that a fast level runs first, and the strong one only when the fast one comes within
// REFINE_SHARE of the best payload so far (the strong level gains up to about two fifths).
constexpr size_t SMALL_SPAN = static_cast<size_t>(1) << 20;
constexpr int ZSTD_LEVEL_SMALL = 22;
constexpr int ZSTD_LEVEL_PROBE = 12;
constexpr int ZSTD_LEVEL_REFINE = 19;
constexpr double REFINE_SHARE = 1.5;
constexpr size_t ZSTD_BLOCK_ROOM = (128 << 10) + 1024;

// The smallest payload so far. Storing the new content as it is always works, so it is the
// starting point, but it is copied only if nothing beats it.
struct candidate {
    uint8_t method;
    size_t size;
    std::vector<uint8_t> payload;
};

// The window must reach from the end of the new content back to the start of the old one.
int window_log_for(size_t old_size, size_t new_size) {
    size_t span = old_size + new_size;
    int log = WINDOW_LOG_MIN;
    while (log < WINDOW_LOG_MAX && (static_cast<size_t>(1) << log) < span) {
        ++log;
    }
    return log;
}

// Leaves `payload` empty when the result would not be smaller than `limit`.
int encode_zstd_prefix(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                       size_t new_size, int level, size_t limit, std::vector<uint8_t> *payload) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    if (cctx == nullptr) {
        return 0;
    }
    int window_log = window_log_for(old_size, new_size);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
    // The reader knows the size; leaving it out of the frame saves up to three bytes.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    zstd_cap_tables(cctx, window_log);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
    if (old_size > 0) {
        ZSTD_CCtx_refPrefix(cctx, old_data, old_size);
    }
    // zstd needs room for a block beyond what it ends up writing; the output may not grow
    // further than that past the limit, so the trial never holds a copy of a large content.
    payload->resize(std::min(ZSTD_compressBound(new_size), limit + ZSTD_BLOCK_ROOM));
    size_t n = ZSTD_compress2(cctx, payload->data(), payload->size(), new_data, new_size);
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(n) || n >= limit) {
        payload->clear();
        return !ZSTD_isError(n) || ZSTD_getErrorCode(n) == ZSTD_error_dstSize_tooSmall;
    }
    payload->resize(n);
    return 1;
}

int decode_zstd_prefix(const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                       size_t payload_size, uint8_t *out, size_t new_size) {
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    if (dctx == nullptr) {
        return 0;
    }
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, window_log_for(old_size, new_size));
    if (old_size > 0) {
        ZSTD_DCtx_refPrefix(dctx, old_data, old_size);
    }
    size_t n = ZSTD_decompressDCtx(dctx, out, new_size, payload, payload_size);
    ZSTD_freeDCtx(dctx);
    return !ZSTD_isError(n) && n == new_size ? 1 : 0;
}

int encode_lzma2(const uint8_t *new_data, size_t new_size, std::vector<uint8_t> *payload) {
    packed_stream packed;
    if (!pack_bytes(new_data, new_size, &packed)) {
        return 0;
    }
    if (packed.codec != CODEC_LZMA2) {
        payload->clear();
        return 1;
    }
    payload->swap(packed.bytes);
    return 1;
}

int decode_lzma2(const uint8_t *payload, size_t payload_size, uint8_t *out, size_t new_size) {
    stream_reader r;
    int ok = reader_open(&r, CODEC_LZMA2, payload, payload_size, new_size, {payload, 0}) &&
             reader_read(&r, out, new_size) && reader_at_end(&r);
    reader_close(&r);
    return ok;
}

int encode_covers_method(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                         size_t new_size, std::vector<uint8_t> *payload) {
    std::vector<cover> covers;
    {
        suffix_index index;
        if (!suffix_index_build(old_data, old_size, &index)) {
            return 0;
        }
        find_covers(index, new_data, new_size, &covers);
    }
    stretch_covers(old_data, old_size, new_data, new_size, &covers);
    return encode_covers(old_data, old_size, new_data, new_size, covers, payload);
}

void append_check(const uint8_t *data, size_t size, std::vector<uint8_t> *payload) {
    uint32_t check = XXH32(data, size, 0);
    for (size_t k = 0; k < CHECK_SIZE; ++k) {
        payload->push_back(static_cast<uint8_t>(check >> (8 * k)));
    }
}

int check_matches(const uint8_t *check, const uint8_t *data, size_t size) {
    uint32_t expected = 0;
    for (size_t k = 0; k < CHECK_SIZE; ++k) {
        expected |= static_cast<uint32_t>(check[k]) << (8 * k);
    }
    return XXH32(data, size, 0) == expected;
}

int decode_body(uint8_t method, const uint8_t *old_data, size_t old_size, const uint8_t *body,
                size_t body_size, uint8_t *out, size_t new_size) {
    switch (method) {
    case METHOD_COVERS:
        return decode_covers(old_data, old_size, body, body_size, out, new_size);
    case METHOD_LZMA2:
        return decode_lzma2(body, body_size, out, new_size);
    default:
        return 0;
    }
}

void keep_smaller(candidate *best, uint8_t method, std::vector<uint8_t> *payload) {
    if (!payload->empty() && payload->size() < best->size) {
        best->method = method;
        best->size = payload->size();
        best->payload.swap(*payload);
    }
}

int try_zstd_prefix(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                    size_t new_size, candidate *best) {
    std::vector<uint8_t> trial;
    if (old_size + new_size <= SMALL_SPAN) {
        if (!encode_zstd_prefix(old_data, old_size, new_data, new_size, ZSTD_LEVEL_SMALL,
                                best->size, &trial)) {
            return 0;
        }
        keep_smaller(best, METHOD_ZSTD_PREFIX, &trial);
        return 1;
    }
    size_t near = static_cast<size_t>(static_cast<double>(best->size) * REFINE_SHARE);
    if (!encode_zstd_prefix(old_data, old_size, new_data, new_size, ZSTD_LEVEL_PROBE, near,
                            &trial)) {
        return 0;
    }
    if (trial.empty()) {
        return 1;
    }
    keep_smaller(best, METHOD_ZSTD_PREFIX, &trial);
    if (!encode_zstd_prefix(old_data, old_size, new_data, new_size, ZSTD_LEVEL_REFINE, best->size,
                            &trial)) {
        return 0;
    }
    keep_smaller(best, METHOD_ZSTD_PREFIX, &trial);
    return 1;
}

int encode_all(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
               candidate *best) {
    best->method = METHOD_STORED;
    best->size = new_size;
    if (new_size == 0) {
        return 1;
    }
    std::vector<uint8_t> trial;
    // Candidates are compared whole, with their checks.
    uint8_t method = old_size > 0 ? METHOD_COVERS : METHOD_LZMA2;
    int ok = old_size > 0 ? encode_covers_method(old_data, old_size, new_data, new_size, &trial)
                          : encode_lzma2(new_data, new_size, &trial);
    if (!ok) {
        return 0;
    }
    if (!trial.empty()) {
        append_check(new_data, new_size, &trial);
    }
    keep_smaller(best, method, &trial);
    if (!try_zstd_prefix(old_data, old_size, new_data, new_size, best)) {
        return 0;
    }
    if (best->method == METHOD_STORED) {
        best->payload.assign(new_data, new_data + new_size);
    }
    return 1;
}

} // namespace

int delta_encode(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
                 std::vector<uint8_t> *payload, uint8_t *method) {
    candidate best;
    // Vectors report running out of memory by throwing; the contract says 0.
    try {
        if (!encode_all(old_data, old_size, new_data, new_size, &best)) {
            return 0;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    *method = best.method;
    payload->swap(best.payload);
    return 1;
}

int delta_can_rebuild(uint8_t method, size_t old_size, const uint8_t *payload, size_t payload_size,
                      size_t new_size) {
    uint64_t most = 0;
    switch (method) {
    case METHOD_STORED:
        return payload_size == new_size;
    case METHOD_ZSTD_PREFIX:
        return zstd_windows_within(payload, payload_size, window_log_for(old_size, new_size)) &&
               packed_bound(CODEC_ZSTD, payload, payload_size, &most) && new_size <= most;
    case METHOD_COVERS:
        return payload_size >= CHECK_SIZE &&
               covers_bound(old_size, payload, payload_size - CHECK_SIZE, &most) &&
               new_size <= most;
    case METHOD_LZMA2:
        return payload_size >= CHECK_SIZE &&
               packed_bound(CODEC_LZMA2, payload, payload_size - CHECK_SIZE, &most) &&
               new_size <= most;
    default:
        return 0;
    }
}

int delta_decode(uint8_t method, const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                 size_t payload_size, uint8_t *out, size_t new_size) {
    if (!delta_can_rebuild(method, old_size, payload, payload_size, new_size)) {
        return 0;
    }
    if (method == METHOD_STORED) {
        if (new_size > 0) {
            std::memcpy(out, payload, new_size);
        }
        return 1;
    }
    if (method == METHOD_ZSTD_PREFIX) {
        return decode_zstd_prefix(old_data, old_size, payload, payload_size, out, new_size);
    }
    size_t body_size = payload_size - CHECK_SIZE;
    return decode_body(method, old_data, old_size, payload, body_size, out, new_size) &&
           check_matches(payload + body_size, out, new_size);
}
