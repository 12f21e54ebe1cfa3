// The whole story with the real LHA.exe and VDP.exe: two LZH releases in, a difference file
// out, applied to the original release, which then equals the new one.
#include "difference_common.h"

#include <gtest/gtest.h>

namespace {

// Both names are relative to box.work, where LHA.exe runs. The target directory is made first
// because LHA.exe refuses a target that isn't there.
std::map<std::string, std::string> extracted(const sandbox &box, const std::string &archive,
                                             const std::string &dir) {
    make_dir(box.work + "/" + dir);
    run_result r =
        run_program_in(box.work, {box.bin + "/LHA.exe", "e", archive, dir + "/"}, box.env);
    // EXPECT, not ASSERT: a function that returns a value can't use the fatal form. After a
    // failure the caller still gets a snapshot of whatever was extracted.
    EXPECT_EQ(r.status, 0) << r.err;
    return snapshot(box.work + "/" + dir);
}

// The run result goes back unchecked, so each caller can test the status itself and print the
// error text with it.
run_result apply(const sandbox &box, const std::string &patch, const std::string &dir) {
    return run_program_in(box.work, {box.bin + "/VDP.exe", "-a", patch, dir}, box.env);
}

// The tests work on copies, so one of them can cut an archive short without touching the examples
// in the source tree.
void copy_examples(const sandbox &box) {
    for (const char *name : {"PROG0101.LZH", "PROG0102.LZH"}) {
        write_file(box.work + "/" + name, read_file(source_dir() + "/examples/" + name));
    }
}

} // namespace

TEST(WholeStory, ArchivesToAnAppliedUpdate) {
    sandbox box(REAL_TOOLS);
    copy_examples(box);
    // The first run gets only the old release and makes the control file PROG.vrs, which the next
    // run updates.
    run_result created = box.vorsa({"PROG0101"});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err, expected_err("\n<PROG.vrs>を作成しました。\n"));
    run_result diff = box.vorsa({"-m", "PROG0101", "PROG0102"});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(diff.err, expected_err("\n<PROG0102.vdp>と<PROG0102.doc>を作成しました。\n"));
    // Neither run may leave anything behind in the temporary directory.
    EXPECT_EQ(snapshot(box.tmp).size(), 0u);

    // Extracting the new release with the same LHA.exe gives the reference tree. The old release
    // is extracted only for its files on disk, so its snapshot is dropped.
    auto expected = extracted(box, "PROG0102.LZH", "expected");
    extracted(box, "PROG0101.LZH", "installed");
    run_result applied = apply(box, "PROG0102.vdp", "installed");
    EXPECT_EQ(applied.status, 0) << applied.err;
    // Comparing whole maps checks names as well as contents: a file the update should have deleted
    // fails here just as a missing or wrong one does.
    EXPECT_EQ(snapshot(box.work + "/installed"), expected);
    // Time stamps came along too.
    EXPECT_EQ(get_mtime(box.work + "/installed/PROG.EXE"),
              get_mtime(box.work + "/expected/PROG.EXE"));

    // The control file now describes 1.02: OLD.TXT gone, the new files appended.
    std::string ctl = read_file(box.work + "/PROG.vrs");
    EXPECT_EQ(ctl.find("OLD.TXT"), std::string::npos);
    // The leading tab and the closing newline belong to the search text, so an entry with
    // something after the file name doesn't match.
    EXPECT_NE(ctl.find(dos_text("\tHELP????.TXT HELP0102.TXT\n")), std::string::npos);
    EXPECT_NE(ctl.find(dos_text("\tNEWS????.TXT NEWS.TXT\n")), std::string::npos);
}

TEST(WholeStory, DirectoryReleasesInDirectoryOrderAndImmediateMode) {
    sandbox box(REAL_TOOLS);
    box.set_cfg(test_cfg());
    // Each file stands for one kind of change: A.TXT gets new content, B.TXT goes while BB.TXT
    // arrives with the same 5000 bytes and one more, C.TXT stays as it is and D.TXT is new.
    file_set org = {{"A.TXT", "first"}, {"B.TXT", std::string(5000, 'b')}, {"C.TXT", "third"}};
    file_set neu = {{"A.TXT", "first, changed"},
                    {"BB.TXT", std::string(5000, 'b') + "!"},
                    {"C.TXT", "third"},
                    {"D.TXT", "added"}};
    box.make_release("PROG0101", org, RELEASE_TIME);
    box.make_release("PROG0102", neu, RELEASE_TIME + 60);
    // The two release directories are compared in one run, with no earlier run to make a control
    // file.
    run_result r = box.vorsa({"-i", "-o", "PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(box.files().count("work/PROG.vrs"), 0u);      // made for this run only
    EXPECT_EQ(snapshot(box.work + "/PROG0101").size(), 3u); // the original is untouched

    // The update is applied to a copy, which must go from A, B, C to A, BB, C, D.
    copy_tree(box.work + "/PROG0101", box.work + "/installed");
    run_result applied = apply(box, "PROG0102.vdp", "installed");
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(snapshot(box.work + "/installed"), snapshot(box.work + "/PROG0102"));
    // A second apply finds everything done.
    EXPECT_EQ(apply(box, "PROG0102.vdp", "installed").status, 0);
    EXPECT_EQ(snapshot(box.work + "/installed"), snapshot(box.work + "/PROG0102"));
}

TEST(WholeStory, ADamagedArchiveFailsTheRunCleanly) {
    sandbox box(REAL_TOOLS);
    copy_examples(box);
    // ASSERT, because the failing run below is meant to start with a good control file already in
    // place.
    ASSERT_EQ(box.vorsa({"PROG0101"}).status, 0);
    std::string archive = read_file(box.work + "/PROG0102.LZH");
    // Half of the archive is cut off, so the file still exists under its name but can't be
    // extracted whole.
    archive.resize(archive.size() / 2);
    write_file(box.work + "/PROG0102.LZH", archive);
    // Taken after the control file is made and the archive is cut, so that any difference found
    // later comes from the failing run alone.
    auto before = box.files();
    run_result r = box.vorsa({"PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 255);
    const std::string tail =
        cp932("PROG0102.lzhの解凍に失敗しました。\nvdpファイルの作成に失敗しました。\n");
    // Only the end of the error text is compared: the extraction failure must come next to last
    // and the failed vdp file last, whatever was printed before them.
    EXPECT_TRUE(ends_with(r.err, tail)) << r.err;
    // The failed run must leave no partial difference file and must not alter PROG.vrs.
    EXPECT_EQ(box.files(), before);
}

// An update that changes nothing still leaves the difference file it reports: one without
// entries, which lists nothing and applies as no change.
TEST(WholeStory, AnUpdateWithoutDifferencesLeavesAnEmptyDifferenceFile) {
    sandbox box(REAL_TOOLS);
    box.set_cfg(test_cfg());
    file_set files = {{"A.TXT", "same"}, {"B.TXT", "same too"}};
    box.make_release("PROG0101", files, RELEASE_TIME);
    // The same time as the first release, so that neither contents nor time stamps differ.
    box.make_release("PROG0102", files, RELEASE_TIME);
    run_result r = box.vorsa({"-i", "PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              expected_err("\n<PROG.vrs>を作成しました。\n\n<PROG0102.vdp>を作成しました。\n"));
    // ASSERT, because listing and applying mean nothing without the file.
    ASSERT_EQ(box.files().count("work/PROG0102.vdp"), 1u);

    run_result listed =
        run_program_in(box.work, {box.bin + "/VDP.exe", "-l", "-p", "PROG0102.vdp"}, box.env);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
    copy_tree(box.work + "/PROG0101", box.work + "/installed");
    EXPECT_EQ(apply(box, "PROG0102.vdp", "installed").status, 0);
    // Both releases were made from the same file set, so the old one serves as the expected
    // result.
    EXPECT_EQ(snapshot(box.work + "/installed"), snapshot(box.work + "/PROG0101"));
}
