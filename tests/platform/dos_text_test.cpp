/*
 * Checks the white space test and the decimal parser.
 */
#include "platform/dos_text.h"

#include <gtest/gtest.h>

TEST(DosText, WhiteSpaceIsOnlyTheDosBytes) {
    for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) {
        EXPECT_TRUE(is_dos_space(c));
    }
    // Latin-1 has a no-break space at 0xA0; here it is no blank.
    EXPECT_FALSE(is_dos_space('\xA0'));
    EXPECT_FALSE(is_dos_space('\x85'));
}

TEST(DosText, DecimalNumbers) {
    // A number with too many digits gives the largest long, here of 64 bits, instead of wrapping
    // around.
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
