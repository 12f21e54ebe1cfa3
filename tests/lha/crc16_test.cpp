/*
 * Checks crc16_update against known values and shows that a CRC can be carried on from one piece
 * of data to the next.
 */
#include "lha/crc16.h"

#include <gtest/gtest.h>
#include <string>

namespace {

uint16_t crc_of(const std::string &s, uint16_t crc = 0) {
    return crc16_update(crc, reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

TEST(Crc16, MatchesTheLhaCheckValues) {
    EXPECT_EQ(crc_of(""), 0x0000);
    EXPECT_EQ(crc_of("123456789"), 0xBB3D);
    // From the corpus manifest: "hello world\n" is stored with CRC 0x9778.
    EXPECT_EQ(crc_of("hello world\n"), 0x9778);
}

TEST(Crc16, PiecesGiveTheSameCrcAsTheWhole) {
    std::string data;
    for (int i = 0; i < 1000; ++i) {
        data.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    uint16_t whole = crc_of(data);
    // The cuts fall near both ends, around eight bytes and in the middle.
    for (size_t cut : {1u, 7u, 8u, 9u, 500u, 999u}) {
        EXPECT_EQ(crc_of(data.substr(cut), crc_of(data.substr(0, cut))), whole) << cut;
    }
}

} // namespace
