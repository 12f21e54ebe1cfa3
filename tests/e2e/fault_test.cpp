// A failed run leaves nothing it made: every write, create, rename, program start and read
// of a full run is made to fail in turn, and every call of every service is met by a signal in
// turn; after each the scratch directory must hold what it held before.
#include "difference_common.h"
#include "fault_injector.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace {

struct scenario {
    const char *what;
    std::function<void(sandbox &)> setup;
    std::vector<std::string> args;
    // Files a failed run may leave: the control file that an immediate run's creation made.
    std::vector<std::string> may_stay;
};

const file_set ORG = {{"A.TXT", "gone"}, {"README.TXT", "old text"}, {"SAME.DAT", "same"}};
const file_set NEW = {{"README.TXT", "new text"}, {"SAME.DAT", "same"}, {"NEW.DAT", "added"}};
const std::string SECTION = "\tA????.TXT    A.TXT\n\tREAD????.TXT README.TXT\n"
                            "\tSAME????.DAT SAME.DAT\n";
const std::string README = "readme\n%org% -> %new%: %vdp%\n%org_list%\n%NEW_LIST%\n";

void archives(sandbox &box) {
    box.set_cfg(test_cfg("1") + "%new_list%\n");
    box.make_release("src1", ORG, RELEASE_TIME);
    box.make_release("src2", NEW, RELEASE_TIME);
    box.make_stub_archive("PROG0101.lzh", "src1");
    box.make_stub_archive("PROG0102.lzh", "src2");
    write_file(box.work + "/PROG.vrs", dos_text(control_file(SECTION, README, "1")));
}

void directories(sandbox &box) {
    make_pair(box, ORG, NEW, control_file(SECTION, README, "1"));
}

std::map<std::string, int> count_calls(const scenario &s) {
    sandbox box(STUB_TOOLS, "vorsa_faulty");
    s.setup(box);
    box.env["VORSA_FAULT"] = "count:" + (box.root / "counts");
    run_result r = box.vorsa(s.args);
    EXPECT_EQ(r.status, 0) << s.what << "\n" << r.err;
    std::map<std::string, int> counts;
    std::istringstream in(read_file(box.root / "counts"));
    std::string service;
    int n;
    while (in >> service >> n) {
        counts[service] = n;
    }
    return counts;
}

void immediate(sandbox &box) {
    archives(box);
    std::remove((box.work + "/PROG.vrs").c_str());
}

const std::vector<scenario> SCENARIOS = {
    {"archives, listing order, document and rewrite", archives, {"PROG0101", "PROG0102"}, {}},
    {"archives, directory order", archives, {"-o", "PROG0101", "PROG0102"}, {}},
    {"directory releases", directories, {"-m", "PROG0101", "PROG0102"}, {}},
    {"directory order", directories, {"-o", "PROG0101", "PROG0102"}, {}},
    {"immediate mode", immediate, {"-i", "PROG0101", "PROG0102"}, {"work/PROG.vrs"}},
};

// The groups of the fault injector; the services themselves are the other names it counts.
const std::set<std::string> GROUPS = {"write", "create", "rename", "step"};

// The last lines a failed run may end with.
bool ends_with_final_failure(const std::string &err, const std::string &before_it = "") {
    for (const char *line :
         {"\nvdpファイルの作成に失敗しました。\n", "\n<PROG0102.vdp>の作成に失敗しました。\n",
          "\nvrsファイルの作成に失敗しました。\n", "\n<PROG.vrs>の作成に失敗しました。\n"}) {
        if (ends_with(err, cp932(before_it + line))) {
            return true;
        }
    }
    return false;
}

std::string signal_at(const std::string &service, int call) {
    static const char *const signals[] = {"sigint", "sigterm", "sighup"};
    return service + ":" + std::to_string(call) + "=" + signals[call % 3];
}

} // namespace

TEST(FailedRuns, LeaveNothingBehindWhateverServiceFails) {
    const std::vector<std::string> services = {"write",          "create",    "rename",
                                               "run_program",    "copy_mode", "create_raw",
                                               "text_read_line", "raw_sync",  "sync_directory"};
    std::set<std::string> exercised;
    for (const scenario &s : SCENARIOS) {
        std::map<std::string, int> counts = count_calls(s);
        for (const std::string &service : services) {
            if (counts[service] > 0) {
                exercised.insert(service);
            }
            for (int i = 1; i <= counts[service]; ++i) {
                sandbox box(STUB_TOOLS, "vorsa_faulty");
                s.setup(box);
                auto before = box.files();
                box.env["VORSA_FAULT"] = service + ":" + std::to_string(i);
                run_result r = box.vorsa(s.args);
                std::string where = std::string(s.what) + ", " + service + " " + std::to_string(i);
                EXPECT_EQ(r.status, 255) << where;
                EXPECT_TRUE(ends_with_final_failure(r.err)) << where;
                auto after = box.files();
                for (const std::string &name : s.may_stay) {
                    after.erase(name);
                }
                EXPECT_EQ(after, before) << where << "\n" << r.err;
            }
        }
    }
    EXPECT_EQ(exercised, std::set<std::string>(services.begin(), services.end()));
}

TEST(InterruptedRuns, LeaveTheDirectoryAsItWasWhereverTheSignalComes) {
    // The signal is delivered when the run calls the service; once the run has its result
    // (only the closing of what it read and the removal of its work directories are left), a
    // signal changes nothing and the run ends as it would have.
    const std::set<std::string> after_the_result = {"text_close", "delete_file"};
    const std::string interrupted = "処理が中断されました。";
    for (const scenario &s : SCENARIOS) {
        sandbox done(STUB_TOOLS, "vorsa_faulty");
        s.setup(done);
        run_result success = done.vorsa(s.args);
        ASSERT_EQ(success.status, 0) << s.what << "\n" << success.err;
        auto success_files = with_tmp_marked_files(done);
        for (const auto &[service, count] : count_calls(s)) {
            if (GROUPS.count(service) != 0) {
                continue;
            }
            for (int i = 1; i <= count; ++i) {
                sandbox box(STUB_TOOLS, "vorsa_faulty");
                s.setup(box);
                auto before = box.files();
                box.env["VORSA_FAULT"] = signal_at(service, i);
                run_result r = box.vorsa(s.args);
                std::string where = std::string(s.what) + ", " + signal_at(service, i);
                if (r.status == 0 && after_the_result.count(service) != 0) {
                    EXPECT_EQ(r.err, success.err) << where;
                    EXPECT_EQ(with_tmp_marked_files(box), success_files) << where;
                    continue;
                }
                EXPECT_EQ(r.status, 255) << where << "\n" << r.err;
                EXPECT_TRUE(ends_with_final_failure(r.err, interrupted)) << where << "\n" << r.err;
                EXPECT_EQ(box.files(), before) << where << "\n" << r.err;
            }
        }
    }
}

TEST(FailedRuns, ComparisonTakesSmallerBuffersWhenMemoryIsShort) {
    scenario s{"", directories, {"-m", "PROG0101", "PROG0102"}, {}};
    int allocations = count_calls(s)["alloc_block"];
    ASSERT_GT(allocations, 0);
    // However many attempts fail, a later one at a smaller size lets the run go on, until
    // even 256 bytes cannot be had.
    for (int i = 1; i <= allocations; ++i) {
        sandbox box(STUB_TOOLS, "vorsa_faulty");
        directories(box);
        box.env["VORSA_FAULT"] = "alloc_block:" + std::to_string(i);
        EXPECT_EQ(box.vorsa(s.args).status, 0) << i;
    }
    sandbox box(STUB_TOOLS, "vorsa_faulty");
    directories(box);
    auto before = box.files();
    box.env["VORSA_FAULT"] = "alloc_block:1+";
    run_result r = box.vorsa(s.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(
        r.err,
        expected_err(
            "メモリが足りなくなってしまいました。szﾟ\n<PROG0102.vdp>の作成に失敗しました。\n"));
    EXPECT_EQ(box.files(), before);
}

TEST(FailedRuns, FailuresOfTheSystemAreReportedInTheirOwnWords) {
    // With the document. The first line read is vorsa.cfg's; README.TXT goes to VDP.exe as
    // READ0101.TXT, renamed in an archive's work directory, linked from a directory of its own
    // for a directory release; the rewrite's temporary control file is the only unique file.
    struct {
        const char *plan;
        void (*setup)(sandbox &);
        std::string err; // {BIN} stands for the bin folder, {TMP}/{DIR} for a work directory
    } cases[] = {
        {"text_read_line:1", directories,
         "{BIN}/vorsa.cfgが読み込めません。\nvdpファイルの作成に失敗しました。\n"},
        {"rename:1", archives,
         "{TMP}/{DIR}/README.TXT→{TMP}/{DIR}/READ0101.TXTのリネームに失敗しました。\n"
         "<PROG0102.vdp>の作成に失敗しました。\n"},
        {"rename:2", archives,
         "{TMP}/{DIR}/READ0101.TXT→{TMP}/{DIR}/README.TXTのリネームに失敗しました。\n"
         "<PROG0102.vdp>の作成に失敗しました。\n"},
        {"link_file:1", directories,
         "PROG0101/README.TXT→{TMP}/{DIR}/READ0101.TXTのリンクの作成に失敗しました。\n"
         "<PROG0102.vdp>の作成に失敗しました。\n"},
        {"create_unique_directory:1", directories,
         "{TMP}/"
         "(テンポラリディレクトリ)が作成できません。\n<PROG0102.vdp>の作成に失敗しました。\n"},
        {"create_unique_file:1", directories,
         "(テンポラリファイル)が作成できません。\n<PROG0102.vdp>の作成に失敗しました。\n"},
        {"run_program:1", directories,
         "VDP.exeが見つかりません。\n\nvdpファイルの作成に失敗しました。\n"},
        {"raw_sync:1", directories,
         "PROG0102.vdpに書き込めません。\n<PROG0102.vdp>の作成に失敗しました。\n"},
        {"sync_directory:1", archives,
         "PROG0102.vdpに書き込めません。\n<PROG0102.vdp>の作成に失敗しました。\n"},
    };
    for (const auto &c : cases) {
        sandbox box(STUB_TOOLS, "vorsa_faulty");
        c.setup(box);
        auto before = box.files();
        box.env["VORSA_FAULT"] = c.plan;
        run_result r = box.vorsa({"-m", "PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 255) << c.plan;
        std::string err = std::regex_replace(c.err, std::regex("\\{BIN\\}"), box.bin);
        EXPECT_EQ(with_tmp_marked(r.err, box), expected_err(err)) << c.plan;
        EXPECT_EQ(box.files(), before) << c.plan;
    }
}

TEST(InterruptedRuns, ASecondSignalDoesNotCutTheCleanUpShort) {
    // Interrupted during the last VDP.exe call, then again at every file the clean-up deletes.
    const scenario &s = SCENARIOS[0];
    std::map<std::string, int> counts = count_calls(s);
    std::string plan = signal_at("run_program", counts["run_program"]);
    for (int i = 1; i <= counts["delete_file"] + 2; ++i) {
        plan += "," + signal_at("delete_file", i);
    }
    sandbox box(STUB_TOOLS, "vorsa_faulty");
    s.setup(box);
    auto before = box.files();
    box.env["VORSA_FAULT"] = plan;
    run_result r = box.vorsa(s.args);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.err,
              expected_err("処理が中断されました。\n<PROG0102.vdp>の作成に失敗しました。\n"));
    EXPECT_EQ(box.files(), before);
}

TEST(SuccessfulRuns, CallsThatTakeTheirTimeChangeNothing) {
    // While a slow call runs the comparisons after it are made; what the run prints, calls and
    // leaves is what it is with calls that end at once.
    for (const scenario &s : SCENARIOS) {
        run_result quick_run, slow_run;
        std::map<std::string, std::string> quick_files, slow_files;
        for (bool slow : {false, true}) {
            sandbox box;
            s.setup(box);
            if (slow) {
                box.env["STUB_WAIT_MS"] = "30";
            }
            run_result r = box.vorsa(s.args);
            r.out = with_tmp_marked(r.out, box);
            r.err = with_tmp_marked(r.err, box);
            (slow ? slow_run : quick_run) = r;
            (slow ? slow_files : quick_files) = with_tmp_marked_files(box);
        }
        EXPECT_EQ(slow_run.status, 0) << s.what;
        EXPECT_EQ(slow_run.status, quick_run.status) << s.what;
        EXPECT_EQ(slow_run.out, quick_run.out) << s.what;
        EXPECT_EQ(slow_run.err, quick_run.err) << s.what;
        EXPECT_EQ(slow_files, quick_files) << s.what;
    }
}

TEST(SuccessfulRuns, TheWholeDifferenceFileIsOnTheDiskBeforeTheControlFileMovesOn) {
    // A run that ends at either of its syncs, as if the machine stopped there, has made every
    // call and holds the whole difference file, and has not touched the control file yet.
    for (const scenario &s : SCENARIOS) {
        sandbox done(STUB_TOOLS, "vorsa_faulty");
        s.setup(done);
        ASSERT_EQ(done.vorsa(s.args).status, 0) << s.what;
        for (const char *plan : {"raw_sync:1=exit", "sync_directory:1=exit"}) {
            sandbox box(STUB_TOOLS, "vorsa_faulty");
            s.setup(box);
            auto before = box.files();
            box.env["VORSA_FAULT"] = plan;
            run_result r = box.vorsa(s.args);
            std::string where = std::string(s.what) + ", " + plan;
            EXPECT_EQ(r.status, FAULT_EXIT_STATUS) << where << "\n" << r.err;
            EXPECT_EQ(with_tmp_marked(box.calls(), box), with_tmp_marked(done.calls(), done))
                << where;
            auto left = with_tmp_marked_files(box);
            EXPECT_EQ(left["work/PROG0102.vdp"], with_tmp_marked_files(done)["work/PROG0102.vdp"])
                << where;
            if (before.count("work/PROG.vrs") != 0) {
                EXPECT_EQ(left["work/PROG.vrs"], before["work/PROG.vrs"]) << where;
            }
        }
    }
}

TEST(SuccessfulRuns, ARunThatMakesNoDifferenceFileSyncsNothing) {
    sandbox plain(STUB_TOOLS, "vorsa_faulty");
    sandbox faulty(STUB_TOOLS, "vorsa_faulty");
    for (sandbox *box : {&plain, &faulty}) {
        directories(*box);
        std::remove((box->work + "/PROG.vrs").c_str());
    }
    faulty.env["VORSA_FAULT"] = "raw_sync:1+,sync_directory:1+";
    run_result expected = plain.vorsa({"PROG0101"});
    run_result r = faulty.vorsa({"PROG0101"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, expected.err);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(faulty.files(), plain.files());
}
