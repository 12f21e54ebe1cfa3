// The program's entry as a user meets it: banner, usage text, exit statuses.
#include "platform/version.h"
#include "sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

// Each test runs the program in a fresh sandbox and compares what it prints with literal text; the
// usage and version tests also check the exit status and that no file was made. Expected Japanese
// text is written in UTF-8 and converted by cp932() or expected_err(), except where VORSA_CHARSET
// asks the program itself for UTF-8.
TEST(Entry, UsageTextGoesToStandardOutput) {
    struct {
        std::vector<std::string> args;
        // 0 when help was asked for, 1 when the arguments were refused. Order decides: ORG0101
        // --help -x ends with 0 because --help is met before -x, while -x --help ends with 1.
        int status;
    } cases[] = {{{}, 1},
                 {{"-?"}, 0},
                 {{"-h", "bogus"}, 0},
                 {{"-x?"}, 1},
                 {{"-i", "ORG0101"}, 1},
                 {{"-v4", "ORG0101", "MYNAME", "X"}, 1},
                 {{"--help"}, 0},
                 {{"ORG0101", "--help", "-x"}, 0},
                 {{"-x", "--help"}, 1},
                 {{"--helpme"}, 1}};
    for (const auto &c : cases) {
        sandbox box;
        run_result r = box.vorsa(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, cp932(VORSA_USAGE));
        EXPECT_EQ(r.err, expected_err(""));
        EXPECT_EQ(box.files(), (std::map<std::string, std::string>{}));
    }
    // The character between 1 and 6 is 0x81 0x60.
    EXPECT_NE(cp932(VORSA_USAGE)
                  .find("(n=1\x81\x60"
                        "6)"),
              std::string::npos);
}

TEST(Entry, VersionIsOneLineOnStandardOutput) {
    // The second list shows that case does not matter and that the -x behind the option is not
    // judged.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--version"}, {"ORG0101", "--VERSION", "-x"}}) {
        sandbox box;
        run_result r = box.vorsa(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "vorsa " + std::string(VORSA_VERSION) + "\n");
        EXPECT_EQ(r.err, expected_err(""));
        EXPECT_EQ(box.files(), (std::map<std::string, std::string>{}));
    }
}

TEST(Entry, Utf8MessagesOnRequest) {
    sandbox box;
    box.env["VORSA_CHARSET"] = "utf-8";
    run_result r = box.vorsa({"NONE0101"});
    EXPECT_EQ(r.err, "VORSA.exe Version 2.06  差分ファイル作成ツール (Linux版)\n\n"
                     "NONE0101(.lzh)が見つかりません。\nvrsファイルの作成に失敗しました。\n");
}

TEST(Entry, ConfigurationIsFoundBesideTheRealProgram) {
    sandbox box;
    make_dir(box.work + "/PROG0101");
    // Started through a link from elsewhere, vorsa still reads the vorsa.cfg beside itself.
    ASSERT_EQ(symlink((box.bin + "/vorsa").c_str(), (box.work + "/linked").c_str()), 0);
    run_result r = run_program_in(box.work, {box.work + "/linked", "NONE0101"}, box.env);
    EXPECT_EQ(r.err, expected_err(
                         "NONE0101(.lzh)が見つかりません。\nvrsファイルの作成に失敗しました。\n"));
    // The run above got as far as looking for the release. With the file gone, the message names
    // the path that was tried, which is in bin and not beside the link.
    std::remove((box.bin + "/vorsa.cfg").c_str());
    r = run_program_in(box.work, {box.work + "/linked", "PROG0101"}, box.env);
    EXPECT_EQ(r.err,
              expected_err(box.bin +
                           "/vorsa.cfgが見つかりません。\nvrsファイルの作成に失敗しました。\n"));
}
