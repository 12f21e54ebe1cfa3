// A failed run leaves nothing it made: every write, create, rename, program start and read
// of a full run is made to fail in turn, and after each the scratch directory must hold what
// it held before.
#include "difference_common.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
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

} // namespace

TEST(FailedRuns, LeaveNothingBehindWhateverServiceFails) {
    const std::vector<scenario> scenarios = {
        {"archives, listing order, document and rewrite", archives, {"PROG0101", "PROG0102"}, {}},
        {"directory releases", directories, {"-m", "PROG0101", "PROG0102"}, {}},
        {"directory order", directories, {"-o", "PROG0101", "PROG0102"}, {}},
        {"immediate mode",
         [](sandbox &box) {
             archives(box);
             std::remove((box.work + "/PROG.vrs").c_str());
         },
         {"-i", "PROG0101", "PROG0102"},
         {"work/PROG.vrs"}},
    };
    const std::string failed_tail = cp932("の作成に失敗しました。\n");
    for (const scenario &s : scenarios) {
        std::map<std::string, int> counts = count_calls(s);
        for (const char *service : {"write", "create", "rename", "run_program", "text_read_line"}) {
            EXPECT_GT(counts[service], 0) << s.what << " " << service;
            for (int i = 1; i <= counts[service]; ++i) {
                sandbox box(STUB_TOOLS, "vorsa_faulty");
                s.setup(box);
                auto before = box.files();
                box.env["VORSA_FAULT"] = std::string(service) + ":" + std::to_string(i);
                run_result r = box.vorsa(s.args);
                std::string where = std::string(s.what) + ", " + service + " " + std::to_string(i);
                EXPECT_EQ(r.status, 255) << where;
                EXPECT_TRUE(ends_with(r.err, failed_tail)) << where;
                auto after = box.files();
                for (const std::string &name : s.may_stay) {
                    after.erase(name);
                }
                EXPECT_EQ(after, before) << where << "\n" << r.err;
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
    // Directory releases with the document: the first line read is vorsa.cfg's, README.TXT
    // goes to VDP.exe as READ0101.TXT, and the second file created is the temporary control
    // file of the rewrite.
    struct {
        const char *plan;
        std::string err; // {BIN} stands for the bin folder
    } cases[] = {
        {"text_read_line:1",
         "{BIN}/vorsa.cfgが読み込めません。\nvdpファイルの作成に失敗しました。\n"},
        {"rename:1", "PROG0101/README.TXT→PROG0101/READ0101.TXTのリネームに失敗しました。\n"
                     "<PROG0102.vdp>の作成に失敗しました。\n"},
        {"rename:2", "PROG0101/READ0101.TXT→PROG0101/README.TXTのリネームに失敗しました。\n"
                     "<PROG0102.vdp>の作成に失敗しました。\n"},
        {"create:2", "(テンポラリファイル)が作成できません。\n"
                     "<PROG0102.vdp>の作成に失敗しました。\n"},
    };
    for (const auto &c : cases) {
        sandbox box(STUB_TOOLS, "vorsa_faulty");
        directories(box);
        auto before = box.files();
        box.env["VORSA_FAULT"] = c.plan;
        run_result r = box.vorsa({"-m", "PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 255) << c.plan;
        std::string err = std::regex_replace(c.err, std::regex("\\{BIN\\}"), box.bin);
        EXPECT_EQ(r.err, expected_err(err)) << c.plan;
        EXPECT_EQ(box.files(), before) << c.plan;
    }
}
