/*
 * Checks how control file lines are recognised and how %variables% in readme text are read. Both
 * tests run a table of texts through the functions and label a failed check with the text it came
 * from. The line test needs no set-up, while the grammar test first fills the versions in org_arc
 * and new_arc, on which the accepted digits depend.
 */
#include "control/readme_variables.h"
#include "control/syntax.h"
#include "run/run_state.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(KeyLines, BlankCommentKeyAndValue) {
    struct {
        const char *line;
        bool blank_or_comment;
        bool has_ver_fig;
        const char *value; // nullptr: no value
    } cases[] = {
        {" \t\r\n", true, false, nullptr},
        {"  ; ver_fig = 4\n", true, false, nullptr},
        {"ver_fig = 4\n", false, true, "4\n"},
        {"VER_FIG=4 ; four\n", false, true, "4 ; four\n"},
        {"\t\tVer_Fig\t=\t4\n", false, true, "4\n"},
        {"ver_figure = 4\n", false, true, nullptr},
        {"ver_fig 4\n", false, true, nullptr},
        {"ver_fig = ;4\n", false, true, nullptr},
        {"ver_fig =\n", false, true, ""},
        {"ver_fig = \n", false, true, ""},
        {"ver_fi = 4\n", false, false, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(is_blank_or_comment(c.line), c.blank_or_comment) << c.line;
        EXPECT_EQ(line_has_key(c.line, "ver_fig"), c.has_ver_fig) << c.line;
        // A key matches as a prefix, in either case: "ver_figure = 4" has the key ver_fig, yet
        // key_value gives nothing for it because "ure" follows the key instead of "=".
        if (c.has_ver_fig) {
            const char *value = key_value(c.line, "ver_fig");
            // Null and empty are different answers: "ver_fig =" gives "", but "ver_fig = ;4" gives
            // nullptr.
            if (c.value == nullptr) {
                EXPECT_EQ(value, nullptr) << c.line;
            } else {
                ASSERT_NE(value, nullptr) << c.line;
                EXPECT_STREQ(value, c.value) << c.line;
            }
        }
    }
    EXPECT_TRUE(line_has_key("filesystem\n", "files"));
    EXPECT_TRUE(line_has_key("  README.TXT\n", "readme"));
}

TEST(ReadmeVariables, Grammar) {
    // The length of the version sets the highest digit: four characters let org_ver5 through and
    // refuse org_ver6, five let new_ver6 through.
    std::strcpy(org_arc.version, "0012");
    std::strcpy(new_arc.version, "0013B");
    struct {
        const char *text;    // after the opening "%"
        // The closing "%" is counted, so "org_ver1%" gives 9 and a lone "%" gives 1.
        int accepted_length; // -1: refused
        readme_variable kind;
        int position;
    } cases[] = {
        {"org_ver%", 8, VAR_ORG_VER, 0},
        {"ORG_VER%", 8, VAR_ORG_VER, 0},
        {"org_ver1%", 9, VAR_ORG_VER, 1},
        {"org_ver5%", 9, VAR_ORG_VER, 5},
        {"org_ver6%", -1, VAR_ORG_VER, 0},
        {"org_ver0%", -1, VAR_ORG_VER, 0},
        {"org_ver10%", -1, VAR_ORG_VER, 0},
        {"org_ver01%", -1, VAR_ORG_VER, 0},
        {"org_verx%", -1, VAR_ORG_VER, 0},
        {"new_ver6%", 9, VAR_NEW_VER, 6},
        {"Org_List%", 9, VAR_ORG_LIST, 0},
        {"new_list%", 9, VAR_NEW_LIST, 0},
        {"vdp%", 4, VAR_VDP, 0},
        {"vdp_name%", -1, VAR_VDP, 0},
        {"org%", 4, VAR_ORG, 0},
        {"new%", 4, VAR_NEW, 0},
        {"user%", 5, VAR_USER, 0},
        {"usr%", -1, VAR_USER, 0},
        {"%", 1, VAR_PERCENT, 0},
        {" org%", -1, VAR_ORG, 0},
        {"\n", -1, VAR_ORG, 0},
    };
    for (const auto &c : cases) {
        // Zeroed for each row, so a position left by the row before can't pass for this one's.
        variable_ref ref{};
        const char *end = parse_variable(c.text, &ref);
        if (c.accepted_length < 0) {
            EXPECT_EQ(end, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(end - c.text, c.accepted_length) << c.text;
        EXPECT_EQ(ref.kind, c.kind) << c.text;
        EXPECT_EQ(ref.position, c.position) << c.text;
    }
}
