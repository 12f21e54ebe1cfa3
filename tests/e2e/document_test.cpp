// The difference document and the final pass over the control file.
#include "difference_common.h"

#include <gtest/gtest.h>

namespace {

// Month, day, hour, minute and second are all below ten, so the listing shows whether each is
// padded with a zero: 95-03-07 09:05:08.
constexpr long long MARCH_1995 = 794567108; // 1995-03-07 09:05:08 UTC

} // namespace

TEST(Document, EveryVariableExpands) {
    sandbox box;
    // The case of a variable's name does not matter for finding it, but %org_list% lists names in
    // small letters and %ORG_LIST% in capitals. Version 0101 prints as 0.101; %org_ver1% is its
    // first digit, 0, and %org_ver5% is empty because there are only four. A doubled percent sign
    // stands for one. The last line has no line break, and the document must not gain one.
    const std::string readme = "readme\n"
                               "Org %org% v%org_ver% (%org_ver1%/%org_ver5%) new %NEW% "
                               "v%New_Ver% %new_ver2%\n"
                               "File: %vdp% by %user% 100%%\n"
                               "\n"
                               "Files: %org_list% [end]\n"
                               "  %ORG_LIST%\n"
                               "%new_list%\n"
                               "last %user%";
    make_pair(box, {{"README.TXT", std::string(1234, 'r')}, {"EMPTY.DAT", ""}},
              {{"README.TXT", std::string(1234, 'r')}, {"EMPTY.DAT", ""}},
              control_file("\tREAD????.TXT README.TXT\n\tEMPTY???.DAT EMPTY.DAT\n", readme));
    // make_pair gives all files RELEASE_TIME, so the other time is set afterwards, and on both
    // copies to keep the pair alike.
    set_mtime(box.work + "/PROG0101/README.TXT", MARCH_1995);
    set_mtime(box.work + "/PROG0102/README.TXT", MARCH_1995);
    run_result r = box.vorsa({"-m", "PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, expected_err("\n<PROG0102.vdp>と<PROG0102.doc>を作成しました。\n"));
    EXPECT_EQ(box.calls(), "-n\tPROG0102.vdp\n"); // nothing changed: a file without entries
    // A line with a list variable is written once per file: "Files: " is repeated before each
    // entry, and " [end]" after the variable is dropped. EMPTY.DAT comes first although its row in
    // the control file is second.
    EXPECT_EQ(read_file(box.work + "/PROG0102.doc"),
              dos_text("Org PROG0101 v0.101 (0/) new PROG0102 v0.102 1\n"
                       "File: PROG0102.vdp by tester 100%\n"
                       "\n"
                       "Files: empty.dat     00-01-01 00:00:00        0\n"
                       "Files: readme.txt    95-03-07 09:05:08     1234\n"
                       "  EMPTY.DAT     00-01-01 00:00:00        0\n"
                       "  README.TXT    95-03-07 09:05:08     1234\n"
                       "empty.dat     00-01-01 00:00:00        0\n"
                       "readme.txt    95-03-07 09:05:08     1234\n"
                       "last tester"));
}

TEST(Document, EmptyExpansionsAndEmptyListsWriteNothing) {
    sandbox box;
    // Without USER, %user% expands to nothing, and the last line, which holds only that, adds
    // nothing to the document.
    box.env.erase("USER");
    // The original is empty, so the line with %org_list% vanishes together with its text "lead".
    // The six digits of 123456 fill the size column further to the left, with its right edge in
    // the same place as for 0 and 1234.
    make_pair(box, {}, {{"BIG.DAT", std::string(123456, 'b')}},
              control_file("", "readme\n"
                               "lead %org_list%\n"
                               "%new_list%\n"
                               "%user%"));
    run_result r = box.vorsa({"-m", "PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(box.work + "/PROG0102.doc"),
              dos_text("big.dat       00-01-01 00:00:00   123456\n"));
}

TEST(Document, VersionTextsWithALetterAndOneDigit) {
    sandbox box;
    box.set_cfg(test_cfg());
    box.make_release("P7A", {}, RELEASE_TIME);
    box.make_release("P8", {}, RELEASE_TIME);
    // make_pair is not used because the names and the settings differ from its own. msg_file = 1
    // asks for the document, so the run needs no -m. The files section has no rows, which fits the
    // empty releases.
    write_file(box.work + "/P.vrs",
               dos_text("ver_fig = 1\ncomp_mode = 3\nmsg_file = 1\nfiles\n\nreadme\n"
                        "%org_ver% %org_ver2% %org_ver3%|%new_ver%\n"));
    run_result r = box.vorsa({"P7A", "P8", "P"}); // ver_fig comes from the control file
    EXPECT_EQ(r.status, 0) << r.err;
    // For P7A the version text is 7 and its second character is the letter A; a third does not
    // exist, so nothing stands between the blank and the bar. A single digit gets no point.
    EXPECT_EQ(read_file(box.work + "/P8.doc"), dos_text("7 A |8\n"));
}

TEST(ControlFileRewrite, RemovalAndAdditionInListingOrder) {
    sandbox box;
    const std::string header = "; control\r\nver_fig = 4\r\ncomp_mode = 3\r\nmsg_file = 0\r\n\r\n"
                               "files\r\n";
    // The variables must come through the rewriting as text, since they are expanded only in the
    // document. The missing line break after "last" must be kept too.
    const std::string tail = "; free\r\nfree %line%\r\nreadme\r\n%org% text\r\nlast";
    make_pair(box, {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}},
              {{"B.TXT", "b"}, {"C.TXT", "c"}, {"NEW.DAT", "n"}}, "");
    // Replaces the empty file from make_pair. The text goes in without dos_text because it already
    // has its CR LF line ends.
    write_file(box.work + "/PROG.vrs", header +
                                           "\tA????.TXT    A.TXT  third words\r\n"
                                           "!  B????.TXT B.TXT\r\n"
                                           "\tC????.TXT    C.TXT\r\n"
                                           "\r\n" +
                                           tail);
    run_result r = box.vorsa({"PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(box.work + "/PROG.vrs"), header +
                                                     "!\tB????.TXT    B.TXT\r\n"
                                                     "\tC????.TXT    C.TXT\r\n"
                                                     "\tNEW????.DAT  NEW.DAT\r\n"
                                                     "\r\n" +
                                                     tail);
    auto left = snapshot(box.work);
    for (auto it = left.begin(); it != left.end();) {
        // Drops what lies inside the release directories, so only files directly under work/ are
        // counted. erase returns the next iterator, which keeps the loop valid.
        it = it->first.find('/') == std::string::npos ? std::next(it) : left.erase(it);
    }
    // No temporary control file is left beside the control file.
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.count("PROG.vrs") + left.count("PROG0102.vdp"), 2u);
}

TEST(ControlFileRewrite, OptionRKeepsTheRowsAndOptionOListsTheNewRelease) {
    struct {
        std::vector<std::string> options;
        std::string section;
    } cases[] = {
        {{"-r"}, "\tA????.TXT    A.TXT\n!\tB????.TXT    B.TXT\n"},
        {{"-o"}, "\tA????.TXT    A.TXT\n!\tB????.TXT    B.TXT\n\tC????.TXT    C.TXT\n"},
    };
    for (const auto &c : cases) {
        sandbox box;
        make_pair(box, {{"A.TXT", "a"}, {"B.TXT", "b"}},
                  {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}},
                  control_file("\tA????.TXT A.TXT  words\n!B????.TXT B.TXT\n"));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"PROG0101", "PROG0102"});
        run_result r = box.vorsa(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(box.work + "/PROG.vrs"), dos_text(control_file(c.section)));
    }
}

TEST(ControlFileRewrite, NoChangeLeavesTheControlFileAlone) {
    sandbox box;
    make_pair(
        box, {{"README.TXT", "old"}}, {{"README.TXT", "new"}},
        control_file("\tREAD????.TXT README.TXT\n", "README.TXT is a free line\nreadme\n%org%\n"));
    // An old time that a rewrite would replace, so even writing back the same bytes would be
    // noticed. Only the content of README.TXT changes here; the set of names, and so the rows,
    // stays the same.
    set_mtime(box.work + "/PROG.vrs", 1000000000);
    std::string before = read_file(box.work + "/PROG.vrs");
    run_result r = box.vorsa({"-m", "PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(box.work + "/PROG.vrs"), before);
    EXPECT_EQ(get_mtime(box.work + "/PROG.vrs"), 1000000000);
    // The free line that begins with README is taken as the readme line.
    EXPECT_EQ(read_file(box.work + "/PROG0102.doc"), dos_text("readme\nPROG0101\n"));
}

// What the final pass would refuse is refused before anything is extracted or called, with
// the final pass's messages, whether or not the run would rewrite the control file.
TEST(ControlFileRewrite, WhatTheFinalPassNeedsIsLookedForFirst) {
    struct {
        const char *what;
        std::string ctl;
        std::string err;
    } cases[] = {
        {"files section runs to the end",
         "ver_fig = 4\ncomp_mode = 3\nmsg_file = 0\nfiles\n"
         "\tA????.TXT    A.TXT\n",
         "PROG.vrsのfilesの項目内に改行がありません。"},
        {"no readme line", control_file("\tA????.TXT    A.TXT\n", ""),
         "PROG.vrs内にreadmeの項目がありません。"},
    };
    for (const auto &c : cases) {
        // Without the removal the two releases are equal and the rows need no change; with it the
        // row of A.TXT would have to go. Both must be refused alike.
        for (bool removal : {false, true}) {
            sandbox box;
            make_pair(box, {{"A.TXT", "a"}}, removal ? file_set{} : file_set{{"A.TXT", "a"}},
                      c.ctl);
            SCOPED_TRACE(c.what);
            expect_refused_untouched(box, {"PROG0101", "PROG0102"},
                                     expected_err(c.err + "\nvdpファイルの作成に失敗しました。\n"));
        }
    }
}

TEST(ControlFileRewrite, ANextTableOfMoreThan1024RowsCannotArise) {
    sandbox box;
    file_set org, neu;
    std::string section;
    // 1024 rows for 1023 files, and one file more in the new release, would need 1025 rows in
    // the next files section; but two rows naming one member are refused before anything is
    // extracted, and without them the next section never has more rows than files.
    for (int i = 0; i < 1023; ++i) {
        // Names that differ in their first four letters never collide.
        std::string name = {char('A' + i / 676), char('A' + i / 26 % 26), char('A' + i % 26), 'X'};
        name += ".DAT";
        org.emplace(name, "x");
        neu.emplace(name, "x");
        section += "\t" + name + "     " + name + "\n";
    }
    // Row 1024 names AAAX.DAT, which the first row already has. Its own pattern is unique, so the
    // repeated member is the only thing wrong with it.
    section += "\tZZZZ.DAT     AAAX.DAT\n";
    neu["NEW.DAT"] = "new";
    make_pair(box, org, neu, control_file(section));
    expect_refused_untouched(
        box, {"PROG0101", "PROG0102"},
        expected_err("PROG.vrs内のfiles内に不正な行があります。\n"
                     "\tZZZZ.DAT     AAAX.DAT\n\nvdpファイルの作成に失敗しました。\n"));
}

TEST(ImmediateMode, CreatesUsesAndDeletesItsOwnControlFile) {
    sandbox box;
    // The pair is set up by hand because make_pair would write a PROG.vrs, and this run has to
    // start without one.
    box.set_cfg(test_cfg());
    box.make_release("PROG0101", {{"A.TXT", "a"}}, RELEASE_TIME);
    box.make_release("PROG0102", {{"A.TXT", "b"}}, RELEASE_TIME);
    run_result r = box.vorsa({"-i", "PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              expected_err("\n<PROG.vrs>を作成しました。\n\n<PROG0102.vdp>を作成しました。\n"));
    EXPECT_EQ(with_tmp_marked(box.calls(), box),
              "{TMP}/{DIR}/A0101.TXT\tPROG0102/A.TXT\tPROG0102.vdp\n");
    // The message about creating PROG.vrs shows that it existed during the run; after a success
    // only the difference file may remain.
    EXPECT_EQ(box.files().count("work/PROG.vrs"), 0u);
    EXPECT_EQ(box.files().count("work/PROG0102.vdp"), 1u);
}

TEST(ImmediateMode, AnExistingControlFileIsUsedAndKept) {
    sandbox box;
    // A.TXT differs between the releases, so a control file made afresh, without the mark, would
    // lead to a difference call instead of "-n".
    make_pair(box, {{"A.TXT", "a"}}, {{"A.TXT", "b"}}, control_file("!\tA????.TXT    A.TXT\n"));
    std::string ctl = read_file(box.work + "/PROG.vrs");
    run_result r = box.vorsa({"-i", "PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, expected_err("\n<PROG0102.vdp>を作成しました。\n"));
    EXPECT_EQ(box.calls(), "-n\tPROG0102.vdp\n"); // the "!" of the existing file counts
    EXPECT_EQ(read_file(box.work + "/PROG.vrs"), ctl);
}

TEST(ImmediateMode, AFailedDifferenceRunKeepsTheNewControlFile) {
    sandbox box;
    box.set_cfg(test_cfg());
    box.make_release("PROG0101", {{"A.TXT", "a"}}, RELEASE_TIME);
    box.make_release("PROG0102", {{"A.TXT", "b"}}, RELEASE_TIME);
    // The control file is created before the first call of VDP.exe, so its success message comes
    // first and the failure follows it. Unlike after a successful run, the file then stays.
    box.env["STUB_FAIL_CALL"] = "1";
    run_result r = box.vorsa({"-i", "PROG0101", "PROG0102"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              expected_err("\n<PROG.vrs>を作成しました。\n\nvdpファイルの作成に失敗しました。\n"));
    EXPECT_EQ(box.files().count("work/PROG.vrs"), 1u);
}
