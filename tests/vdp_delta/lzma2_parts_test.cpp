// A long stream packed by LZMA2 in parts side by side, joined into one stream that the reader
// takes as any other: the same bytes at any thread count, and every byte back.
#include "test_data.h"
#include "vdp/delta/stream_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Words drawn at random, compressible but not trivially so.
bytes words(size_t n, uint32_t seed) {
    static const char *const vocabulary[] = {"const ", "value", " = ", "node.",   "kind",  "; ",
                                             "if (",   "index", ") ",  "return ", "next(", "\n"};
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < n) {
        std::string w = vocabulary[rng() % 12];
        if (rng() % 5 == 0) {
            w += std::to_string(rng() % 10000);
        }
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(n);
    return out;
}

bytes operator+(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Text long enough to be cut into parts, with a short stretch of random bytes about where the
// parts meet (too short to be stored on its own), then a long stretch of random bytes, which
// is stored, and more text.
bytes long_stream() {
    bytes first = words(1100000, 1);
    bytes noise = random_bytes(30000, 2);
    first.insert(first.begin() + 740000, noise.begin(), noise.end());
    return first + random_bytes(200000, 3) + words(100000, 4);
}

constexpr uint8_t CHUNK_END = 0x00;
constexpr uint8_t CHUNK_STORED = 0x02;
constexpr uint8_t CHUNK_LZMA = 0x80;
constexpr uint8_t CHUNK_STATE_RESET = 0xA0;
constexpr uint8_t CHUNK_WITH_PROPERTIES = 0xC0;

struct chunk_counts {
    size_t joins = 0;  // a reset of the coder's state right after an LZMA chunk
    size_t stored = 0; // stored chunks followed by an LZMA chunk
    int ended = 0;
};

// Walks the chunk headers of an LZMA2 stream.
chunk_counts count_chunks(const bytes &packed) {
    chunk_counts counts;
    uint8_t before = CHUNK_END;
    for (size_t pos = 0; pos < packed.size();) {
        uint8_t control = packed[pos];
        if (control == CHUNK_END) {
            counts.ended = pos + 1 == packed.size();
            break;
        }
        if (control < CHUNK_LZMA) {
            pos += 3 + ((packed[pos + 1] << 8) | packed[pos + 2]) + 1;
        } else {
            counts.joins += control >= CHUNK_STATE_RESET && before >= CHUNK_LZMA;
            counts.stored += before != CHUNK_END && before <= CHUNK_STORED;
            size_t header = control >= CHUNK_WITH_PROPERTIES ? 6 : 5;
            pos += header + ((packed[pos + 3] << 8) | packed[pos + 4]) + 1;
        }
        before = control;
    }
    return counts;
}

bytes unpacked(const packed_stream &p, size_t size) {
    stream_reader r;
    bytes out(size);
    int ok = reader_open(&r, p.codec, p.bytes.data(), p.bytes.size(), size, {nullptr, 0}) &&
             reader_read(&r, out.data(), out.size()) && reader_at_end(&r);
    reader_close(&r);
    return ok ? out : bytes();
}

TEST(lzma2_parts, joined_stream_is_the_same_at_any_thread_count_and_reads_back) {
    const bytes stream = long_stream();
    packed_stream one;
    ASSERT_EQ(pack_bytes(stream.data(), stream.size(), 1, &one), 1);
    ASSERT_EQ(one.codec, CODEC_LZMA2);
    // The fixture must reach what it is for: parts that meet, and stored chunks among them.
    chunk_counts counts = count_chunks(one.bytes);
    EXPECT_GE(counts.joins, 1u);
    EXPECT_GE(counts.stored, 1u);
    EXPECT_EQ(counts.ended, 1);
    EXPECT_TRUE(unpacked(one, stream.size()) == stream);
    for (int threads : {2, 8}) {
        packed_stream many;
        ASSERT_EQ(pack_bytes(stream.data(), stream.size(), threads, &many), 1);
        EXPECT_EQ(many.codec, one.codec) << threads;
        EXPECT_TRUE(many.bytes == one.bytes) << threads;
    }
}

} // namespace
