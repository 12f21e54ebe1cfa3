/*
 * Checks the rules for DOS names in code page 932, where the second byte of a character may equal
 * a backslash or a letter. The tests begin with the kind of each byte, on which separators and
 * case folding depend, and go on to comparison, splitting of paths, validity and display. The same
 * awkward characters, such as 0x95 0x5C, come back in most groups. Inputs are fixed byte strings
 * and no file is touched.
 */
#include "platform/dos_names.h"

#include "platform/dos_text.h"

#include <gtest/gtest.h>

namespace {

struct name_case {
    const char *name;
    name_verdict verdict;
};

} // namespace

TEST(DosNames, ByteKindsFollowTheScanFromTheStart) {
    // 0x83 0x5C is one character whose second byte is the byte of a backslash.
    const char text[] = "\x83\x5C\\a\x81";
    EXPECT_EQ(kind_of_byte(text, 0), BYTE_FIRST);
    EXPECT_EQ(kind_of_byte(text, 1), BYTE_SECOND);
    EXPECT_EQ(kind_of_byte(text, 2), BYTE_SINGLE);
    EXPECT_EQ(kind_of_byte(text, 3), BYTE_SINGLE);
    // A first byte right before the end of the text is still reported as BYTE_FIRST.
    EXPECT_EQ(kind_of_byte(text, 4), BYTE_FIRST);
    EXPECT_FALSE(is_separator_at(text, 1));
    EXPECT_TRUE(is_separator_at(text, 2));
}

TEST(DosNames, LeadByteFollowedByNoTrailByteIsNoCharacter) {
    // 0x81 then 0x20: the blank is not a second byte.
    const char text[] = "\x81 /";
    // With the blank taken as a second byte, the scan would go out of step for the bytes after it.
    EXPECT_EQ(kind_of_byte(text, 1), BYTE_SINGLE);
    EXPECT_TRUE(is_separator_at(text, 2));
}

TEST(DosNames, CaseFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(equal_ignoring_case("readme.txt", "README.TXT"));
    EXPECT_FALSE(equal_ignoring_case("\x82\x60", "\x82\x81")); // full-width A and a
    // The limit of 4 ends the comparison before the question marks, which are not wildcards here.
    EXPECT_TRUE(equal_ignoring_case_n("READ????.TXT", "read_me.txt", 4));
    // The shorter text ends within the limit, and its end counts as a difference.
    EXPECT_FALSE(equal_ignoring_case_n("AB", "ABC", 4));
    // 0xC1 is 'A' with the top bit set; folding must not look at the low seven bits alone.
    EXPECT_EQ(ascii_lower('\xC1'), '\xC1');
}

TEST(DosNames, OrderFoldsLettersAndBreaksTiesByBytes) {
    EXPECT_LT(order_ignoring_case("a.txt", "B.TXT"), 0);
    // Equal once folded, so the raw bytes decide: 'A' is 0x41 and 'a' is 0x61.
    EXPECT_LT(order_ignoring_case("A.TXT", "a.txt"), 0);
    EXPECT_GT(order_ignoring_case("_X", "AA"), 0); // "_" is 0x5F, above the folded letters
}

TEST(DosNames, NameAfterTheLastSeparator) {
    const std::pair<const char *, const char *> cases[] = {
        {"GPL-2", "GPL-2"},
        {"SUBDIR\\SUBDIR2\\HELLO.TXT", "HELLO.TXT"},
        {"subdir/hello.txt", "hello.txt"},
        {"..\\..\\EVIL.TXT", "EVIL.TXT"},
        {"\\tmp\\x", "x"},
        {"DIR\\", ""},
        {"\x95\x5C.TXT", "\x95\x5C.TXT"},
        {"\x95\x5C\\\x95\x5C", "\x95\x5C"},
    };
    for (const auto &[stored, name] : cases) {
        std::string path = stored;
        // The result is an offset. For "DIR\" it equals the length of the path, and substr then
        // gives an empty name.
        EXPECT_EQ(path.substr(after_last_separator(path)), name) << stored;
    }
}

TEST(DosNames, FileNameFollowsTheLastSeparatorOrDrive) {
    // Here a drive's colon ends the directory part too, as in "A:DATA.000".
    const std::pair<const char *, const char *> cases[] = {
        {"/tmp/AB12CD34/README.TXT", "README.TXT"},
        {"C:\\WORK\\READ0012.TXT", "READ0012.TXT"},
        {"A:DATA.000", "DATA.000"},
        {"README.000", "README.000"},
        {"DIR/\x83\x5C.TXT", "\x83\x5C.TXT"},
        {"DIR/", ""},
    };
    for (const auto &[path, name] : cases) {
        EXPECT_STREQ(path + file_name_at(path), name) << path;
    }
}

TEST(DosNames, KeysFoldSingleByteLettersOnly) {
    const std::pair<const char *, const char *> keys[] = {
        {"ReadMe.txt", "README.TXT"},
        {"\x83\x61.txt", "\x83\x61.TXT"},         // the second byte of a character stays
        {"\x83\x41\x62.txt", "\x83\x41\x42.TXT"}, // the letter after the character is folded
        {"a\x81", "A\x81"},                       // a first byte at the end is a single byte
    };
    for (const auto &[name, key] : keys) {
        EXPECT_EQ(name_key(name), key) << name;
    }
    // The opposite direction keeps to the same rule: 0x41 stays when it is the second byte of a
    // character, and is folded when it stands alone.
    EXPECT_EQ(lower_case_name("ReadMe.TXT\x83\x41"), "readme.txt\x83\x41");
    EXPECT_EQ(lower_case_name("\x83\x41\x42.TXT"), "\x83\x41\x62.txt");
    // The second bytes, 0x41 and 0x61, would be equal as single letters; as parts of characters
    // they are not folded.
    EXPECT_FALSE(equal_ignoring_case("\x83\x41.TXT", "\x83\x61.TXT")); // two characters
    EXPECT_LT(order_ignoring_case("\x83\x41.TXT", "\x83\x61.TXT"), 0);
}

TEST(DosNames, EightThreeNamesOfDosCharactersFit) {
    // Lengths count bytes, not characters: four two-byte characters fill the 8 bytes before the
    // dot, and a fifth makes 10. A device name counts only as the whole part before the dot, so
    // "nul.txt" is unusable while "CONFIG.SYS" and "COM10" fit.
    const name_case cases[] = {
        {"GPL-2.GZ", NAME_FITS},
        {"gpl-2", NAME_FITS},
        {"ABCDEFGH.TXT", NAME_FITS},
        {"A", NAME_FITS},
        {"FILE2-1.TXT", NAME_FITS},
        {"$~!@#%&.()_", NAME_FITS},
        {"\x95\x5C.TXT", NAME_FITS}, // 0x5C is the second byte of a character
        {"\xB6\xC5.TXT", NAME_FITS}, // half-width katakana
        {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6.\x82\xA8", NAME_FITS}, // 8 bytes, dot, 2 bytes
        {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8.TXT", NAME_TOO_LONG},
        {"ABCDEFGHI.TXT", NAME_TOO_LONG},
        {"ABC.TEXT", NAME_TOO_LONG},
        {"absolute_path.txt", NAME_TOO_LONG},
        {"", NAME_UNUSABLE},
        {".", NAME_UNUSABLE},
        {"..", NAME_UNUSABLE},
        {".PROFILE", NAME_UNUSABLE},
        {"NAME.", NAME_UNUSABLE},
        {"A.B.C", NAME_UNUSABLE},
        {"A B.TXT", NAME_UNUSABLE},
        {"A*.TXT", NAME_UNUSABLE},
        {"A?.TXT", NAME_UNUSABLE},
        {"C:X.TXT", NAME_UNUSABLE},
        {"A+B.TXT", NAME_UNUSABLE},
        {"A\\B", NAME_UNUSABLE},
        {"A/B", NAME_UNUSABLE},
        {"\x1B]2;X\x07", NAME_UNUSABLE},
        {"A\x7F.TXT", NAME_UNUSABLE},
        {"\xFF.TXT", NAME_UNUSABLE},
        {"\x81.TXT", NAME_UNUSABLE}, // a first byte without its second
        {"AB\x81", NAME_UNUSABLE},
        {"CON", NAME_UNUSABLE}, // devices, whatever the extension
        {"nul.txt", NAME_UNUSABLE},
        {"COM1.DAT", NAME_UNUSABLE},
        {"CLOCK$", NAME_UNUSABLE},
        {"CONFIG.SYS", NAME_FITS},
        {"COM10", NAME_FITS},
    };
    for (const name_case &c : cases) {
        EXPECT_EQ(check_dos_name(c.name), c.verdict) << c.name;
    }
}

TEST(DosNames, PrintableKeepsCharactersAndHidesControls) {
    // Strings with a length rather than pointers, because one case holds a zero byte. Each hidden
    // byte becomes one "?", so ESC, BEL and the line feed give three. The literal "\x9B" is split
    // from "31m" because the escape would take the digits as well.
    const std::pair<std::string, std::string> cases[] = {
        {"GPL-2.GZ", "GPL-2.GZ"},
        {"\x1B]2;malicious\x07\n", "?]2;malicious??"},
        {"\x95\x5C.TXT", "\x95\x5C.TXT"},
        {"\xB6\xC5", "\xB6\xC5"},
        {"\x9B"
         "31m",
         "?31m"}, // a lone 0x9B could be read as CSI
        {"\xFF\x80\xA0", "???"},
        {std::string("A\0B", 3), "A?B"},
    };
    for (const auto &[bytes, shown] : cases) {
        EXPECT_EQ(printable(bytes), shown);
    }
}
