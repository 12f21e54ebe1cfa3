// The user's files stay safe whatever is at VDP.exe's names and whoever runs beside it: special
// files at every input are refused unread, links planted at every output name are never
// written through, a building call killed at any moment leaves the patch as it was, and calls
// and applies that race each give one good result or one clear refusal.
#include "vdp_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const TEMPORARY = ".P.VDP.VDPNEW";

// VDP.exe, stopped after a while should it block, so that a hang fails the test instead of
// stopping the suite.
run_result bounded_vdp(const std::string &dir, const std::vector<std::string> &args) {
    std::vector<std::string> argv{"/usr/bin/timeout", "-s", "KILL", "60", bin_dir() + "/VDP.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program_in(dir, argv, controlled_env("/tmp"));
}

// VDP.exe started in `dir` without waiting for it; its standard error goes to `err_path`.
pid_t start_vdp(const std::string &dir, const std::vector<std::string> &args,
                const std::string &err_path) {
    std::vector<std::string> argv{bin_dir() + "/VDP.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env_strings;
    for (const auto &[key, value] : controlled_env("/tmp")) {
        env_strings.push_back(key + "=" + value);
    }
    std::vector<char *> args_c, env_c;
    for (std::string &s : argv) {
        args_c.push_back(s.data());
    }
    args_c.push_back(nullptr);
    for (std::string &s : env_strings) {
        env_c.push_back(s.data());
    }
    env_c.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        execve(args_c[0], args_c.data(), env_c.data());
        _exit(127);
    }
    return child;
}

int wait_for(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class VdpSafety : public ::testing::Test {
  protected:
    scratch_dir scratch;
    std::string good_patch;

    void SetUp() override {
        plant_work_dirs(scratch.path);
        make_patch();
        good_patch = read_file(scratch / "P.VDP");
        plant(scratch / "D", SAMPLE_OLD);
        make_dir(scratch / "OUTSIDE");
    }

    void make_patch() {
        for (const std::vector<std::string> &call : SAMPLE_CALLS) {
            run_result r = vdp(scratch.path, call);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }

    void reset_dir() {
        std::filesystem::remove_all(scratch / "D");
        plant(scratch / "D", SAMPLE_OLD);
    }

    // Runs VDP.exe, bounded, and checks that it refused with exactly `message` and that
    // nothing anywhere in the scratch directory changed.
    void expect_refusal(const std::vector<std::string> &args, const std::string &message) {
        tree_state before = tree(scratch.path);
        tree_state dir_before = tree(scratch / "D");
        tree_state outside_before = tree(scratch / "OUTSIDE");
        run_result r = bounded_vdp(scratch.path, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, cp932(message));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(tree(scratch.path), before);
        EXPECT_EQ(tree(scratch / "D"), dir_before);
        EXPECT_EQ(tree(scratch / "OUTSIDE"), outside_before);
    }
};

struct special_file {
    const char *title;
    void (*make)(const std::string &path);
};

const special_file SPECIAL_FILES[] = {
    {"FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    {"link to /dev/zero",
     [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
};

} // namespace

// A FIFO blocks whoever opens it to read, /dev/zero never ends: each is refused as no file,
// wherever VDP.exe would read one.
TEST_F(VdpSafety, SpecialFilesAtEveryInputAreRefusedUnread) {
    struct input_case {
        const char *title;
        const char *special; // made in place of the file there
        std::vector<std::string> args;
        std::string message;
    };
    const input_case cases[] = {
        {"new file of an addition",
         "N/SPECIAL",
         {"-c", "N/SPECIAL", "Q.VDP"},
         "N/SPECIALはファイルではありません。\n"},
        {"old file of a change",
         "O/SPECIAL",
         {"O/SPECIAL", "N/README.TXT", "Q.VDP"},
         "O/SPECIALはファイルではありません。\n"},
        {"old file of a removal",
         "O/SPECIAL",
         {"-e", "O/GONE.000", "O/SPECIAL", "Q.VDP"},
         "O/SPECIALはファイルではありません。\n"},
        {"patch of a building call",
         "Q.VDP",
         {"-c", "N/NEW.TXT", "Q.VDP"},
         "Q.VDPはファイルではありません。\n"},
        {"patch of a listing", "Q.VDP", {"-l", "Q.VDP"}, "Q.VDPはファイルではありません。\n"},
        {"patch of a test", "Q.VDP", {"-t", "Q.VDP", "D"}, "Q.VDPはファイルではありません。\n"},
        {"patch of an apply",
         "Q.VDP",
         {"-a", "Q.VDP", "D"},
         "Q.VDPはファイルではありません。\nDは変更していません。\n"},
        {"file of the directory, tested",
         "D/README.TXT",
         {"-t", "P.VDP", "D"},
         "D/README.TXTはファイルではありません。\n"},
        {"file of the directory, applied",
         "D/README.TXT",
         {"-a", "P.VDP", "D"},
         "D/README.TXTはファイルではありません。\nDは変更していません。\n"},
    };
    for (const special_file &special : SPECIAL_FILES) {
        for (const input_case &c : cases) {
            SCOPED_TRACE(std::string(c.title) + ", " + special.title);
            std::string path = scratch / c.special;
            remove(path.c_str());
            special.make(path);
            expect_refusal(c.args, c.message);
            remove(path.c_str());
            reset_dir();
        }
    }
}

// A link planted at a name VDP.exe creates, dangling or leading to someone's file, makes it
// refuse (or pass over a work name); nothing is ever written at the link's target.
TEST_F(VdpSafety, LinksPlantedAtOutputNamesAreNeverWrittenThrough) {
    write_file(scratch / "OUTSIDE/MINE.TXT", "someone's file");
    struct link_case {
        const char *title;
        const char *at;
        const char *target;
        std::vector<std::string> args;
        std::string message;
    };
    const link_case cases[] = {
        {"dangling link as a new patch",
         "Q.VDP",
         "OUTSIDE/Q.VDP",
         {"-c", "N/NEW.TXT", "Q.VDP"},
         "Q.VDPが作成できません。\n"},
        {"link to a file as a new patch",
         "Q.VDP",
         "OUTSIDE/MINE.TXT",
         {"-c", "N/NEW.TXT", "Q.VDP"},
         "Q.VDPはvdpファイルではありません。\n"},
        {"dangling link at the temporary name",
         TEMPORARY,
         "OUTSIDE/T",
         {"-c", "N/NEW.TXT", "P.VDP"},
         "P.VDPが作成できません。\n"},
        {"link to a file at the temporary name",
         TEMPORARY,
         "OUTSIDE/MINE.TXT",
         {"-c", "N/NEW.TXT", "P.VDP"},
         "P.VDPが作成できません。\n"},
        {"dangling link at an added file's name",
         "D/NEW.TXT",
         "../OUTSIDE/NEW.TXT",
         {"-a", "P.VDP", "D"},
         "D/NEW.TXTはファイルではありません。\nDは変更していません。\n"},
        {"dangling link at a backup name",
         "D/READ0012.TXT",
         "../OUTSIDE/B",
         {"-a", "-b", "P.VDP", "D"},
         "D/READ0012.TXTが既に存在します。\nDは変更していません。\n"},
        {"dangling link as the journal",
         "D/.VDPJRNL",
         "../OUTSIDE/J",
         {"-a", "P.VDP", "D"},
         "D/.VDPJRNLはファイルではありません。\n"
         "D/.VDPJRNLが壊れているため、中断された適用を復旧できません。\n"},
    };
    for (const link_case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string path = scratch / c.at;
        ASSERT_EQ(symlink(c.target, path.c_str()), 0);
        expect_refusal(c.args, c.message);
        remove(path.c_str());
        reset_dir();
    }
    EXPECT_EQ(tree(scratch / "OUTSIDE"),
              (tree_state{{"MINE.TXT",
                           {"someone's file", get_mtime(scratch / "OUTSIDE/MINE.TXT"), false}}}));
}

// A link at a work name of an apply is passed over, and one at the journal's next name is
// deleted as what it is, a link: the apply succeeds and writes nothing outside.
TEST_F(VdpSafety, LinksAtAnApplysWorkNamesAreNotItsFiles) {
    for (const char *name : {".VDP000000.NEW", ".VDP000000.OLD", ".VDPJRNL.NEW"}) {
        SCOPED_TRACE(name);
        reset_dir();
        std::string path = scratch / (std::string("D/") + name);
        ASSERT_EQ(symlink("../OUTSIDE/W", path.c_str()), 0);
        run_result r = bounded_vdp(scratch.path, {"-a", "P.VDP", "D"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, cp932("P.VDPをDに適用しました。\n"));
        tree_state expected = SAMPLE_NEW;
        if (std::string(name) != ".VDPJRNL.NEW") {
            expected[std::string(name) + "@"] = {"../OUTSIDE/W", 0, false};
        }
        EXPECT_EQ(tree(scratch / "D"), expected);
        EXPECT_EQ(tree(scratch / "OUTSIDE"), tree_state{});
    }
}

// A patch reached through a link is updated at its target, and the link stays a link.
TEST_F(VdpSafety, APatchBehindALinkIsUpdatedWhereItIs) {
    make_dir(scratch / "REAL");
    ASSERT_EQ(rename((scratch / "P.VDP").c_str(), (scratch / "REAL/P.VDP").c_str()), 0);
    ASSERT_EQ(symlink("REAL/P.VDP", (scratch / "LINK.VDP").c_str()), 0);
    run_result r = vdp(scratch.path, {"-c", "N/NEW.TXT", "LINK.VDP"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(scratch.path).at("LINK.VDP@").content, "REAL/P.VDP");
    tree_state real = tree(scratch / "REAL");
    EXPECT_EQ(real.size(), 1u);
    ASSERT_EQ(real.count("P.VDP"), 1u);
    EXPECT_EQ(real.at("P.VDP").content.compare(0, good_patch.size(), good_patch), 0);
    EXPECT_GT(real.at("P.VDP").content.size(), good_patch.size());
}

// What the user set on a patch stays: its mode, and its read-only mark, which refuses the call.
// An empty file is a patch without entries, so that a caller may take the name first.
TEST_F(VdpSafety, ThePatchKeepsWhatTheUserSet) {
    chmod((scratch / "P.VDP").c_str(), 0600);
    ASSERT_EQ(vdp(scratch.path, {"-c", "N/NEW.TXT", "P.VDP"}).status, 0);
    struct stat st;
    ASSERT_EQ(stat((scratch / "P.VDP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    chmod((scratch / "P.VDP").c_str(), 0444);
    expect_refusal({"-c", "O/A.TXT", "P.VDP"}, "P.VDPに書き込めません。\n");
    write_file(scratch / "E.VDP", "");
    chmod((scratch / "E.VDP").c_str(), 0640);
    ASSERT_EQ(vdp(scratch.path, {"-c", "N/NEW.TXT", "E.VDP"}).status, 0);
    ASSERT_EQ(stat((scratch / "E.VDP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    run_result listed = vdp(scratch.path, {"-l", "E.VDP"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2);
}

// Killed at moments spread over a long call, by the signal no program can catch, on the first
// call and on a later one: the patch is as it was (or, past the rename, holds the new entry),
// and the next call leaves nothing beside it.
TEST_F(VdpSafety, ABuildKilledAtAnyMomentLeavesThePatchAsItWas) {
    write_file(scratch / "N/LARGE.BIN", seeded_bytes(1 << 20, 7));
    const std::vector<std::string> call = {"-c", "N/LARGE.BIN", "P.VDP"};
    std::string made[2];
    for (bool first_call : {true, false}) {
        remove((scratch / "P.VDP").c_str());
        if (!first_call) {
            write_file(scratch / "P.VDP", good_patch);
        }
        ASSERT_EQ(vdp(scratch.path, call).status, 0);
        made[first_call] = read_file(scratch / "P.VDP");
    }
    int moment = 0;
    for (int delay_ms : {0, 1, 2, 5, 10, 20, 40, 80, 160, 320, 640, 1280}) {
        bool first_call = moment++ % 2 == 0;
        SCOPED_TRACE((first_call ? "first call" : "appending call") +
                     std::string(" killed after ") + std::to_string(delay_ms) + " ms");
        remove((scratch / "P.VDP").c_str());
        if (!first_call) {
            write_file(scratch / "P.VDP", good_patch);
        }
        tree_state before = tree(scratch.path);
        pid_t child = start_vdp(scratch.path, call, scratch / "OUTSIDE/ERR");
        usleep(static_cast<useconds_t>(delay_ms) * 1000);
        kill(child, SIGKILL);
        wait_for(child);
        tree_state after = tree(scratch.path);
        after.erase(TEMPORARY);
        if (after != before) {
            EXPECT_EQ(after.at("P.VDP").content, made[first_call]);
        }
        remove((scratch / "P.VDP").c_str());
        if (!first_call) {
            write_file(scratch / "P.VDP", good_patch);
        }
        ASSERT_EQ(vdp(scratch.path, call).status, 0);
        EXPECT_EQ(read_file(scratch / "P.VDP"), made[first_call]);
        EXPECT_EQ(tree(scratch.path).count(TEMPORARY), 0u);
    }
}

// Building calls on one patch started 0 to 40 ms apart take turns: each adds its entry once,
// whether the patch was there before or the first of them makes it.
TEST_F(VdpSafety, RacingBuildsEachAddTheirEntryOnce) {
    constexpr int CALLERS = 4;
    for (int i = 0; i < CALLERS; ++i) {
        write_file(scratch / ("N/F" + std::to_string(i) + ".TXT"), seeded_bytes(20000, i));
    }
    std::mt19937 rng(11);
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        bool fresh = attempt % 2 == 0;
        remove((scratch / "P.VDP").c_str());
        if (!fresh) {
            write_file(scratch / "P.VDP", good_patch);
        }
        std::vector<pid_t> callers;
        for (int i = 0; i < CALLERS; ++i) {
            std::string name = "N/F" + std::to_string(i) + ".TXT";
            callers.push_back(start_vdp(scratch.path, {"-c", name, "P.VDP"},
                                        scratch / ("ERR" + std::to_string(i))));
            usleep(static_cast<useconds_t>(rng() % 14000));
        }
        for (int i = 0; i < CALLERS; ++i) {
            EXPECT_EQ(wait_for(callers[i]), 0) << read_file(scratch / ("ERR" + std::to_string(i)));
        }
        run_result listed = vdp(scratch.path, {"-l", "P.VDP"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        for (int i = 0; i < CALLERS; ++i) {
            std::string line_end = "  F" + std::to_string(i) + ".TXT\n";
            size_t first = listed.out.find(line_end);
            EXPECT_NE(first, std::string::npos) << i;
            EXPECT_EQ(listed.out.find(line_end, first + 1), std::string::npos) << i;
        }
        size_t lines = static_cast<size_t>(std::count(listed.out.begin(), listed.out.end(), '\n'));
        EXPECT_EQ(lines, 1 + CALLERS + (fresh ? 0 : SAMPLE_CALLS.size()));
        EXPECT_EQ(vdp(scratch.path, {"-t", "P.VDP"}).status, 0);
        EXPECT_EQ(tree(scratch.path).count(TEMPORARY), 0u);
    }
}

// Two applies on one directory started 0 to 20 ms apart: one applies, the other refuses
// because the first is running, or finds the patch applied; the directory ends as the new
// release with nothing of either apply left.
TEST_F(VdpSafety, RacingAppliesGiveOneApplyAndOneClearAnswer) {
    const std::string applied = cp932("P.VDPをDに適用しました。\n");
    const std::string running = cp932("Dでは別の適用が実行中です。\n");
    const std::string done = cp932("P.VDPはDに適用済みです。\n");
    std::mt19937 rng(12);
    for (int attempt = 0; attempt < 30; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        reset_dir();
        pid_t first = start_vdp(scratch.path, {"-a", "P.VDP", "D"}, scratch / "ERR1");
        usleep(static_cast<useconds_t>(rng() % 20000));
        pid_t second = start_vdp(scratch.path, {"-a", "P.VDP", "D"}, scratch / "ERR2");
        int statuses[2] = {wait_for(first), wait_for(second)};
        std::string errs[2] = {read_file(scratch / "ERR1"), read_file(scratch / "ERR2")};
        int applies = 0;
        for (int i = 0; i < 2; ++i) {
            if (errs[i] == applied) {
                ++applies;
                EXPECT_EQ(statuses[i], 0);
            } else if (errs[i] == running) {
                EXPECT_EQ(statuses[i], 255);
            } else {
                EXPECT_EQ(errs[i], done);
                EXPECT_EQ(statuses[i], 0);
            }
        }
        EXPECT_EQ(applies, 1) << errs[0] << errs[1];
        EXPECT_EQ(tree(scratch / "D"), SAMPLE_NEW);
    }
}

// While another process holds the directory, as a running apply does, its journal is no
// interrupted apply: -t says an apply is running, and -a refuses without reading it.
TEST_F(VdpSafety, ARunningApplysJournalIsNotTakenForAnInterruptedOne) {
    write_file(scratch / "D/.VDPJRNL", "a running apply's journal");
    int held = open((scratch / "D").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    expect_refusal({"-t", "P.VDP", "D"}, "Dでは別の適用が実行中です。\n");
    expect_refusal({"-a", "P.VDP", "D"}, "Dでは別の適用が実行中です。\n");
    close(held);
    expect_refusal({"-t", "P.VDP", "D"},
                   "D/.VDPJRNLが残っています(中断された適用は -a で復旧します)。\n");
}
