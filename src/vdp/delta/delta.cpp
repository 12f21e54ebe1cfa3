#include "vdp/delta/delta.h"

#include <zstd.h>

namespace {

constexpr int ZSTD_LEVEL = 19;
constexpr int WINDOW_LOG_MIN = 10;
constexpr int WINDOW_LOG_MAX = 31;

// The window must reach from the end of the new content back to the start of the old one.
int window_log_for(size_t old_size, size_t new_size) {
    size_t span = old_size + new_size;
    int log = WINDOW_LOG_MIN;
    while (log < WINDOW_LOG_MAX && (static_cast<size_t>(1) << log) < span) {
        ++log;
    }
    return log;
}

int encode_zstd_prefix(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                       size_t new_size, std::vector<uint8_t> *payload) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    if (cctx == nullptr) {
        return 0;
    }
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, ZSTD_LEVEL);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log_for(old_size, new_size));
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
    if (old_size > 0) {
        ZSTD_CCtx_refPrefix(cctx, old_data, old_size);
    }
    payload->resize(ZSTD_compressBound(new_size));
    size_t n = ZSTD_compress2(cctx, payload->data(), payload->size(), new_data, new_size);
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(n)) {
        return 0;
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

} // namespace

int delta_encode(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
                 std::vector<uint8_t> *payload, uint8_t *method) {
    *method = METHOD_ZSTD_PREFIX;
    return encode_zstd_prefix(old_data, old_size, new_data, new_size, payload);
}

int delta_decode(uint8_t method, const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                 size_t payload_size, uint8_t *out, size_t new_size) {
    if (method != METHOD_ZSTD_PREFIX) {
        return 0;
    }
    return decode_zstd_prefix(old_data, old_size, payload, payload_size, out, new_size);
}
