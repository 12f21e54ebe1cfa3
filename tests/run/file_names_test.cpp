/*
 * Checks the functions that split DOS and Unix style paths and edit them in place. Tables pair a
 * path with the results expected of it; parts_of() turns a split into one string, and changed()
 * runs an edit on a copy, so that both compare as plain text. The later tests cover results too
 * long for a PATH_CAP buffer and replacing the name part.
 */
#include "run/file_names.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Joins drive, directory, name and extension with "|", so one comparison covers all four and an
// empty part shows as two bars side by side.
std::string parts_of(const char *path) {
    path_parts p;
    split_path(path, &p);
    return std::string(p.drive) + "|" + p.dir + "|" + p.name + "|" + p.ext;
}

// The edits work in place, so the path is first copied to a buffer of PATH_CAP bytes; it must fit
// there with its terminator. What `change` returns is dropped, so return values need a test of
// their own.
template <typename F> std::string changed(const char *path, F change) {
    char buf[PATH_CAP];
    std::strcpy(buf, path);
    change(buf);
    return buf;
}

} // namespace

// Names are cut to 8 characters and extensions to the dot and 3 more, and the last dot begins the
// extension. A drive is one character before a colon, so "AB:C.D" has none. In "\x83\x5C\\X.TXT"
// the first 0x5C is the second byte of a character, and the one after it is the separator.
TEST(FileNames, SplitPath) {
    struct {
        const char *path;
        const char *parts;
    } cases[] = {
        {"C:\\DIR\\FILE.EXT", "C:|\\DIR\\|FILE|.EXT"},
        {"VERYLONGNAME.LZH", "||VERYLONG|.LZH"},
        {"NAME.LONGEXT", "||NAME|.LON"},
        {"FOO.", "||FOO|."},
        {"A.B.C", "||A.B|.C"},
        {"DIR.X\\FILE", "|DIR.X\\|FILE|"},
        {".", "|.||"},
        {"..", "|..||"},
        {"DIR\\..", "|DIR\\..||"},
        {"DIR\\", "|DIR\\||"},
        {"C:", "C:|||"},
        {"D/E/F.G", "|D/E/|F|.G"},
        {"AB:C.D", "||AB:C|.D"},
        {"\\:X", "\\:||X|"},
        {"/:A/B.C", "/:|A/|B|.C"},
        {"  LEAD.TXT", "||LEAD|.TXT"},
        {"\x83\x5C\\X.TXT", "|\x83\x5C\\|X|.TXT"},
        {"/tmp/AB12CD34/README.TXT", "|/tmp/AB12CD34/|README|.TXT"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parts_of(c.path), c.parts) << c.path;
    }
}

TEST(FileNames, LongDirectoriesAreKeptWhole) {
    // 122 characters with both slashes: the cut made to names and extensions does not apply to
    // directories.
    std::string dir = "/" + std::string(120, 'd') + "/";
    EXPECT_EQ(parts_of((dir + "PROG0101.LZH").c_str()), "|" + dir + "|PROG0101|.LZH");
}

// The results of replace_ext() and strip_to_name() show the cut to 8 characters and the loss of
// leading spaces. default_ext() keeps the path as spelled and appends, so ".." becomes "...lzh".
TEST(FileNames, DerivedNames) {
    struct {
        const char *path;
        const char *ext_vrs;
        const char *name_only;
        const char *lzh_default;
        int has_ext;
    } cases[] = {
        {"C:\\DIR\\FILE.EXT", "C:\\DIR\\FILE.vrs", "FILE.EXT", "C:\\DIR\\FILE.EXT", 1},
        {"VERYLONGNAME.LZH", "VERYLONG.vrs", "VERYLONG.LZH", "VERYLONGNAME.LZH", 1},
        {"FOO.", "FOO.vrs", "FOO.", "FOO.", 1},
        {"DIR\\", "DIR\\.vrs", "", "DIR\\.lzh", 0},
        {"..", "../.vrs", "", "...lzh", 0},
        {"  ORG", "ORG.vrs", "ORG", "  ORG.lzh", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(changed(c.path, [](char *p) { replace_ext(p, PATH_CAP, ".vrs"); }), c.ext_vrs)
            << c.path;
        EXPECT_EQ(changed(c.path, [](char *p) { strip_to_name(p, PATH_CAP); }), c.name_only)
            << c.path;
        EXPECT_EQ(changed(c.path, [](char *p) { default_ext(p, ".lzh"); }), c.lzh_default)
            << c.path;
        EXPECT_EQ(has_ext(c.path), c.has_ext) << c.path;
    }
}

// A separator already at the end is not doubled. The name of "AB:C.D" begins at 3, after the
// colon, although split_path() sees no drive there.
TEST(FileNames, Separators) {
    struct {
        const char *path;
        const char *added;
        const char *stripped;
        size_t name_at;
    } cases[] = {
        {"C:", "C:/", "C:", 2},
        {"C:\\", "C:\\", "C:", 3},
        {"\\", "\\", "", 1},
        {"", "/", "", 0},
        {"D/E/F.G", "D/E/F.G/", "D/E/F.G", 4},
        {"AB:C.D", "AB:C.D/", "AB:C.D", 3},
        // A character whose second byte is 0x5C: no separator, so one is added.
        {"X\x83\x5C", "X\x83\x5C/", "X\x83\x5C", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(changed(c.path, [](char *p) { add_backslash(p); }), c.added) << c.path;
        EXPECT_EQ(changed(c.path, strip_backslash), c.stripped) << c.path;
        EXPECT_EQ(name_part(c.path), c.name_at) << c.path;
    }
}

TEST(FileNames, ResultsThatWouldNotFitLeaveThePathAlone) {
    // With its terminator this text fills the buffer, so not even one more character fits.
    std::string full(PATH_CAP - 1, 'x');
    char buf[PATH_CAP];
    std::strcpy(buf, full.c_str());
    EXPECT_EQ(add_backslash(buf), 0);
    EXPECT_EQ(default_ext(buf, ".lzh"), 0);
    EXPECT_EQ(replace_name(buf, "vorsa.cfg"), 1); // the name part is replaced, so it shrinks
    EXPECT_STREQ(buf, "vorsa.cfg");
    // PATH_CAP - 3 characters, which leaves room for 2 more before the terminator, too few for the
    // 9 of "vorsa.cfg".
    std::string dir = std::string(PATH_CAP - 4, 'd') + "/";
    std::strcpy(buf, dir.c_str());
    EXPECT_EQ(replace_name(buf, "vorsa.cfg"), 0);
    EXPECT_EQ(std::string(buf), dir);
}

TEST(FileNames, ReplaceNameKeepsTheProgramsDirectory) {
    EXPECT_EQ(changed("C:\\TOOLS\\VORSA.EXE", [](char *p) { replace_name(p, "vorsa.cfg"); }),
              "C:\\TOOLS\\vorsa.cfg");
    // A drive without a separator after it is kept as well.
    EXPECT_EQ(changed("A:VORSA.EXE", [](char *p) { replace_name(p, "vorsa.cfg"); }), "A:vorsa.cfg");
    EXPECT_EQ(changed("VORSA", [](char *p) { replace_name(p, "vorsa.cfg"); }), "vorsa.cfg");
}
