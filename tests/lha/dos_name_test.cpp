/*
 * Gives stored names to final_name and expects what follows the last slash or backslash.
 */
#include "lha/dos_name.h"

#include <gtest/gtest.h>

TEST(DosName, FinalNameDropsTheDirectoryPart) {
    // In the last two cases 0x5C after 0x95 is the second byte of one character, not a separator.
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
        EXPECT_EQ(final_name(stored), name) << stored;
    }
}
