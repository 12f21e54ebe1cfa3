// The difference run, end to end with the recording stand-ins: which calls of VDP.exe a pair
// of releases gives, in which order, and what is left behind.
#include "difference_common.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

// A call of VDP.exe is logged as its arguments joined by tabs, one call to a line, with the
// difference file last. An expected line is therefore the arguments before it followed by this
// text, and "-n" + VDP is one whole line.
const std::string VDP = "\tPROG0102.vdp\n";
// What a pair without differences gives: the difference file without entries.
const std::string NO_ENTRIES = "-n" + VDP;

// Standard error is compared as a whole, so the line breaks before and after the message belong to
// it. An empty `doc` drops the "と<...>" part, which names the document.
std::string made(const std::string &doc = "") {
    return "\n<PROG0102.vdp>" + (doc.empty() ? "" : "と<" + doc + ">") + "を作成しました。\n";
}

} // namespace

// In the expected logs a changed file is a call with the old and the new path and no option. "-e"
// goes with a member that is gone, "-c" with one that is new, "-r" with a pair whose names differ
// under -o, and "-n" is the only call when there is nothing to record.
TEST(DifferenceRun, CallsForATableOfReleasePairs) {
    struct pair_case {
        const char *what;
        file_set org, neu;
        // Rows for the files section: an optional "!" mark (no_diff in the case names), a tab, the
        // pattern that gives the versioned name, and the member it belongs to.
        std::string section;
        std::vector<std::string> options;
        // The whole expected log with the work directory marked; the order of the lines counts.
        std::string calls;
    };
    std::vector<pair_case> cases = {
        {"changed file goes under its versioned name",
         {{"README.TXT", "old text"}},
         {{"README.TXT", "new text"}},
         "\tREAD????.TXT README.TXT\n",
         {},
         "{TMP}/{DIR}/READ0101.TXT\tPROG0102/README.TXT" + VDP},
        {"unchanged file gives no call",
         {{"README.TXT", "same"}},
         {{"README.TXT", "same"}},
         "\tREAD????.TXT README.TXT\n",
         {},
         NO_ENTRIES},
        {"no_diff row is never compared",
         {{"README.TXT", "old"}},
         {{"README.TXT", "new"}},
         "!\tREAD????.TXT README.TXT\n",
         {},
         NO_ENTRIES},
        {"no_diff row that is gone is removed",
         {{"README.TXT", "old"}},
         {},
         "!\tREAD????.TXT README.TXT\n",
         {},
         "-e\tPROG0101/READ0101.TXT\tPROG0101/README.TXT" + VDP},
        {"removed versioned name gets .000",
         {{"DATA0101.DAT", "d"}},
         {{"DATA0102.DAT", "d"}},
         "\tDATA????.DAT DATA0101.DAT\n",
         {},
         "-e\tPROG0101/DATA0101.000\tPROG0101/DATA0101.DAT" + VDP + "-c\tPROG0102/DATA0102.DAT" +
             VDP},
        {"additions come last, in directory order",
         {{"A.TXT", "a"}, {"B.TXT", "b"}},
         {{"Z.TXT", "z"}, {"B.TXT", "b2"}, {"C.TXT", "c"}},
         "\tB????.TXT    B.TXT\n\tA????.TXT    A.TXT\n",
         {},
         "{TMP}/{DIR}/B0101.TXT\tPROG0102/B.TXT" + VDP + "-e\tPROG0101/A0101.TXT\tPROG0101/A.TXT" +
             VDP + "-c\tPROG0102/C.TXT" + VDP + "-c\tPROG0102/Z.TXT" + VDP},
        {"member found ignoring case",
         {{"readme.txt", "old"}},
         {{"README.TXT", "new"}},
         "\tREAD????.TXT readme.txt\n",
         {},
         "{TMP}/{DIR}/READ0101.TXT\tPROG0102/readme.txt" + VDP},
        {"comparison mode 1 differences every file",
         {{"A.TXT", "same"}},
         {{"A.TXT", "same"}},
         "\tA????.TXT    A.TXT\n",
         {"-c1"},
         "{TMP}/{DIR}/A0101.TXT\tPROG0102/A.TXT" + VDP},
        {"comparison mode 2 looks at date and size only",
         {{"A.TXT", "old!"}},
         {{"A.TXT", "new!"}},
         "\tA????.TXT    A.TXT\n",
         {"-c2"},
         NO_ENTRIES},
        {"both listings empty", {}, {}, "", {}, NO_ENTRIES},
        {"directory order: an insertion renames the rest",
         {{"A.TXT", "a"}, {"B.TXT", "b"}, {"D.TXT", "d"}, {"E.TXT", "e"}},
         {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}, {"D.TXT", "d"}, {"E.TXT", "e"}},
         "\tA????.TXT    A.TXT\n\tB????.TXT    B.TXT\n\tD????.TXT    D.TXT\n"
         "\tE????.TXT    E.TXT\n",
         {"-o"},
         "-r\tPROG0101/D.TXT\tPROG0102/C.TXT" + VDP + "-r\tPROG0101/E.TXT\tPROG0102/D.TXT" + VDP +
             "-c\tPROG0102/E.TXT" + VDP},
        {"directory order: a removal at the end uses .000",
         {{"A.TXT", "a"}, {"README.TXT", "r"}},
         {{"A.TXT", "a2"}},
         "!\tA????.TXT    A.TXT\n\tREAD????.TXT README.TXT\n",
         {"-o"},
         "{TMP}/{DIR}/A0101.TXT\tPROG0102/A.TXT" + VDP + "-e\tREADME.000\tPROG0101/README.TXT" +
             VDP},
    };
    for (const pair_case &c : cases) {
        sandbox box;
        make_pair(box, c.org, c.neu, control_file(c.section));
        // The old file reaches VDP.exe under a versioned name, so the original directory is
        // recorded before the run to show afterwards that it was left as it was.
        auto org_before = snapshot(box.work + "/PROG0101");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"PROG0101", "PROG0102"});
        run_result r = box.vorsa(args);
        // EXPECT lets the loop go on after a failure, so each check prints the case it belongs to.
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, expected_err(made())) << c.what;
        // One string comparison covers the number and the order of the calls as well as their
        // arguments. The work directory has a new name in each run, so it must be marked first.
        EXPECT_EQ(with_tmp_marked(box.calls(), box), c.calls) << c.what;
        EXPECT_EQ(snapshot(box.work + "/PROG0101"), org_before) << c.what;
        // A successful run has to leave nothing behind under TMP, including the work directory
        // that the calls above refer to.
        EXPECT_EQ(snapshot(box.tmp).size(), 0u) << c.what;
    }
}

TEST(DifferenceRun, ArchivesAreExtractedAndTheirWorkDirectoriesRemoved) {
    sandbox box;
    box.set_cfg(test_cfg());
    box.make_release("src1", {{"README.TXT", "old"}}, RELEASE_TIME);
    box.make_release("src2", {{"README.TXT", "new"}}, RELEASE_TIME);
    // The directories are called src1 and src2, so PROG0101 and PROG0102 on the command line can
    // be met only by the archives.
    box.make_stub_archive("PROG0101.lzh", "src1");
    box.make_stub_archive("PROG0102.lzh", "src2");
    write_file(box.work + "/PROG.vrs", dos_text(control_file("\tREAD????.TXT README.TXT\n")));
    run_result r = box.vorsa({"PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string t = box.tmp + "/[0-9A-Z]{8}/";
    // regex_match has to cover the whole log, so exactly three calls pass: the two extractions,
    // original first, then one difference. The old member appears under its versioned name
    // READ0101.TXT, while the new one keeps README.TXT. Dots in file names are escaped because a
    // bare dot would match any character.
    EXPECT_TRUE(std::regex_match(
        box.calls(),
        std::regex("e\tPROG0101\\.lzh\t(" + t + ")\n" + "e\tPROG0102\\.lzh\t(" + t + ")\n" + t +
                   "READ0101\\.TXT\t" + t + "README\\.TXT\tPROG0102\\.vdp\n")))
        << box.calls();
    EXPECT_EQ(snapshot(box.tmp).size(), 0u);
}

TEST(DifferenceRun, ControlFileNamedOnTheCommandLine) {
    sandbox box;
    make_pair(box, {{"A.TXT", "a"}}, {{"A.TXT", "b"}}, control_file("\tA????.TXT    A.TXT\n"));
    // make_pair writes the control file under the fixed name PROG.vrs. Once it is renamed, the run
    // can succeed only by reading MYCTL.vrs, which the third argument names without its extension.
    std::rename((box.work + "/PROG.vrs").c_str(), (box.work + "/MYCTL.vrs").c_str());
    std::remove((box.bin + "/vorsa.cfg").c_str()); // not needed with a control-file argument
    run_result r = box.vorsa({"PROG0101", "PROG0102", "MYCTL"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, expected_err(made()));
}

TEST(DifferenceRun, RefusalsBeforeAnythingIsExtracted) {
    struct refusal {
        const char *what;
        // A function rather than plain data, because some cases put an extra file or directory
        // beside the release pair.
        std::function<void(sandbox &)> setup;
        std::vector<std::string> args;
        std::string err;
    };
    // Each refusal prints its own reason and then this closing line, so the cases state only the
    // reason.
    const std::string failed = "\nvdpファイルの作成に失敗しました。\n";
    const std::string section = "\tA????.TXT    A.TXT\n";
    auto pair_with = [&](const std::string &ctl) {
        // `ctl` is captured by copy: the argument is a temporary that is gone by the time the loop
        // calls the setup, and a captured reference would dangle.
        return [ctl](sandbox &box) { make_pair(box, {{"A.TXT", "a"}}, {{"A.TXT", "b"}}, ctl); };
    };
    // A release named without an extension is reported as "ORG0101(.lzh)", one named with it
    // exactly as typed. The cases on bad rows expect the row quoted as written, with its blanks or
    // tab. In the collision case both patterns give the same name once 0101 is put in, although
    // READ_ME.TXT has no question marks.
    std::vector<refusal> cases = {
        {"original missing",
         pair_with(control_file(section)),
         {"ORG0101", "PROG0102"},
         "ORG0101(.lzh)が見つかりません。" + failed},
        {"new missing",
         pair_with(control_file(section)),
         {"PROG0101", "NEW0102.LZH"},
         "NEW0102.LZHが見つかりません。" + failed},
        {"control file missing",
         pair_with(control_file(section)),
         {"PROG0101", "PROG0102", "X"},
         "X.vrsが見つかりません。" + failed},
        {"difference file exists",
         [&](sandbox &box) {
             make_pair(box, {{"A.TXT", "a"}}, {{"A.TXT", "b"}}, control_file(section));
             // Written after make_pair and before the helper records the files, so the comparison
             // there also proves that "keep" was not overwritten.
             write_file(box.work + "/PROG0102.vdp", "keep");
         },
         {"PROG0101", "PROG0102"},
         "PROG0102.vdpが既に存在します。" + failed},
        {"document exists",
         [&](sandbox &box) {
             make_pair(box, {{"A.TXT", "a"}}, {{"A.TXT", "b"}}, control_file(section));
             // The document stands in the way only if the run is to write one, hence the -m among
             // the arguments of this case.
             write_file(box.work + "/PROG0102.doc", "keep");
         },
         {"-m", "PROG0101", "PROG0102"},
         "PROG0102.docが既に存在します。" + failed},
        {"equal versions",
         [&](sandbox &box) {
             make_pair(box, {{"A.TXT", "a"}}, {{"A.TXT", "b"}}, control_file(section));
             // The directory must exist, or the run would stop at a missing release. PROG0101 and
             // NEW0101 differ in name but share the version 0101, which is what gets refused.
             make_dir(box.work + "/NEW0101");
         },
         {"PROG0101", "NEW0101"},
         "PROG0101とNEW0101のバージョン番号(0101)が一致してしまっています。" + failed},
        {"ver_fig disagrees with vorsa.cfg",
         pair_with("ver_fig = 3\ncomp_mode = 3\nmsg_file = 0\nfiles\n" + section),
         {"PROG0101", "PROG0102"},
         "vorsa.cfgとPROG.vrsとで、ver_figの項目が一致しません。" + failed},
        {"comment in the files section",
         pair_with(control_file(";\tA????.TXT A.TXT\n")),
         {"PROG0101", "PROG0102"},
         "PROG.vrs内のfilesの項目内にコメントがあります。\nコメントは空行の後に書いて下さい。" +
             failed},
        {"blank entry line",
         pair_with(control_file("   \n")),
         {"PROG0101", "PROG0102"},
         "PROG.vrs内のfiles内に不正な行があります。\n   \n" + failed},
        {"mark alone",
         pair_with(control_file("!\n")),
         {"PROG0101", "PROG0102"},
         "PROG.vrs内のfiles内に不正な行があります。\n!\n" + failed},
        {"pattern only",
         pair_with(control_file("\tA????.TXT\n")),
         {"PROG0101", "PROG0102"},
         "PROG.vrs内のfiles内に不正な行があります。\n\tA????.TXT\n" + failed},
        {"pattern too long",
         pair_with(control_file("\tABCDEFGH.TEXT A.TXT\n")),
         {"PROG0101", "PROG0102"},
         "PROG.vrs内のfilesの項目に記述されているABCDEFGH.TEXTではファイル名として長すぎます。" +
             failed},
        {"member too long",
         pair_with(control_file("\tA????.TXT ABCDEFGH.TEXT\n")),
         {"PROG0101", "PROG0102"},
         "PROG.vrs内に記述されているABCDEFGH.TEXTではファイル名として長すぎます。" + failed},
        {"colliding patterns",
         pair_with(control_file("\tREAD????.TXT README.TXT\n\tREAD_ME.TXT  READ_ME.TXT\n")),
         {"PROG0101", "PROG0102"},
         "PROG.vrs内に記述されているREAD????.TXTとREAD_ME.TXTが、\nバージョン番号(0101)を入れる"
         "ことにより重複してしまいます。\nPROG.vrsを修正してください。" +
             failed},
        {"readme missing with -m",
         pair_with(control_file(section, "")),
         {"-m", "PROG0101", "PROG0102"},
         "PROG.vrs内にreadmeの項目がありません。" + failed},
        {"bad readme variable",
         pair_with(control_file(section, "readme\n100% sure\n")),
         {"-m", "PROG0101", "PROG0102"},
         "PROG.vrs内に不正な行があります。\n100% sure\n" + failed},
    };
    for (const refusal &c : cases) {
        sandbox box;
        // The setup comes first because expect_refused_untouched records the files at its start
        // and compares against that state.
        c.setup(box);
        // The checks fail inside a shared helper, so without the trace a failure would not tell
        // which case it came from.
        SCOPED_TRACE(c.what);
        expect_refused_untouched(box, c.args, expected_err(c.err));
    }
}

TEST(DifferenceRun, FilesSectionMustMatchTheOriginal) {
    // The rows name A.TXT and C.TXT. The first original has as many files as there are rows but
    // B.TXT in place of C.TXT, so comparing counts would not be enough; the second has no files at
    // all.
    for (const file_set &org : {file_set{{"A.TXT", "a"}, {"B.TXT", "b"}}, file_set{}}) {
        sandbox box;
        make_pair(box, org, {{"A.TXT", "a"}},
                  control_file("\tA????.TXT    A.TXT\n\tC????.TXT    C.TXT\n"));
        auto before = box.files();
        run_result r = box.vorsa({"PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, expected_err("PROG.vrs内のfilesの項目の右列の内容とPROG0101の内容が一致"
                                      "しません。\nvdpファイルの作成に失敗しました。\n"));
        EXPECT_EQ(box.files(), before);
    }
}

TEST(DifferenceRun, FailedCallRemovesTheDifferenceFileAndRestoresTheOriginal) {
    sandbox box;
    make_pair(box, {{"A.TXT", "a"}, {"README.TXT", "old"}}, {{"README.TXT", "new"}},
              control_file("\tA????.TXT    A.TXT\n\tREAD????.TXT README.TXT\n"));
    // The rows are worked through in order: call 1 records the removal of A.TXT and succeeds, call
    // 2 is the changed README.TXT and fails. The failure thus comes when the difference file has
    // already been started.
    box.env["STUB_FAIL_CALL"] = "2";
    auto before = box.files();
    run_result r = box.vorsa({"PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, expected_err("\n<PROG0102.vdp>の作成に失敗しました。\n"));
    // Equality with the earlier state means that the difference file is gone, that nothing stays
    // under TMP and that the original has its own names again.
    EXPECT_EQ(box.files(), before);
}

TEST(DifferenceRun, VersionedNameTakenInAReleaseDirectoryStopsTheRun) {
    // The first changed file lists the release directory; the second finds its versioned
    // name taken there by a directory spelled in other case.
    sandbox box;
    make_pair(box, {{"A.TXT", "a"}, {"README.TXT", "old"}},
              {{"A.TXT", "a2"}, {"README.TXT", "new"}},
              control_file("\tA????.TXT    A.TXT\n\tREAD????.TXT README.TXT\n"));
    std::filesystem::create_directory(box.work + "/PROG0101/read0101.txt");
    auto before = box.files();
    run_result r = box.vorsa({"PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, expected_err("PROG0101/README.TXT→PROG0101/READ0101.TXTのリネームに失敗しま"
                                  "した。\n<PROG0102.vdp>の作成に失敗しました。\n"));
    // The call for A.TXT was made before the clash and stays in the log; README.TXT gets none.
    EXPECT_EQ(with_tmp_marked(box.calls(), box), "{TMP}/{DIR}/A0101.TXT\tPROG0102/A.TXT" + VDP);
    EXPECT_EQ(box.files(), before);
}

TEST(DifferenceRun, AComparisonMadeWhileACallRunsIsToldAtItsRow) {
    // Each call takes long enough for the comparisons after it to be made meanwhile, in the
    // order of the files section and by position alike. The fifth open is C.DAT's original,
    // after the two of A.TXT and the two of B.DAT.
    struct {
        const char *what;
        // The number of the call that fails. With "0" the call for A.TXT succeeds and the run goes
        // on to the row of C.DAT; with "1" it stops at that first call.
        const char *fail_call;
        std::string err, calls;
    } cases[] = {
        {"the row is reached", "0",
         "処理中にPROG0101/C.DATがなくなってしまいました。\n<PROG0102.vdp>の作成に失敗しました。\n",
         "{TMP}/{DIR}/A0101.TXT\tPROG0102/A.TXT" + VDP},
        {"the run stops before it", "1", "\nvdpファイルの作成に失敗しました。\n",
         "{TMP}/{DIR}/A0101.TXT\tPROG0102/A.TXT" + VDP},
    };
    for (const auto &c : cases) {
        // The same names stand at the same positions in both releases, so pairing by name and by
        // position must give the same calls and messages.
        for (const std::vector<std::string> &order : {std::vector<std::string>{}, {"-o"}}) {
            sandbox box(STUB_TOOLS, "vorsa_faulty");
            make_pair(box, {{"A.TXT", "a"}, {"B.DAT", "b"}, {"C.DAT", "c"}, {"D.DAT", "d"}},
                      {{"A.TXT", "a2"}, {"B.DAT", "b"}, {"C.DAT", "c"}, {"D.DAT", "d2"}},
                      control_file("\tA????.TXT    A.TXT\n\tB????.DAT    B.DAT\n"
                                   "\tC????.DAT    C.DAT\n\tD????.DAT    D.DAT\n"));
            box.env["STUB_WAIT_MS"] = "100";
            box.env["STUB_FAIL_CALL"] = c.fail_call;
            // The fault hits the comparison of C.DAT. If its row is reached, the error is told
            // there and D.DAT, though changed, gets no call. If the first call fails, the run ends
            // before that row and the message says nothing of C.DAT.
            box.env["VORSA_FAULT"] = "open_raw_read:5";
            auto before = box.files();
            std::vector<std::string> args = order;
            args.insert(args.end(), {"PROG0101", "PROG0102"});
            run_result r = box.vorsa(args);
            std::string what = std::string(c.what) + (order.empty() ? "" : ", -o");
            EXPECT_EQ(r.status, 255) << what;
            EXPECT_EQ(r.err, expected_err(c.err)) << what;
            EXPECT_EQ(with_tmp_marked(box.calls(), box), c.calls) << what;
            EXPECT_EQ(box.files(), before) << what;
        }
    }
}

TEST(DifferenceRun, EveryCallOfVdpLeavesTheSyncsToTheRun) {
    // Whatever the user's environment says: the run syncs the whole difference file itself.
    const file_set org = {{"A.TXT", "a"}, {"README.TXT", "old"}};
    // Against `org` this gives a removal, a change and an addition, so different kinds of call are
    // looked at.
    const file_set changed = {{"README.TXT", "new"}, {"NEW.TXT", "n"}};
    struct {
        const char *what;
        std::vector<std::string> options;
        // A reference to `org` or `changed`, both of which outlive the table.
        const file_set &neu;
        // An empty string is not the same as nullptr: it sets the variable to an empty value, and
        // the calls must still show 0.
        const char *user_value; // nullptr: not set
    } cases[] = {
        {"listing order", {}, changed, nullptr},
        {"directory order", {"-o"}, changed, "1"},
        {"immediate mode", {"-i"}, changed, ""},
        {"no difference", {}, org, "yes"},
    };
    for (const auto &c : cases) {
        sandbox box;
        make_pair(box, org, c.neu,
                  control_file("\tA????.TXT    A.TXT\n\tREAD????.TXT README.TXT\n"));
        // -i uses a control file that is already there, so it is removed to make the run create
        // its own.
        if (!c.options.empty() && c.options[0] == "-i") {
            std::remove((box.work + "/PROG.vrs").c_str());
        }
        if (c.user_value != nullptr) {
            box.env["VDP_SYNC"] = c.user_value;
        }
        // Makes the stub add the variable and its value to the end of each logged line, which is
        // where the check below looks for them.
        box.env["STUB_LOG_ENV"] = "VDP_SYNC";
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"PROG0101", "PROG0102"});
        run_result r = box.vorsa(args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        std::istringstream calls(box.calls());
        int count = 0;
        for (std::string line; std::getline(calls, line); ++count) {
            EXPECT_TRUE(ends_with(line, "\tPROG0102.vdp\tVDP_SYNC=0")) << c.what << ": " << line;
        }
        // With an empty log the loop would check nothing and pass. Even a pair without differences
        // makes one call, so a count of zero is a failure.
        EXPECT_GT(count, 0) << c.what;
    }
}
