#include "vdp/names.h"

#include <gtest/gtest.h>

namespace {

struct name_case {
    std::string name;
    bool plain;
};

const name_case NAME_CASES[] = {
    {"README.TXT", true},
    {"readme.txt", true},
    {"A", true},
    {"ABCDEFGH.IJK", true},
    {"DATA0012.000", true},
    {"$$$.$$$", true},
    {"\x83\x5C.TXT", true},     // a double-byte character whose second byte is "\"
    {"\xB1\xB2\xB3.TXT", true}, // half-width katakana
    {"", false},
    {".", false},
    {"..", false},
    {".PROFILE", false},
    {"ABCDEFGHI.TXT", false},
    {"A.TEXT", false},
    {"A.", false},
    {"A.B.C", false},
    {"../A.TXT", false},
    {"SUB/A.TXT", false},
    {"SUB\\A.TXT", false},
    {"C:A.TXT", false},
    {"A*.TXT", false},
    {"A?.TXT", false},
    {"A B.TXT", false},
    {"A\x1B[2J", false},
    {"A\tB", false},
    {std::string("A\0B", 3), false},
    {"\x83", false}, // a first byte without its second
    {"A\xFF", false},
    {"CON", false},
    {"nul.txt", false},
    {"COM1.DAT", false},
    {"LPT9", false},
    {"CLOCK$", false},
    {"CONFIG.SYS", true},
    {"COM10", true},
};

} // namespace

TEST(VdpNames, OnlyPlainDosNamesPass) {
    for (const name_case &c : NAME_CASES) {
        EXPECT_EQ(is_plain_dos_name(c.name.data(), c.name.size()), c.plain) << c.name;
    }
}

TEST(VdpNames, NamePartFollowsTheLastSeparatorOrDrive) {
    EXPECT_STREQ(name_part("/tmp/AB12CD34/README.TXT"), "README.TXT");
    EXPECT_STREQ(name_part("C:\\WORK\\READ0012.TXT"), "READ0012.TXT");
    EXPECT_STREQ(name_part("A:DATA.000"), "DATA.000");
    EXPECT_STREQ(name_part("README.000"), "README.000");
    EXPECT_STREQ(name_part("DIR/\x83\x5C.TXT"), "\x83\x5C.TXT");
    EXPECT_STREQ(name_part("DIR/"), "");
}

TEST(VdpNames, KeysFoldAsciiLettersOnly) {
    EXPECT_EQ(name_key("ReadMe.txt"), "README.TXT");
    EXPECT_EQ(name_key("\x83\x61.txt"), "\x83\x41.TXT");
}
