/*
 * Builds raw headers of levels 0 to 3 byte by byte and checks what read_header_fields takes from
 * them, or that it refuses them. A test starts from a base header, appends extended headers and
 * then calls chain for each, because the length of a header stands in the field before it. The
 * read helper runs the parser and compares its return value, 1 for accepted and 0 for refused.
 */
#include "lha/header_fields.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// An extended header as it follows the previous size field: type, data, next size field.
std::string extended(uint8_t type, const std::string &data, size_t width = 2) {
    // The size of the next header starts as zero, which ends the list unless chain fills it in
    // later.
    std::string size = width == 2 ? le16(0) : le32(0);
    return std::string(1, static_cast<char>(type)) + data + size;
}

// Sets the size field that stands before `at` to the length of the header beginning there.
void chain(std::string *raw, size_t at, size_t length, size_t width = 2) {
    // The length counts the type byte, the data and the trailing size field: "GPL-2" with a width
    // of 2 gives 1 + 5 + 2 = 8. The width must be the one given to extended.
    raw->replace(at - width, width,
                 width == 2 ? le16(static_cast<unsigned>(length)) : le32(length));
}

// DOS time counts seconds in steps of two, so the 3 stands for 06.
constexpr uint16_t TIME = (4 << 11) | (5 << 5) | 3; // 04:05:06
// The year counts from 1980, so 21 is 2001.
constexpr uint16_t DATE = (21 << 9) | (2 << 5) | 3; // 2001-02-03

// Levels 0 and 1: the base header up to and including the CRC.
std::string base_0_or_1(int level, const std::string &name, uint8_t attr) {
    std::string body = "-lh0-" + le32(0) + le32(0) + le16(TIME) + le16(DATE) +
                       std::string(1, static_cast<char>(attr)) +
                       std::string(1, static_cast<char>(level)) +
                       std::string(1, static_cast<char>(name.size())) + name + le16(0);
    if (level == 1) {
        // These last two bytes are the size field of the first extended header, so a test can call
        // chain with the end of the base as `at`.
        body.append("M").append(le16(0));
    }
    // The first byte counts what follows the two leading bytes.
    return std::string(1, static_cast<char>(body.size())) + '\0' + body;
}

header_fields read(const std::string &raw, int level, int expect = 1) {
    header_fields fields;
    EXPECT_EQ(read_header_fields(reinterpret_cast<const uint8_t *>(raw.data()), raw.size(), level,
                                 &fields),
              expect);
    return fields;
}

TEST(HeaderFields, LevelZeroKeepsTheNameAsStoredAndTheDosStamp) {
    header_fields f = read(base_0_or_1(0, "SUB\\HELLO.TXT", 0x21), 0);
    EXPECT_EQ(f.name, "SUB\\HELLO.TXT");
    EXPECT_EQ(f.directory, "");
    EXPECT_EQ(f.attr, 0x21);
    EXPECT_EQ(f.stamp, STAMP_DOS);
    EXPECT_EQ(f.dos_time, TIME);
    EXPECT_EQ(f.dos_date, DATE);
}

TEST(HeaderFields, LevelOneExtendedHeadersNameTheFileDirectoryAndUnixTime) {
    std::string raw = base_0_or_1(1, "X", 0x20);
    size_t at = raw.size();
    std::string name = extended(0x01, "LONGNAME.TXT");
    // The literal is split because B is a hex digit and would otherwise become part of the escape.
    // Each 0xFF separates directories and must come out as a backslash.
    std::string dir = extended(0x02, "A\xFF"
                                     "B\xFF");
    std::string time = extended(0x54, le32(1234567890));
    raw += name + dir + time;
    chain(&raw, at, name.size());
    chain(&raw, at + name.size(), dir.size());
    chain(&raw, at + name.size() + dir.size(), time.size());
    header_fields f = read(raw, 1);
    EXPECT_EQ(f.name, "LONGNAME.TXT");
    EXPECT_EQ(f.directory, "A\\B\\");
    EXPECT_EQ(f.attr, 0x20);
    EXPECT_EQ(f.stamp, STAMP_UNIX);
    EXPECT_EQ(f.unix_time, 1234567890u);
}

std::string base_2(uint32_t unix_time) {
    return le16(0) + "-lh5-" + le32(0) + le32(0) + le32(unix_time) + " " + "\x02" + le16(0) + "U" +
           le16(0);
}

TEST(HeaderFields, LevelTwoTakesTheAttributeOnlyFromItsExtendedHeader) {
    std::string raw = base_2(2000000000);
    size_t at = raw.size();
    std::string name = extended(0x01, "GPL-2");
    std::string attr = extended(0x40, le16(0x01));
    raw += name + attr;
    chain(&raw, at, name.size());
    chain(&raw, at + name.size(), attr.size());
    header_fields f = read(raw, 2);
    EXPECT_EQ(f.name, "GPL-2");
    EXPECT_EQ(f.attr, 0x01);
    EXPECT_EQ(f.stamp, STAMP_UNIX);
    EXPECT_EQ(f.unix_time, 2000000000u);

    std::string plain = base_2(0);
    chain(&plain, plain.size(), 0);
    // The base has a space, 0x20, where levels 0 and 1 keep the attribute, and it must not show up
    // here.
    EXPECT_EQ(read(plain, 2).attr, 0);
}

TEST(HeaderFields, LevelThreeSizeFieldsAreFourBytes) {
    // The last four bytes are the size field that chain fills in below; the four before them are
    // left at zero.
    std::string raw = le16(4) + "-lh5-" + le32(0) + le32(0) + le32(7) + " " + "\x03" + le16(0) +
                      "U" + le32(0) + le32(0);
    size_t at = raw.size();
    std::string name = extended(0x01, "H3.TXT", 4);
    raw += name;
    chain(&raw, at, name.size(), 4);
    header_fields f = read(raw, 3);
    EXPECT_EQ(f.name, "H3.TXT");
    EXPECT_EQ(f.unix_time, 7u);
}

TEST(HeaderFields, SizesThatLeaveTheHeaderAreRefused) {
    std::string raw = base_2(0);
    std::string name = extended(0x01, "GPL-2");
    size_t at = raw.size();
    raw += name;
    // One more than the real length reaches a byte past the end of the data.
    chain(&raw, at, name.size() + 1);
    read(raw, 2, 0);
    // Two bytes cannot hold even the type and the next size field, which take three.
    chain(&raw, at, 2);
    read(raw, 2, 0);

    std::string level_0 = base_0_or_1(0, "NAME", 0x20);
    // Byte 21 is the length of the name; 100 goes far past the end of this 28-byte header.
    level_0[21] = 100;
    read(level_0, 0, 0);
    // The bytes are a good level 0 header, so the refusal comes from the level number 4 alone.
    read(base_0_or_1(0, "NAME", 0x20), 4, 0);
    read("", 0, 0);
}

} // namespace
