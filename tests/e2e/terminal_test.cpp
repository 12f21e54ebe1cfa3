// vorsa on a terminal and through pipes: a person at a UTF-8 terminal reads UTF-8, a pipe or
// a file gets code page 932 whatever the locale, and VORSA_CHARSET wins over both.
#include "sandbox.h"

#include <gtest/gtest.h>

namespace {

// The text starts right after the name, so each case puts the name it passed in front. It is UTF-8
// here and is converted where a case expects code page 932.
const std::string NOT_FOUND = "(.lzh)が見つかりません。\nvrsファイルの作成に失敗しました。\n";
// 説明 in code page 932, as a name from a DOS file has it.
const std::string SJIS_NAME = "\x90\xE0\x96\xBE";

// One run of vorsa. What goes to the terminal is collected in one string, while out and err hold
// only what went through a pipe, so a stream on the terminal leaves its own field empty.
struct terminal_case {
    const char *title;
    std::vector<std::string> args;
    std::map<std::string, std::string> env; // added to the sandbox's
    // Standard output first, then standard error; true puts the stream on the terminal, false on a
    // pipe.
    terminal_streams streams;
    int status;
    std::string terminal;
    std::string out;
    std::string err;
};

std::vector<terminal_case> cases() {
    const std::map<std::string, std::string> utf8 = {{"LANG", "C.UTF-8"}};
    std::string banner = VORSA_BANNER;
    // The banner is added by hand where the terminal shows both streams in UTF-8; there it comes
    // before the usage text. With only standard output on the terminal, the usage stands alone and
    // the banner goes to the pipe. LC_ALL=C beats LANG=C.UTF-8 and gives code page 932, while
    // LC_CTYPE=ja_JP.UTF-8 beats LANG=C and gives UTF-8. The name given in code page 932 is joined
    // on unconverted for the pipe, because its bytes must pass through unchanged.
    return {
        {"a UTF-8 terminal",
         {"NONE0101"},
         utf8,
         {true, true},
         255,
         banner + "NONE0101" + NOT_FOUND,
         "",
         ""},
        {"pipes whatever the locale",
         {"NONE0101"},
         utf8,
         {false, false},
         255,
         "",
         "",
         expected_err("NONE0101" + NOT_FOUND)},
        {"a terminal whose locale is not UTF-8",
         {"NONE0101"},
         {{"LANG", "ja_JP.SJIS"}},
         {true, true},
         255,
         expected_err("NONE0101" + NOT_FOUND),
         "",
         ""},
        {"LC_ALL before LANG",
         {"NONE0101"},
         {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}},
         {true, true},
         255,
         expected_err("NONE0101" + NOT_FOUND),
         "",
         ""},
        {"LC_CTYPE before LANG",
         {"NONE0101"},
         {{"LANG", "C"}, {"LC_CTYPE", "ja_JP.UTF-8"}},
         {true, true},
         255,
         banner + "NONE0101" + NOT_FOUND,
         "",
         ""},
        {"VORSA_CHARSET before the locale",
         {"NONE0101"},
         {{"LANG", "C.UTF-8"}, {"VORSA_CHARSET", "CP932"}},
         {true, true},
         255,
         expected_err("NONE0101" + NOT_FOUND),
         "",
         ""},
        {"each stream by itself",
         {"-h"},
         utf8,
         {true, false},
         0,
         VORSA_USAGE,
         "",
         expected_err("")},
        {"--help on a terminal", {"--help"}, utf8, {true, true}, 0, banner + VORSA_USAGE, "", ""},
        {"--help through pipes",
         {"--help"},
         utf8,
         {false, false},
         0,
         "",
         cp932(VORSA_USAGE),
         expected_err("")},
        {"a code page 932 name is shown in UTF-8",
         {SJIS_NAME + "0101"},
         utf8,
         {true, true},
         255,
         banner + "説明0101" + NOT_FOUND,
         "",
         ""},
        {"and through a pipe as it is",
         {SJIS_NAME + "0101"},
         utf8,
         {false, false},
         255,
         "",
         "",
         expected_err("") + SJIS_NAME + "0101" + cp932(NOT_FOUND)},
        {"a UTF-8 name stays as it is",
         {"新版0101"},
         utf8,
         {true, true},
         255,
         banner + "新版0101" + NOT_FOUND,
         "",
         ""},
    };
}

} // namespace

TEST(Terminal, MessagesFollowTheirStreamAndTheLocale) {
    for (const terminal_case &c : cases()) {
        SCOPED_TRACE(c.title);
        // A new sandbox for each case, so that no file of one run can affect the next.
        sandbox box;
        std::map<std::string, std::string> env = box.env;
        // insert keeps a key that is already there: a case can add variables to the sandbox's
        // environment but not replace one.
        env.insert(c.env.begin(), c.env.end());
        std::vector<std::string> argv = {box.bin + "/vorsa"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        terminal_result r = run_on_terminal(box.work, argv, env, c.streams);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.terminal, c.terminal);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Neither the failing runs nor the help runs may create a file. The extra parentheses keep
        // the comma in the template arguments from splitting the macro's arguments.
        EXPECT_EQ(box.files(), (std::map<std::string, std::string>{}));
    }
}
