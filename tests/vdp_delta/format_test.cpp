// Payloads built by hand from docs/vdp-delta-format.md: today's payloads must decode in every
// later version, so these bytes may never stop decoding.
#include "vdp/delta/delta.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <xxhash.h>
#define ZSTD_STATIC_LINKING_ONLY // the magicless frame format
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes as_bytes(const std::string &s) {
    return bytes(s.begin(), s.end());
}

bytes with_check(bytes body, const bytes &content) {
    uint32_t check = XXH32(content.data(), content.size(), 0);
    for (int k = 0; k < 4; ++k) {
        body.push_back(static_cast<uint8_t>(check >> (8 * k)));
    }
    return body;
}

bytes decoded(uint8_t method, const bytes &old_data, const bytes &payload, size_t new_size) {
    bytes out(new_size);
    if (!delta_decode(method, old_data.data(), old_data.size(), payload.data(), payload.size(),
                      out.data(), out.size())) {
        return as_bytes("(refused)");
    }
    return out;
}

const bytes OLD = as_bytes("The quick brown fox jumps over the lazy dog.");
const bytes NEW = as_bytes("The quick brown cat jumps over the lazy dog!");

TEST(delta_format, stored_payload_is_the_content) {
    EXPECT_EQ(decoded(METHOD_STORED, OLD, NEW, NEW.size()), NEW);
}

// Two covers, "The quick brown " and " jumps over the lazy dog!" with one difference
// ('!' - '.' = 0xF3), and the literals "cat" between them; every stream stored.
TEST(delta_format, covers_payload_with_stored_streams) {
    bytes body = {
        0x00, 0x02,                         // flags, cover count
        0x02, 0x00, 0x02, 0x00, 0x02, 0x00, // heads: three control streams
        0x03, 0x00, 0x03, 0x00,             // heads: differences, literals
        0x00, 0x03,                         // literal lengths 0, 3
        0x10, 0x19,                         // cover lengths 16, 25
        0x00, 0x06,                         // old moves 0, +3
        0x00, 0x27, 0xF3,                   // 40 zeros, then 0xF3
        'c',  'a',  't',                    // literals
    };
    EXPECT_EQ(decoded(METHOD_COVERS, OLD, with_check(body, NEW), NEW.size()), NEW);
}

// NEW packed by zstd with OLD as its prefix, under the settings that `set` gives the context;
// empty when zstd fails.
template <typename Settings> bytes prefix_frame(Settings set) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    set(cctx);
    ZSTD_CCtx_refPrefix(cctx, OLD.data(), OLD.size());
    bytes frame(ZSTD_compressBound(NEW.size()));
    size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), NEW.data(), NEW.size());
    ZSTD_freeCCtx(cctx);
    EXPECT_FALSE(ZSTD_isError(n));
    frame.resize(ZSTD_isError(n) ? 0 : n);
    return frame;
}

// The first version wrote method 1 as a bare zstd frame with the content size and no
// checksum; today's frames carry a checksum and no size. Both must decode.
TEST(delta_format, zstd_prefix_payload_is_a_zstd_frame) {
    for (int checksum : {0, 1}) {
        bytes frame = prefix_frame([checksum](ZSTD_CCtx *cctx) {
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum);
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1 - checksum);
        });
        EXPECT_EQ(decoded(METHOD_ZSTD_PREFIX, OLD, frame, NEW.size()), NEW) << checksum;
    }
}

// Method 5 is the blocks of a magicless frame without checksum whose header, descriptor 00 and
// window descriptor 00 (2^10, the window of 44 + 44 bytes), is left out.
TEST(delta_format, bare_zstd_prefix_payload_is_the_blocks_of_a_frame) {
    bytes frame = prefix_frame([](ZSTD_CCtx *cctx) {
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_format, ZSTD_f_zstd1_magicless);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 10);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    });
    ASSERT_GE(frame.size(), 2u);
    ASSERT_EQ(frame[0], 0x00);
    ASSERT_EQ(frame[1], 0x00);
    bytes blocks(frame.begin() + 2, frame.end());
    EXPECT_EQ(decoded(METHOD_ZSTD_PREFIX_BARE, OLD, blocks, NEW.size()), NEW);
    EXPECT_EQ(decoded(METHOD_ZSTD_PREFIX_BARE, OLD, frame, NEW.size()), as_bytes("(refused)"));
}

// Method 6 is the body of method 2 without its check.
TEST(delta_format, bare_covers_payload_has_no_check) {
    bytes covers = {0x00, 0x02, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x03, 0x00, 0x03, 0x00,
                    0x00, 0x03, 0x10, 0x19, 0x00, 0x06, 0x00, 0x27, 0xF3, 'c',  'a',  't'};
    EXPECT_EQ(decoded(METHOD_COVERS_BARE, OLD, covers, NEW.size()), NEW);
    EXPECT_EQ(decoded(METHOD_COVERS_BARE, OLD, with_check(covers, NEW), NEW.size()),
              as_bytes("(refused)"));
}

TEST(delta_format, lzma2_payload_is_a_raw_lzma2_stream) {
    lzma_options_lzma options;
    ASSERT_EQ(lzma_lzma_preset(&options, 6), 0);
    options.dict_size = 4096; // lzma_dict of a 44-byte content
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    bytes body(256);
    size_t n = 0;
    ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr, NEW.data(), NEW.size(), body.data(), &n,
                                     body.size()),
              LZMA_OK);
    body.resize(n);
    EXPECT_EQ(decoded(METHOD_LZMA2, bytes(), with_check(body, NEW), NEW.size()), NEW);
}

bytes brotli_stream(const bytes &content, int window_bits, bool large_window) {
    BrotliEncoderState *state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 5);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, static_cast<uint32_t>(window_bits));
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LARGE_WINDOW, large_window ? 1 : 0);
    bytes out(256);
    const uint8_t *next_in = content.data();
    size_t avail_in = content.size();
    uint8_t *next_out = out.data();
    size_t avail_out = out.size();
    EXPECT_EQ(BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &avail_in, &next_in,
                                          &avail_out, &next_out, nullptr),
              BROTLI_TRUE);
    BrotliEncoderDestroyInstance(state);
    out.resize(out.size() - avail_out);
    return out;
}

// Any brotli stream of the content decodes, but only with the smallest window that holds it
// (2^10 - 16 bytes for these 44), so that its size bounds both the memory and the size the
// entry may declare.
TEST(delta_format, brotli_payload_is_a_stream_with_the_smallest_window) {
    const struct {
        int window_bits;
        bool large_window;
        bool accepted;
    } cases[] = {{10, false, true},
                 {11, false, false},
                 {16, false, false},
                 {24, false, false},
                 {10, true, false}};
    for (const auto &c : cases) {
        bytes stream = brotli_stream(NEW, c.window_bits, c.large_window);
        EXPECT_EQ(decoded(METHOD_BROTLI, bytes(), stream, NEW.size()),
                  c.accepted ? NEW : as_bytes("(refused)"))
            << c.window_bits << (c.large_window ? " large" : "");
    }
}

} // namespace
