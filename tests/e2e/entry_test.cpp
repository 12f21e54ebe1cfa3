// The program's entry as a user meets it: banner, usage text, exit statuses.
#include "sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const char *const USAGE = "<vrsファイル作成>\n"
                          " >VORSA orgfile[.lzh]\n"
                          " >VORSA -vn orgfile[.lzh] [vrsfile[.vrs]]\n"
                          "\t-vn : バージョン番号の桁数(n=1～6)\n"
                          "\n"
                          "<差分作成>\n"
                          " >VORSA [-m][-cn][-o][-r] orgfile[.lzh] newfile[.lzh] [vrsfile[.vrs]]\n"
                          "\t-cn : 比較モード n=1...比較しない(すべての差分を作成)\n"
                          "\t                 n=2...簡略(日付とサイズのみ)\n"
                          "\t                 n=3...内容も比較\n"
                          "\t-m  : 差分に関する簡易ドキュメントを作成(-m-で抑止)\n"
                          "\t-o  : ディレクトリの順序に対応させて差分を作成\n"
                          "\t-r  : vrsファイルのfilesの項の自動書き換え機能を抑止\n";

} // namespace

TEST(Entry, UsageTextGoesToStandardOutput) {
    struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{}, 1},
                 {{"-?"}, 0},
                 {{"-h", "bogus"}, 0},
                 {{"-x?"}, 1},
                 {{"-i", "ORG0101"}, 1},
                 {{"-v4", "ORG0101", "MYNAME", "X"}, 1}};
    for (const auto &c : cases) {
        sandbox box;
        run_result r = box.vorsa(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, cp932(USAGE));
        EXPECT_EQ(r.err, expected_err(""));
        EXPECT_EQ(box.files(), (std::map<std::string, std::string>{}));
    }
    // The character between 1 and 6 is 0x81 0x60.
    EXPECT_NE(cp932(USAGE).find("(n=1\x81\x60"
                                "6)"),
              std::string::npos);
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
    std::remove((box.bin + "/vorsa.cfg").c_str());
    r = run_program_in(box.work, {box.work + "/linked", "PROG0101"}, box.env);
    EXPECT_EQ(r.err,
              expected_err(box.bin +
                           "/vorsa.cfgが見つかりません。\nvrsファイルの作成に失敗しました。\n"));
}
