/*
 * Runs tables of paths through the version functions. The helpers turn each result into a string
 * to compare: "none" for a missing version, a "failure:" prefix for a refused insertion.
 */
#include "archive/versions.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string version_of(const char *path, int digits) {
    long at = find_version(path, digits);
    if (at < 0) {
        return "none";
    }
    archive_spec spec{};
    std::strcpy(spec.path, path);
    // take_version is not passed the digit count, so the global is set to the one find_version was
    // given.
    opt_ver_fig = static_cast<int16_t>(digits);
    EXPECT_EQ(take_version(&spec), 1);
    return spec.version;
}

std::string cut(const char *path, int digits) {
    char buf[PATH_CAP];
    std::strcpy(buf, path);
    cut_version(buf, digits);
    return buf;
}

std::string inserted(const char *path, const char *text) {
    char buf[PATH_CAP];
    std::strcpy(buf, path);
    int r = insert_version(buf, text);
    return r == 1 ? std::string(buf) : "failure:" + std::string(buf);
}

} // namespace

// One letter after the digits belongs to the version, two rule it out. The bytes 83 41 are one
// double-byte character, whose second byte alone would read as "A".
TEST(Versions, FindTakeAndCut) {
    struct {
        const char *name;
        int digits;
        const char *version;
        const char *without;
    } cases[] = {
        {"PROG0012.LZH", 4, "0012", "PROG.LZH"},
        {"PRG0012B.LZH", 4, "0012B", "PRG.LZH"},
        {"PROG0012", 4, "0012", "PROG"},
        {"0012.LZH", 4, "none", "0012.LZH"},
        {"0012B.LZH", 4, "none", "0012B.LZH"},
        {"PROG12.LZH", 4, "none", "PROG12.LZH"},
        {"PR0012BC.LZH", 4, "none", "PR0012BC.LZH"},
        {"A1.LZH", 1, "1", "A.LZH"},
        {"\x83\x41"
         "0012.LZH",
         4, "0012", "\x83\x41.LZH"},
        {"0012\x83\x41.LZH", 4, "none", "0012\x83\x41.LZH"},
        {"releases/PROG0101.LZH", 4, "0101", "releases/PROG.LZH"},
        {"P123456A.LZH", 6, "123456A", "P.LZH"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(version_of(c.name, c.digits), c.version) << c.name;
        EXPECT_EQ(cut(c.name, c.digits), c.without) << c.name;
    }
}

// Stems give up their end to stay within eight bytes: "README" keeps "READ" before four digits and
// "R" before seven. Before "012" five bytes would fit, but that would split a double-byte
// character, so four stay.
TEST(Versions, InsertVersion) {
    struct {
        const char *path;
        const char *text;
        const char *result;
    } cases[] = {
        {"C:\\W\\READ????.TXT", "0012", "C:\\W\\READ0012.TXT"},
        {"README.TXT", "????", "READ????.TXT"},
        {"DATA0012.DAT", "????", "DATA????.DAT"},
        {"AB??CD.TXT", "0012", "AB0012.TXT"},
        {"README.TXT", "0012", "READ0012.TXT"},
        {"\x82\xA0\x82\xA2\x82\xA4", "0012",
         "\x82\xA0\x82\xA2"
         "0012"},
        {"\x82\xA0\x82\xA2\x82\xA4", "012",
         "\x82\xA0\x82\xA2"
         "012"},
        {"????.TXT", "0012", "failure:????.TXT"},
        {"PROG", "0012", "PROG0012"},
        {"A.TXT", "????", "A????.TXT"},
        {"/tmp/W/README.TXT", "0012345", "/tmp/W/R0012345.TXT"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(inserted(c.path, c.text), c.result) << c.path << " " << c.text;
    }
}
