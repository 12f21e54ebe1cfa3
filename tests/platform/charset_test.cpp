/*
 * Checks how the character set for messages is chosen, and how fixed texts and file names are put
 * into it. The choice is a function of plain inputs, so its rows need no change to the
 * environment. Fixed text is compared with bytes written by hand, then character by character with
 * iconv: utf8_of makes the input and iconv_form the expected bytes. Names take another path,
 * name_in, which has to judge what encoding each part is already in.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <string>

namespace {

TEST(Charset, TheVariableWinsThenATerminalFollowsItsLocale) {
    struct row {
        const char *title;
        // In order: the variable, LC_ALL, LC_CTYPE, LANG, and whether the output is a terminal. A
        // null pointer stands for a variable that is not set.
        charset_inputs in;
        message_charset expected;
    };
    const row rows[] = {
        {"a pipe without the variable",
         {nullptr, nullptr, nullptr, "C.UTF-8", false},
         CHARSET_CP932},
        {"a pipe when UTF-8 is asked", {"utf-8", nullptr, nullptr, nullptr, false}, CHARSET_UTF8},
        {"the variable spelled without the hyphen",
         {"UTF8", nullptr, nullptr, nullptr, false},
         CHARSET_UTF8},
        {"any other value of the variable",
         {"SJIS", nullptr, nullptr, "C.UTF-8", true},
         CHARSET_CP932},
        {"an empty variable counts as unset",
         {"", nullptr, nullptr, "C.UTF-8", true},
         CHARSET_UTF8},
        {"a terminal of a UTF-8 LANG",
         {nullptr, nullptr, nullptr, "ja_JP.UTF-8", true},
         CHARSET_UTF8},
        {"glibc's spelling", {nullptr, nullptr, nullptr, "en_US.utf8", true}, CHARSET_UTF8},
        {"a modifier after the character set",
         {nullptr, nullptr, nullptr, "de_DE.UTF-8@euro", true},
         CHARSET_UTF8},
        {"a locale that is only a character set",
         {nullptr, nullptr, "UTF-8", nullptr, true},
         CHARSET_UTF8},
        {"LC_ALL before LC_CTYPE and LANG",
         {nullptr, "C", "C.UTF-8", "C.UTF-8", true},
         CHARSET_CP932},
        {"LC_CTYPE before LANG", {nullptr, nullptr, "ja_JP.SJIS", "C.UTF-8", true}, CHARSET_CP932},
        {"an empty LC_ALL is passed over", {nullptr, "", "C.UTF-8", nullptr, true}, CHARSET_UTF8},
        {"the POSIX locale", {nullptr, nullptr, nullptr, "POSIX", true}, CHARSET_CP932},
        {"a locale without a character set",
         {nullptr, nullptr, nullptr, "ja_JP", true},
         CHARSET_CP932},
        {"no locale at all", {nullptr, nullptr, nullptr, nullptr, true}, CHARSET_CP932},
        {"a character set that only begins like UTF-8",
         {nullptr, nullptr, nullptr, "C.UTF-16", true},
         CHARSET_CP932},
    };
    for (const row &r : rows) {
        EXPECT_EQ(choose_charset(r.in), r.expected) << r.title;
    }
}

TEST(Charset, FixedTextIsEncodedOnlyForCodePage932) {
    // The literal is split before the 6 because a hex escape takes every hex digit that follows
    // it.
    EXPECT_EQ(fixed_text_in(CHARSET_CP932, "(n=1～6)"), "(n=1\x81\x60"
                                                        "6)");
    EXPECT_EQ(fixed_text_in(CHARSET_UTF8, "(n=1～6)"), "(n=1～6)");
    // A character code page 932 lacks does not cut the rest of the message.
    EXPECT_EQ(fixed_text_in(CHARSET_CP932, "a\xF0\x9F\x98\x80z"), "a?z");
}

// What iconv makes of one character, "?" where code page 932 has none.
std::string iconv_form(const std::string &utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    char out[8];
    // iconv wants a pointer to non-const characters for its input, though it does not write to
    // them.
    char *src = const_cast<char *>(utf8.data());
    size_t src_left = utf8.size();
    char *dst = out;
    size_t dst_left = sizeof out;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    // iconv moves `dst` past what it wrote, so the result is the range from `out` to `dst`. A
    // failed conversion returns -1 as a size_t.
    return r == static_cast<size_t>(-1) ? "?" : std::string(out, dst);
}

// Takes codes from 0x80 up; there is no one-byte form here. For example 0x3042 gives 0xE0|3,
// 0x80|1, 0x80|2, that is E3 81 82.
std::string utf8_of(char32_t code) {
    std::string s;
    if (code < 0x800) {
        s += static_cast<char>(0xC0 | code >> 6);
    } else if (code < 0x10000) {
        s += static_cast<char>(0xE0 | code >> 12);
        s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | code >> 18);
        s += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    }
    s += static_cast<char>(0x80 | (code & 0x3F));
    return s;
}

// Texts are converted without iconv where their characters allow: every character, alone
// and inside a text, comes out as iconv makes it.
TEST(Charset, EveryCharacterIsEncodedAsIconvEncodesIt) {
    // Covers the two-byte and three-byte forms whole, and the first 256 codes that need four
    // bytes.
    for (char32_t code = 0x80; code < 0x10100; ++code) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (code >= 0xD800 && code < 0xE000) {
            continue;
        }
        std::string c = utf8_of(code);
        std::string expected = iconv_form(c);
        ASSERT_EQ(fixed_text_in(CHARSET_CP932, c.c_str()), expected)
            << std::hex << static_cast<uint32_t>(code);
        // The ASCII around the character shows that a mixed text is converted in place and that
        // nothing after the character is lost.
        ASSERT_EQ(fixed_text_in(CHARSET_CP932, ("%s\n" + c + "A").c_str()), "%s\n" + expected + "A")
            << std::hex << static_cast<uint32_t>(code);
    }
}

TEST(Charset, NamesAreShownAsWhatTheyMostLikelyAre) {
    struct row {
        const char *title;
        std::string raw;
        std::string utf8;
    };
    const std::string sjis_name = "\x90\xE0\x96\xBE.TXT"; // 説明.TXT in code page 932
    // In "表" the second byte is 0x5C, so a split at each backslash byte would break that name in
    // two.
    const row rows[] = {
        {"ASCII", "OLD/README.TXT", "OLD/README.TXT"},
        {"a code page 932 name", sjis_name, "説明.TXT"},
        {"half-width katakana", "\xC3\xBD\xC4.TXT", "ﾃｽﾄ.TXT"},
        {"a UTF-8 path", "リリース/A.TXT", "リリース/A.TXT"},
        {"each part on its own", "リリース/" + sjis_name, "リリース/説明.TXT"},
        {"a backslash that is a trail byte", "\x95\x5C.TXT", "表.TXT"},
        {"bytes that are neither", "\x81\xFF.TXT", "\x81\xFF.TXT"},
        {"an empty part", "A//B", "A//B"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(name_in(CHARSET_UTF8, r.raw), r.utf8) << r.title;
        // For code page 932 the bytes come back unchanged in every row, also where the name is
        // UTF-8.
        EXPECT_EQ(name_in(CHARSET_CP932, r.raw), r.raw) << r.title;
    }
}

} // namespace
