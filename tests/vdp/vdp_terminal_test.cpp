// VDP.exe on a UTF-8 terminal and through pipes: the progress line appears only on the
// terminal and is gone at the end, messages and listings are UTF-8 there and code page 932 in
// a pipe, and the files a call leaves are the same either way.
#include "platform/version.h"
#include "vdp_support.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

const tree_state OLD_RELEASE = {
    {"README.TXT", {"old read me\r\n", OLD_TIME, false}},
    {"GONE.DAT", {"removed file", OLD_TIME, false}},
};

const tree_state NEW_RELEASE = {
    {"README.TXT", {"new read me\r\n", NEW_TIME, false}},
    {"NEW.TXT", {"added file", NEW_TIME, false}},
};

// 説明 in code page 932, as names from DOS releases have it.
const std::string SJIS = "\x90\xE0\x96\xBE";

// A UTF-8 terminal, and the seconds before a progress line shows.
std::map<std::string, std::string> terminal_env(const char *delay) {
    std::map<std::string, std::string> env = controlled_env("/tmp");
    env["LANG"] = "C.UTF-8";
    env["VORSA_PROGRESS_DELAY"] = delay;
    return env;
}

const char *const AT_ONCE = "0";
// Far longer than any call of the tests takes.
const char *const NOT_YET = "600";

std::vector<std::string> vdp_argv(const std::vector<std::string> &args) {
    std::vector<std::string> argv{bin_dir() + "/VDP.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// O and N hold the two releases, P.VDP is the patch between them, D the original release.
void set_up(const scratch_dir &scratch) {
    plant(scratch / "O", OLD_RELEASE);
    plant(scratch / "N", NEW_RELEASE);
    write_file(scratch / "O/READ0012.TXT", OLD_RELEASE.at("README.TXT").content);
    for (const std::vector<std::string> &call :
         std::vector<std::vector<std::string>>{{"O/READ0012.TXT", "N/README.TXT", "P.VDP"},
                                               {"-e", "O/GONE.000", "O/GONE.DAT", "P.VDP"},
                                               {"-c", "N/NEW.TXT", "P.VDP"}}) {
        ASSERT_EQ(vdp(scratch.path, call).status, 0);
    }
    plant(scratch / "D", OLD_RELEASE);
}

struct progress_case {
    const char *title;
    std::vector<std::string> args;
    std::string work; // what the line says is being done
    int status;
    std::string err; // the messages, UTF-8
};

const progress_case PROGRESS_CASES[] = {
    {"a change",
     {"O/READ0012.TXT", "N/README.TXT", "Q.VDP"},
     "N/README.TXTの項目を作成しています",
     0,
     ""},
    {"an addition", {"-c", "N/NEW.TXT", "Q.VDP"}, "N/NEW.TXTの項目を作成しています", 0, ""},
    {"a removal",
     {"-e", "O/GONE.000", "O/GONE.DAT", "Q.VDP"},
     "O/GONE.DATの項目を作成しています",
     0,
     ""},
    {"a failed call",
     {"-c", "N/NONE.TXT", "Q.VDP"},
     "N/NONE.TXTの項目を作成しています",
     255,
     "N/NONE.TXTが見つかりません。\n"},
    {"a test", {"-t", "P.VDP", "D"}, "P.VDPを検査しています", 0, "P.VDPはDに適用できます。\n"},
    {"an apply", {"-a", "P.VDP", "D"}, "P.VDPを適用しています", 0, "P.VDPをDに適用しました。\n"},
};

} // namespace

TEST(VdpTerminal, ProgressIsShownOnATerminalOnlyAndErasedAtTheEnd) {
    for (const progress_case &c : PROGRESS_CASES) {
        SCOPED_TRACE(c.title);
        scratch_dir on_terminal, through_pipes;
        set_up(on_terminal);
        set_up(through_pipes);
        terminal_result shown = run_on_terminal(on_terminal.path, vdp_argv(c.args),
                                                terminal_env(AT_ONCE), {true, true});
        run_result piped =
            run_program_in(through_pipes.path, vdp_argv(c.args), terminal_env(AT_ONCE));

        EXPECT_EQ(shown.status, c.status);
        std::vector<std::string> lines;
        EXPECT_EQ(without_progress(shown.terminal, &lines), c.err);
        // At once with a delay of 0, brought up to date as steps and seconds go by, erased at
        // the end (or before a message, and then not drawn again).
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front(), "");
        EXPECT_EQ(lines.back(), "");
        std::regex line(c.work + "( [0-9]+/[0-9]+)? \\([0-9]+秒\\)");
        for (const std::string &text : lines) {
            EXPECT_TRUE(text.empty() || std::regex_match(text, line)) << text;
        }

        EXPECT_EQ(piped.status, c.status);
        EXPECT_EQ(piped.out, "");
        EXPECT_EQ(piped.err, cp932(c.err));
        // The two were set up a moment apart, so only the contents can be the same.
        EXPECT_EQ(snapshot(on_terminal.path), snapshot(through_pipes.path));
    }
}

TEST(VdpTerminal, AnApplyCountsTheFilesItWrites) {
    scratch_dir scratch;
    set_up(scratch);
    terminal_result shown = run_on_terminal(scratch.path, vdp_argv({"-a", "P.VDP", "D"}),
                                            terminal_env(AT_ONCE), {true, true});
    std::vector<std::string> lines;
    without_progress(shown.terminal, &lines);
    std::vector<std::string> steps;
    std::regex counted("P.VDPを適用しています ([0-9]+/[0-9]+) \\([0-9]+秒\\)");
    for (const std::string &text : lines) {
        std::smatch m;
        if (std::regex_match(text, m, counted) && (steps.empty() || steps.back() != m[1])) {
            steps.push_back(m[1]);
        }
    }
    // README.TXT and NEW.TXT are written; GONE.DAT only goes.
    EXPECT_EQ(steps, (std::vector<std::string>{"0/2", "1/2", "2/2"}));
}

TEST(VdpTerminal, WorkShorterThanTheDelayShowsNoLine) {
    scratch_dir scratch;
    set_up(scratch);
    terminal_result shown = run_on_terminal(scratch.path, vdp_argv({"-c", "N/NEW.TXT", "Q.VDP"}),
                                            terminal_env(NOT_YET), {true, true});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.terminal, "");
}

TEST(VdpTerminal, ListingsAndUsageAreUtf8OnATerminalAndCodePage932InAPipe) {
    crafted_entry added{};
    added.fields.kind = KIND_ADDITION;
    added.fields.method = METHOD_STORED;
    added.fields.name = SJIS + ".TXT";
    added.fields.new_date = (44 << 9) | (1 << 5) | 1;
    added.fields.new_size = 2;
    added.fields.new_hash = hash_content(reinterpret_cast<const uint8_t *>("ab"), 2);
    added.payload = "ab";
    crafted_entry removed{};
    removed.fields.kind = KIND_REMOVAL;
    removed.fields.method = METHOD_NONE;
    removed.fields.name = "GONE.DAT";
    removed.fields.backup_name = "GONE.000";
    removed.fields.old_size = 12;
    removed.fields.old_hash = hash_content(reinterpret_cast<const uint8_t *>("removed file"), 12);
    crafted_entry renamed = change_entry("A.TXT", "", "renamed file", "renamed file");
    renamed.fields.kind = KIND_RENAME;
    renamed.fields.new_name = "B.TXT";
    renamed.fields.method = METHOD_NONE;
    renamed.payload.clear();
    std::string patch = craft_patch({added, removed, renamed});

    struct listing_case {
        const char *title;
        std::vector<std::string> args;
        int status;
        std::string out; // UTF-8; the names of the patch as they are shown on the terminal
        std::string err;
    };
    const std::string usage_list_line =
        " >VDP.exe -l [-p] vdpfile                項目の一覧(-p : スクリプト向けのタブ区切り)\n";
    const listing_case cases[] = {
        {"tab-separated",
         {"-l", "-p", "P.VDP"},
         0,
         "addition\t-\t2\t2\tstored\t説明.TXT\t-\t-\n"
         "removal\t12\t-\t0\tnone\tGONE.DAT\t-\tGONE.000\n"
         "rename\t12\t12\t0\tnone\tA.TXT\tB.TXT\t-\n",
         ""},
        {"for people",
         {"-l", "P.VDP"},
         0,
         "種類      サイズ(旧)  サイズ(新)        差分  ファイル名\n"
         "追加               -           2           2  説明.TXT\n"
         "削除              12           -           0  GONE.DAT  控え:GONE.000\n"
         "名前変更          12          12           0  A.TXT -> B.TXT\n",
         ""},
        {"the version",
         {"--version"},
         0,
         "VDP.exe (vorsa) " + std::string(VORSA_VERSION) + "\n",
         ""},
        {"an unknown option", {"-z"}, 1, "", "-zは不明なオプションです。\n"},
    };
    for (const listing_case &c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir scratch;
        write_file(scratch / "P.VDP", patch);
        terminal_result shown =
            run_on_terminal(scratch.path, vdp_argv(c.args), terminal_env(NOT_YET), {true, false});
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.err, cp932(c.err));
        run_result piped = run_program_in(scratch.path, vdp_argv(c.args), terminal_env(NOT_YET));
        EXPECT_EQ(piped.status, c.status);
        EXPECT_EQ(piped.err, cp932(c.err));
        if (c.status == 1) {
            // The usage text follows the message; its listing line is enough to tell.
            EXPECT_NE(shown.terminal.find(usage_list_line), std::string::npos);
            EXPECT_NE(piped.out.find(cp932(usage_list_line)), std::string::npos);
            continue;
        }
        EXPECT_EQ(shown.terminal, c.out);
        // In the pipe the name is the patch's own code page 932 bytes, like the rest.
        EXPECT_EQ(piped.out, cp932(c.out));
    }
}
