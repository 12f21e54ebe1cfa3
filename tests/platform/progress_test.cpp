/*
 * Checks how progress text is measured and cut to a number of terminal columns, how the delay
 * setting is read, and that captured standard error stays empty.
 */
#include "platform/progress.h"

#include <gtest/gtest.h>

namespace {

// A character that does not fit whole is left out whole: "説明.TXT" given 5 columns keeps 2 + 2 + 1
// of them, while "説明" given 1 keeps nothing, because its first character already needs 2.
TEST(Progress, LinesAreCutBetweenCharactersWhereTheTerminalWouldWrap) {
    struct row {
        const char *title;
        std::string text;
        bool utf8;
        size_t columns;  // the text takes
        size_t fit;      // columns given
        std::string cut; // what fits
    };
    const row rows[] = {
        {"ASCII", "ABCDEF", false, 6, 4, "ABCD"},
        {"code page 932 takes two columns a character", "\x90\xE0\x96\xBE.TXT", false, 8, 3,
         "\x90\xE0"},
        {"half-width katakana takes one", "\xC3\xBD\xC4", false, 3, 2, "\xC3\xBD"},
        {"a backslash that is a trail byte", "\x95\x5C\x95\x5C", false, 4, 3, "\x95\x5C"},
        {"UTF-8 kanji takes two", "説明.TXT", true, 8, 5, "説明."},
        {"UTF-8 half-width katakana takes one", "ﾃｽﾄ", true, 3, 2, "ﾃｽ"},
        {"UTF-8 below U+0800 takes one", "äö", true, 2, 1, "ä"},
        {"bytes that are no UTF-8 take one each", "\x90\xE0", true, 2, 1, "\x90"},
        {"everything fits", "AB", true, 2, 80, "AB"},
        {"nothing fits", "説明", true, 4, 1, ""},
    };
    for (const row &r : rows) {
        EXPECT_EQ(columns_of(r.text, r.utf8), r.columns) << r.title;
        EXPECT_EQ(fitted_to(r.text, r.utf8, r.fit), r.cut) << r.title;
    }
}

// Anything but plain digits gives the default of 1, be it a sign, a leading space, a unit or a
// fraction. "0" is a value of its own and stays 0.
TEST(Progress, DelayIsWholeSecondsOrTheDefault) {
    struct row {
        const char *value;
        long seconds;
    };
    const row rows[] = {
        {nullptr, 1}, {"", 1}, {"0", 0}, {"5", 5}, {"-1", 1}, {"2s", 1}, {" 3", 1}, {"0.5", 1},
    };
    for (const row &r : rows) {
        EXPECT_EQ(progress_delay_seconds(r.value), r.seconds) << (r.value ? r.value : "unset");
    }
}

TEST(Progress, NothingReachesAStreamThatIsNoTerminal) {
    // A delay of 0 rules out waiting as the reason why the output is empty.
    setenv("VORSA_PROGRESS_DELAY", "0", 1);
    testing::internal::CaptureStderr();
    progress_begin("%sを処理しています", {"A.TXT"});
    progress_steps(1, 2);
    progress_end();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("VORSA_PROGRESS_DELAY");
}

} // namespace
