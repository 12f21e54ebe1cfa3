#include "platform/dos_text.h"

#include <gtest/gtest.h>

TEST(DosText, ByteKindsFollowTheScanFromTheStart) {
    // 0x83 0x5C is one character whose second byte is the byte of a backslash.
    const char text[] = "\x83\x5C\\a\x81";
    EXPECT_EQ(kind_of_byte(text, 0), BYTE_FIRST);
    EXPECT_EQ(kind_of_byte(text, 1), BYTE_SECOND);
    EXPECT_EQ(kind_of_byte(text, 2), BYTE_SINGLE);
    EXPECT_EQ(kind_of_byte(text, 3), BYTE_SINGLE);
    EXPECT_EQ(kind_of_byte(text, 4), BYTE_FIRST);
    EXPECT_FALSE(is_separator_at(text, 1));
    EXPECT_TRUE(is_separator_at(text, 2));
}

TEST(DosText, LeadByteFollowedByNoTrailByteIsNoCharacter) {
    // 0x81 then 0x20: the blank is not a second byte.
    const char text[] = "\x81 /";
    EXPECT_EQ(kind_of_byte(text, 1), BYTE_SINGLE);
    EXPECT_TRUE(is_separator_at(text, 2));
}

TEST(DosText, CaseFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(equal_ignoring_case("readme.txt", "README.TXT"));
    EXPECT_FALSE(equal_ignoring_case("\x82\x60", "\x82\x81")); // full-width A and a
    EXPECT_TRUE(equal_ignoring_case_n("READ????.TXT", "read_me.txt", 4));
    EXPECT_FALSE(equal_ignoring_case_n("AB", "ABC", 4));
    EXPECT_EQ(ascii_lower('\xC1'), '\xC1');
}

TEST(DosText, OrderFoldsLettersAndBreaksTiesByBytes) {
    EXPECT_LT(order_ignoring_case("a.txt", "B.TXT"), 0);
    EXPECT_LT(order_ignoring_case("A.TXT", "a.txt"), 0);
    EXPECT_GT(order_ignoring_case("_X", "AA"), 0); // "_" is 0x5F, above the folded letters
}

TEST(DosText, WhiteSpaceIsOnlyTheDosBytes) {
    for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) {
        EXPECT_TRUE(is_dos_space(c));
    }
    EXPECT_FALSE(is_dos_space('\xA0'));
    EXPECT_FALSE(is_dos_space('\x85'));
}

TEST(DosText, DecimalNumbers) {
    struct {
        const char *text;
        long value;
    } cases[] = {
        {"3 ; comment", 3}, {"  -12x", -12}, {"+7", 7},
        {"x1", 0},          {"", 0},         {"99999999999999999999999", 9223372036854775807L}};
    for (const auto &c : cases) {
        EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
    }
}
