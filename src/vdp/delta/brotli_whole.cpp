#include "vdp/delta/brotli_whole.h"

#include "vdp/delta/delta.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace {

// Brotli's window holds 2^bits - 16 bytes. A stream must use the smallest window that holds
// the whole new content, which bounds both the size it may declare and the memory a decode
// needs.
constexpr int WINDOW_BITS_MIN = 10;
constexpr int WINDOW_BITS_MAX = 24;
constexpr size_t WINDOW_SLACK = 16;

size_t window_holds(int bits) {
    return (static_cast<size_t>(1) << bits) - WINDOW_SLACK;
}

int window_bits_for(size_t new_size) {
    int bits = WINDOW_BITS_MIN;
    while (bits < WINDOW_BITS_MAX && window_holds(bits) < new_size) {
        ++bits;
    }
    return bits;
}

// The window size that the stream header declares in its first bits, or 0 for a header
// that is cut or asks for brotli's large windows.
int declared_window_bits(const uint8_t *payload, size_t payload_size) {
    if (payload_size == 0) {
        return 0;
    }
    unsigned first = payload[0];
    if ((first & 1) == 0) {
        return 16;
    }
    unsigned wide = (first >> 1) & 7;
    if (wide != 0) {
        return 17 + static_cast<int>(wide);
    }
    unsigned narrow = (first >> 4) & 7;
    if (narrow == 1) {
        return 0;
    }
    return narrow == 0 ? 17 : 8 + static_cast<int>(narrow);
}

// Level 10 without literal context modelling: on small contents context modelling costs
// about a millisecond and no byte (it often loses a few), and level 11 saves a few bytes more
// for twice the time.
constexpr uint32_t QUALITY = 10;

} // namespace

int brotli_encode_whole(const uint8_t *new_data, size_t new_size, std::vector<uint8_t> *payload) {
    BrotliEncoderState *state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) {
        return 0;
    }
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, QUALITY);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN,
                              static_cast<uint32_t>(window_bits_for(new_size)));
    BrotliEncoderSetParameter(state, BROTLI_PARAM_DISABLE_LITERAL_CONTEXT_MODELING, 1);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_SIZE_HINT, static_cast<uint32_t>(new_size));
    payload->resize(BrotliEncoderMaxCompressedSize(new_size));
    const uint8_t *next_in = new_data;
    size_t avail_in = new_size;
    uint8_t *next_out = payload->data();
    size_t avail_out = payload->size();
    BROTLI_BOOL done = BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &avail_in,
                                                   &next_in, &avail_out, &next_out, nullptr);
    done = done && BrotliEncoderIsFinished(state);
    BrotliEncoderDestroyInstance(state);
    if (!done) {
        payload->clear();
        return 0;
    }
    payload->resize(payload->size() - avail_out);
    // A stream whose header the reader would refuse is no candidate.
    if (!brotli_can_rebuild(payload->data(), payload->size(), new_size)) {
        payload->clear();
    }
    return 1;
}

int brotli_can_rebuild(const uint8_t *payload, size_t payload_size, size_t new_size) {
    int bits = declared_window_bits(payload, payload_size);
    return bits == window_bits_for(new_size) && new_size <= window_holds(bits);
}

int brotli_decode_stream(const uint8_t *payload, size_t payload_size, size_t new_size,
                         const delta_io &io) {
    BrotliDecoderState *state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) {
        return 0;
    }
    const uint8_t *next_in = payload;
    size_t avail_in = payload_size;
    size_t written = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    int ok = 1;
    // The decoder's own window is the buffer the pieces are taken from.
    while (ok && result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t avail_out = 0;
        result =
            BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, nullptr, nullptr);
        while (ok && BrotliDecoderHasMoreOutput(state) == BROTLI_TRUE) {
            size_t n = 0;
            const uint8_t *piece = BrotliDecoderTakeOutput(state, &n);
            ok = n <= new_size - written && io.put_new(io.self, piece, n);
            written += ok ? n : 0;
        }
    }
    BrotliDecoderDestroyInstance(state);
    return ok && result == BROTLI_DECODER_RESULT_SUCCESS && written == new_size && avail_in == 0;
}
