/*
 * Checks how the command line is turned into option values and the three names. parse() resets the
 * global options and paths, runs parse_command_line() on a made-up argv, and copies what it left
 * in the globals into a `parsed`, which the tables then check. Because of that reset, a row does
 * not see the options or names of the row before.
 */
#include "driver/command_line.h"
#include "run/run_state.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct parsed {
    // 1 when the run may go on; at 0 it ends with `status`, which is 0 after help and 1 after a
    // usage error.
    int go_on;
    int status;
    std::string options; // v c m o i r, "-" for not set
    std::string org, neu, ctl;
};

// "-" keeps an option that was not given apart from one switched off, which shows as "0".
std::string option_text(int16_t value) {
    return value == OPT_NOT_SET ? "-" : std::to_string(value);
}

parsed parse(std::vector<std::string> args) {
    for (int16_t *opt : {&opt_ver_fig, &opt_comp_mode, &opt_msg_file, &opt_dir_order,
                         &opt_immediate, &opt_no_rewrite}) {
        *opt = OPT_NOT_SET;
    }
    org_arc.path[0] = new_arc.path[0] = ctl_path[0] = 0;
    // The program's name goes in before the pointers are taken, since inserting moves the strings
    // and would leave earlier pointers stale.
    args.insert(args.begin(), "vorsa");
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    parsed p{};
    testing::internal::CaptureStdout();
    p.go_on = parse_command_line(static_cast<int>(argv.size()), argv.data(), &p.status);
    std::string out = testing::internal::GetCapturedStdout();
    // Help and usage errors print to stdout, and a command line that is accepted prints nothing
    // there.
    EXPECT_EQ(out.empty(), p.go_on == 1);
    p.options = option_text(opt_ver_fig) + option_text(opt_comp_mode) + option_text(opt_msg_file) +
                option_text(opt_dir_order) + option_text(opt_immediate) +
                option_text(opt_no_rewrite);
    p.org = org_arc.path;
    p.neu = new_arc.path;
    p.ctl = ctl_path;
    return p;
}

} // namespace

// Letters can share one argument: "-v3m-o" sets v to 3, turns m off through the "-" after it and
// turns o on, giving "3-01--". A lone "-" or "/" is accepted and sets nothing.
TEST(CommandLine, OptionLetters) {
    struct {
        std::vector<std::string> args;
        std::string options; // v c m o i r
    } cases[] = {
        {{"-v3"}, "3-----"},      {{"-v=3"}, "3-----"},   {{"-V3"}, "3-----"}, {{"/v3"}, "3-----"},
        {{"-c2"}, "-2----"},      {{"-v3m-o"}, "3-01--"}, {{"-mo"}, "--11--"}, {{"-m-"}, "--0---"},
        {{"-i", "-r"}, "----11"}, {{"-"}, "------"},      {{"/"}, "------"},   {{"-MOR"}, "--11-1"},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.args);
        EXPECT_EQ(p.go_on, 1) << c.args[0];
        EXPECT_EQ(p.options, c.options) << c.args[0];
    }
}

// The first deciding letter wins: "-?" before "-x" is help with status 0, while "-x?" is an error.
// Digits have to stand alone, so "-v03" is refused although 3 is in range.
TEST(CommandLine, UsageErrorsAndHelp) {
    struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-v0"}, 1},
        {{"-v7"}, 1},
        {{"-v"}, 1},
        {{"-v="}, 1},
        {{"-v12"}, 1},
        {{"-v03"}, 1},
        {{"-v==3"}, 1},
        {{"-c4"}, 1},
        {{"-c12"}, 1},
        {{"-c="}, 1},
        {{"-m--"}, 1},
        {{"-o/r"}, 1},
        {{"-x"}, 1},
        {{"-x?"}, 1},
        {{"-?"}, 0},
        {{"-h"}, 0},
        {{"-?", "-x"}, 0},
        {{"/H"}, 0},
        {{"-v4", "ORG0101", "MYNAME", "X"}, 1},
        {{std::string(256, 'a')}, 1},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.args);
        EXPECT_EQ(p.go_on, 0) << c.args[0];
        EXPECT_EQ(p.status, c.status) << c.args[0];
    }
}

// A second name with a version, like NEW0102, fills the new slot, while MYNAME goes straight to
// the control file. Empty arguments are skipped, and a fourth name after CTL is passed over.
TEST(CommandLine, PositionalSlots) {
    struct {
        std::vector<std::string> args;
        std::string org, neu, ctl;
    } cases[] = {
        {{"ORG0101"}, "ORG0101", "", ""},
        {{"-v4", "ORG0101", "MYNAME"}, "ORG0101", "", "MYNAME"},
        {{"ORG0101", "NEW0102", "-v4"}, "ORG0101", "NEW0102", ""},
        {{"ORG0101", "NEW0102", "CTL", "MORE"}, "ORG0101", "NEW0102", "CTL"},
        {{"-i", "-v4", "ORG0101", "NEW0102", "MYNAME"}, "ORG0101", "NEW0102", "MYNAME"},
        {{"", "ORG0101", "", "NEW0102"}, "ORG0101", "NEW0102", ""},
        {{"ORG0101", "-v4", "MYNAME"}, "ORG0101", "", "MYNAME"},
        {{"/tmp/rel/ORG0101", "/tmp/rel/NEW0102"}, "/tmp/rel/ORG0101", "/tmp/rel/NEW0102", ""},
    };
    for (const auto &c : cases) {
        parsed p = parse(c.args);
        EXPECT_EQ(p.go_on, 1) << c.args[0];
        EXPECT_EQ(p.org, c.org) << c.args[0];
        EXPECT_EQ(p.neu, c.neu) << c.args[0];
        EXPECT_EQ(p.ctl, c.ctl) << c.args[0];
    }
}
