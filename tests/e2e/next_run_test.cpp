// What a run reports made, the next run accepts: names a DOS directory cannot hold are
// refused at the listing, case rules leave double-byte characters alone, the creation run and
// the rewrite write only control files that read back, and a run without differences leaves
// the difference file it names.
#include "difference_common.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>

namespace {

const std::string VRS_FAILED = "\nvrsファイルの作成に失敗しました。\n";
// Expected once a creation run has got to listing the release or writing PROG.vrs. The general
// line above is for a release argument that is refused or not found.
const std::string CTL_FAILED = "\n<PROG.vrs>の作成に失敗しました。\n";
const std::string VDP_FAILED = "\nvdpファイルの作成に失敗しました。\n";
const std::string VRS_MADE = "\n<PROG.vrs>を作成しました。\n";
const std::string VDP_MADE = "\n<PROG0102.vdp>を作成しました。\n";

// The header and tail of test_cfg(), around the entries a creation run writes.
std::string created_control_file(const std::string &entries) {
    // The entries must end in their own line feed; the one that follows them here then makes the
    // blank line that closes the files section.
    return "; test configuration\nver_fig = 4\ncomp_mode = 3\nmsg_file = 0\n\nfiles\n" + entries +
           "\n; free line\nreadme\nDocument %vdp% for %org% -> %new%\n%org_list%\n";
}

// A release of one file beside `name`, and the creation run's refusal of `shown`.
struct name_refusal {
    // A second name is a neighbour the first could be confused with: B?.TXT taken as a wildcard
    // would match B0.TXT, and a.txt is A.TXT to a DOS directory.
    std::vector<std::string> names;
    // Control characters are expected as a question mark, so A, tab, B.TXT is reported as A?B.TXT
    // and an escape sequence never reaches the terminal.
    std::string message; // UTF-8, the name as shown included
};

struct run_case {
    const char *what;
    // Runs after the default vorsa.cfg is written, so a case may replace it, and before the files
    // are noted, so whatever it makes counts as already there.
    std::function<void(sandbox &)> setup;
    std::vector<std::string> args;
    int status;
    std::string err; // after the banner, UTF-8; {BIN} stands for the bin folder
    // What the run leaves beside what was there: path under the sandbox -> bytes.
    file_set left;
};

// Makes PROG0101, PROG0102 and a PROG.vrs with the given files section. The default tail must stay
// the same as that of ctl_bytes(), or each expected rewrite would differ after its files section.
void pair_of(sandbox &box, const file_set &org, const file_set &neu, const std::string &section,
             const std::string &tail = "readme\n") {
    make_pair(box, org, neu, control_file(section, tail));
}

// Builds the expected PROG.vrs from the same control_file() text that pair_of() starts with, so a
// rewrite is also checked for leaving everything outside the files section alone.
std::string ctl_bytes(const std::string &section, const std::string &tail = "readme\n") {
    return dos_text(control_file(section, tail));
}

// Two rows whose names become one when the new version has five digits.
void rows_that_collide_for_a_longer_version(sandbox &box) {
    // A DOS stem holds eight bytes. Version 0101 leaves four, giving ABCD0101 and ABCE0101; 0102A
    // leaves three, and both rows become ABC0102A. GONE.TXT is missing from the new release, so
    // the rewrite has a row to drop. The two cases that use this setup differ only in -r: without
    // it the colliding rows are written plain, with it they are kept and the read-back refuses
    // them.
    box.make_release("PRG0101", {{"ABCD1.TXT", "d"}, {"ABCE2.TXT", "e"}, {"GONE.TXT", "g"}});
    box.make_release("PRG0102A", {{"ABCD1.TXT", "d"}, {"ABCE2.TXT", "e"}});
    write_file(box.work + "/PRG.vrs",
               ctl_bytes("\tABCD????.TXT ABCD1.TXT\n\tABCE????.TXT ABCE2.TXT\n"
                         "\tGONE????.TXT GONE.TXT\n"));
}

void check(const run_case &c) {
    sandbox box;
    box.set_cfg(test_cfg());
    c.setup(box);
    // Taken after the setup and before the run, so that a file the run deletes or changes without
    // the case saying so shows up as a difference.
    file_set expected = box.files();
    // A path that is already there gets its bytes replaced, which is how a rewritten PROG.vrs is
    // expected. A deletion cannot be expressed this way.
    for (const auto &[path, bytes] : c.left) {
        expected[path] = bytes;
    }
    run_result r = box.vorsa(c.args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, expected_err(std::regex_replace(c.err, std::regex("\\{BIN\\}"), box.bin)))
        << c.what;
    // The names of work directories vary from run to run, so they are compared as {TMP}/{DIR}. The
    // files noted before the run are not marked, so a setup must not leave such a path in a file.
    EXPECT_EQ(with_tmp_marked_files(box), expected) << c.what;
}

} // namespace

TEST(NextRun, ListingsRefuseNamesADosDirectoryCannotHold) {
    const std::string unusable = "はファイル名として使えません。";
    const name_refusal refusals[] = {
        {{"A B.TXT"}, "A B.TXT" + unusable},
        {{"A\tB.TXT"}, "A?B.TXT" + unusable},
        {{"A\nB.TXT"}, "A?B.TXT" + unusable},
        {{"\x1B[1mX.TXT"}, "?[1mX.TXT" + unusable},
        {{"B?.TXT", "B0.TXT"}, "B?.TXT" + unusable},
        {{"C*.TXT"}, "C*.TXT" + unusable},
        {{"CON.TXT"}, "CON.TXT" + unusable},
        {{"NUL"}, "NUL" + unusable},
        {{"COM1.DAT"}, "COM1.DAT" + unusable},
        {{"A.B.TXT"}, "A.B.TXT" + unusable},
        {{"A.TXT", "a.txt"}, "a.txtはディレクトリの中で名前が重複しています。"},
    };
    for (const name_refusal &n : refusals) {
        // The label is a plain pointer and has to outlive the call; names[0] belongs to the
        // refusals array, so it does.
        check({n.names[0].c_str(),
               [&](sandbox &box) {
                   // README.TXT is an acceptable name in every case, so the refusal can only come
                   // from the names added to it.
                   file_set files{{"README.TXT", "r"}};
                   for (const std::string &name : n.names) {
                       files.emplace(name, "x");
                   }
                   box.make_release("PROG0101", files);
               },
               {"PROG0101"},
               255,
               "PROG0101/" + n.message + CTL_FAILED,
               {}});
    }
    // In a difference run the new release's listing refuses it before anything is called.
    check({"new release",
           [](sandbox &box) {
               // The original release and its row are acceptable, so only the listing of PROG0102
               // can stop the run. The empty list of files shows that no .vdp file was begun.
               pair_of(box, {{"B0.TXT", "0"}}, {{"B0.TXT", "0"}, {"B?.TXT", "?"}},
                       "\tB0????.TXT   B0.TXT\n");
           },
           {"-c2", "PROG0101", "PROG0102"},
           255,
           "PROG0102/B?.TXT" + unusable + VDP_FAILED,
           {}});
}

TEST(NextRun, RunsLeaveWhatTheNextRunAccepts) {
    // The second bytes 41 and 61 are also the codes of A and a. Folding case byte by byte would
    // make the first two names equal; in the third only the 42 and the extension are letters that
    // may be folded.
    const std::string a = cp932("ア.TXT");   // 83 41
    const std::string d = cp932("ヂ.TXT");   // 83 61: another character, not another case
    const std::string ab = cp932("アB.TXT"); // 83 41 42
    // 305 bytes in all. It still counts as the files line because it begins with that word.
    const std::string long_files_line = "files" + std::string(300, 'x');
    const std::vector<run_case> cases = {
        // Case rules touch single-byte letters only.
        {"a change of one of two characters that differ in their second byte",
         [&](sandbox &box) {
             // Only the second file changes. Were the two names taken for one, the call could pair
             // the wrong files or be left out; the expected call compares ヂ0101.TXT with the new
             // ヂ.TXT.
             pair_of(box, {{a, "a"}, {d, "d"}}, {{a, "a"}, {d, "d, changed"}},
                     "\tア????.TXT   ア.TXT\n\tヂ????.TXT   ヂ.TXT\n");
         },
         {"PROG0101", "PROG0102"},
         0,
         VDP_MADE,
         {{"work/PROG0102.vdp", cp932("{TMP}/{DIR}/ヂ0101.TXT PROG0102/ヂ.TXT\n")}}},
        {"one added beside the other",
         [&](sandbox &box) {
             // ヂ.TXT has no row yet. It must be seen as added, with a -c call and a row of its
             // own, and not as the ア.TXT already listed.
             pair_of(box, {{a, "a"}}, {{a, "a"}, {d, "d"}}, "\tア????.TXT ア.TXT\n");
         },
         {"PROG0101", "PROG0102"},
         0,
         VDP_MADE,
         {{"work/PROG0102.vdp", cp932("-c PROG0102/ヂ.TXT\n")},
          {"work/PROG.vrs", ctl_bytes("\tア????.TXT   ア.TXT\n\tヂ????.TXT   ヂ.TXT\n")}}},
        {"lower-case lists",
         [&](sandbox &box) {
             // The lower-case variable lists the name as アb.txt. Lowering the second byte of ア
             // from 41 to 61 would have turned it into ヂ.
             pair_of(box, {{ab, "ab"}}, {{ab, "ab"}}, "\tアB????.TXT  アB.TXT\n",
                     "readme\n%org_list%\n");
         },
         {"-m", "PROG0101", "PROG0102"},
         0,
         "\n<PROG0102.vdp>と<PROG0102.doc>を作成しました。\n",
         {{"work/PROG0102.vdp", "-n\n"},
          {"work/PROG0102.doc", dos_text("アb.txt       00-01-01 00:00:00        2\n")}}},

        // The rewrite.
        {"new files whose patterns would collide are listed plain",
         [](sandbox &box) {
             pair_of(box, {{"A.TXT", "a"}},
                     {{"A.TXT", "a"}, {"PROGRAM1.EXE", "1"}, {"PROGRAM2.EXE", "2"}},
                     "\tA????.TXT    A.TXT\n");
         },
         {"PROG0101", "PROG0102"},
         0,
         VDP_MADE,
         {{"work/PROG0102.vdp", "-c PROG0102/PROGRAM1.EXE\n-c PROG0102/PROGRAM2.EXE\n"},
          {"work/PROG.vrs", ctl_bytes("\tA????.TXT    A.TXT\n\tPROGRAM1.EXE PROGRAM1.EXE\n"
                                      "\tPROGRAM2.EXE PROGRAM2.EXE\n")}}},
        {"a new file beside a kept pattern makes both plain",
         [](sandbox &box) {
             pair_of(box, {{"README.TXT", "r"}}, {{"README.TXT", "r"}, {"READ_ME.TXT", "m"}},
                     "\tREAD????.TXT README.TXT\n");
         },
         {"PROG0101", "PROG0102"},
         0,
         VDP_MADE,
         {{"work/PROG0102.vdp", "-c PROG0102/READ_ME.TXT\n"},
          {"work/PROG.vrs", ctl_bytes("\tREADME.TXT   README.TXT\n\tREAD_ME.TXT  READ_ME.TXT\n")}}},
        {"plain rows are versioned as themselves",
         [](sandbox &box) {
             // A plain row puts no version into the name, so the old F0002.DAT goes to VDP.exe as
             // F0002.DAT. For the deleted F0003.DAT that would give the same path twice, so the
             // first argument is F0003.000.
             pair_of(box, {{"F0001.DAT", "1"}, {"F0002.DAT", "2"}, {"F0003.DAT", "3"}},
                     {{"F0001.DAT", "1"}, {"F0002.DAT", "2, changed"}},
                     "\tF0001.DAT    F0001.DAT\n\tF0002.DAT    F0002.DAT\n"
                     "\tF0003.DAT    F0003.DAT\n");
         },
         {"PROG0101", "PROG0102"},
         0,
         VDP_MADE,
         {{"work/PROG0102.vdp", "{TMP}/{DIR}/F0002.DAT PROG0102/F0002.DAT\n"
                                "-e PROG0101/F0003.000 PROG0101/F0003.DAT\n"},
          {"work/PROG.vrs", ctl_bytes("\tF0001.DAT    F0001.DAT\n\tF0002.DAT    F0002.DAT\n")}}},
        {"a plain row beside a pattern still collides",
         [](sandbox &box) {
             // F0000101.DAT and F0002.DAT are different names, yet the run is refused: a plain
             // name that shares the four bytes kept by a pattern counts as a collision. Plain rows
             // among themselves, as in the case before, do not.
             pair_of(box, {{"F0001.DAT", "1"}, {"F0002.DAT", "2"}}, {},
                     "\tF000????.DAT F0001.DAT\n\tF0002.DAT    F0002.DAT\n");
         },
         {"PROG0101", "PROG0102"},
         255,
         "PROG.vrs内に記述されているF000????.DATとF0002.DATが、\nバージョン番号(0101)を入れる"
         "ことにより重複してしまいます。\nPROG.vrsを修正してください。" +
             VDP_FAILED,
         {}},
        {"a mark follows its file in directory order",
         [](sandbox &box) {
             // In directory order AA.TXT comes first and is paired with the old B.TXT. The mark
             // has to stay on the row of B.TXT, now the second, and not on whichever row is first.
             pair_of(box, {{"B.TXT", "b"}}, {{"AA.TXT", "a"}, {"B.TXT", "b"}},
                     "!\tB????.TXT    B.TXT\n");
         },
         {"-o", "PROG0101", "PROG0102"},
         0,
         VDP_MADE,
         {{"work/PROG0102.vdp", "-r PROG0101/B.TXT PROG0102/AA.TXT\n-c PROG0102/B.TXT\n"},
          {"work/PROG.vrs", ctl_bytes("\tAA????.TXT   AA.TXT\n!\tB????.TXT    B.TXT\n")}}},
        {"rows that collide for a longer new version are made plain",
         rows_that_collide_for_a_longer_version,
         {"PRG0101", "PRG0102A"},
         0,
         "\n<PRG0102A.vdp>を作成しました。\n",
         {{"work/PRG0102A.vdp", "-e PRG0101/GONE0101.TXT PRG0101/GONE.TXT\n"},
          {"work/PRG.vrs", ctl_bytes("\tABCD1.TXT    ABCD1.TXT\n\tABCE2.TXT    ABCE2.TXT\n")}}},
        {"with -r the same rows fail the read-back and the old control file stays",
         rows_that_collide_for_a_longer_version,
         {"-r", "PRG0101", "PRG0102A"},
         255,
         "PRG.vrs内に記述されているABCD????.TXTとABCE????.TXTが、\nバージョン番号(0102A)を入れる"
         "ことにより重複してしまいます。\nPRG.vrsを修正してください。\n<PRG0102A.vdp>の作成に失敗"
         "しました。\n",
         {}},

        // What the creation run writes reads back.
        {"release files whose patterns would collide are listed plain",
         [](sandbox &box) {
             box.make_release("PROG0101", {{"DATA1.DAT", "1"}, {"DATA2.dat", "2"}, {"A.TXT", "a"}});
         },
         {"PROG0101"},
         0,
         VRS_MADE,
         {{"work/PROG.vrs", dos_text(created_control_file("\tA????.TXT    A.TXT\n"
                                                          "\tDATA1.DAT    DATA1.DAT\n"
                                                          "\tDATA2.dat    DATA2.dat\n"))}}},
        {"vorsa.cfg without a readme line",
         [](sandbox &box) {
             // The message names PROG.vrs although the gap is in vorsa.cfg, because it is the
             // control file made from it that is read back. After the refusal no PROG.vrs may
             // remain.
             box.set_cfg("ver_fig = 4\ncomp_mode = 3\nmsg_file = 0\nfiles\n; only a comment\n");
             box.make_release("PROG0101", {{"A.TXT", "a"}});
         },
         {"PROG0101"},
         255,
         "PROG.vrs内にreadmeの項目がありません。" + CTL_FAILED,
         {}},
        {"vorsa.cfg that ends with its files line, without a line feed",
         [](sandbox &box) {
             // Written byte for byte, so that the file ends with the last letter of the files line
             // and no line feed follows it.
             write_file(box.bin + "/vorsa.cfg",
                        dos_text("ver_fig = 4\ncomp_mode = 3\nmsg_file = 0\nfiles"));
             box.make_release("PROG0101", {{"A.TXT", "a"}});
         },
         {"PROG0101"},
         255,
         "PROG.vrsのfilesの項目内に改行がありません。" + CTL_FAILED,
         {}},
        {"a readme variable that no version makes valid",
         [](sandbox &box) {
             // The variable sits in the readme text, which a creation run only copies. It is
             // refused now and not left for the first run that would make a document.
             box.set_cfg("ver_fig = 4\ncomp_mode = 3\nmsg_file = 1\nfiles\nreadme\n%org_ver9%\n");
             box.make_release("PROG0101", {{"A.TXT", "a"}});
         },
         {"PROG0101"},
         255,
         "PROG.vrs内に不正な行があります。\n%org_ver9%\n" + CTL_FAILED,
         {}},
        {"a files line longer than a line is written as one line",
         [&](sandbox &box) {
             box.set_cfg("ver_fig = 4\ncomp_mode = 3\nmsg_file = 0\n" + long_files_line +
                         "\nreadme\n");
             box.make_release("PROG0101", {{"A.TXT", "a"}});
         },
         {"PROG0101"},
         0,
         VRS_MADE,
         {{"work/PROG.vrs",
           dos_text("ver_fig = 4\ncomp_mode = 3\nmsg_file = 0\n" + long_files_line.substr(0, 254) +
                    "\n\tA????.TXT    A.TXT\n\n" + std::string(50, 'x') + "\nreadme\n")}}},
        {"... and the next run reads it",
         [&](sandbox &box) {
             // make_pair() also writes a PROG.vrs. It is removed so that the creation run below
             // makes its own from the long line, and vorsa.cfg must be in place before that run.
             // The created file is then among those noted before the run under test, which must
             // leave it unchanged.
             make_pair(box, {{"A.TXT", "a"}}, {{"A.TXT", "b"}}, "");
             std::remove((box.work + "/PROG.vrs").c_str());
             box.set_cfg("ver_fig = 4\ncomp_mode = 3\nmsg_file = 0\n" + long_files_line +
                         "\nreadme\n");
             EXPECT_EQ(box.vorsa({"PROG0101"}).status, 0);
         },
         {"PROG0101", "PROG0102"},
         0,
         VDP_MADE,
         {{"work/PROG0102.vdp", "{TMP}/{DIR}/A0101.TXT PROG0102/A.TXT\n"}}},

        // What is announced exists.
        {"no difference",
         [](sandbox &box) {
             // With nothing to add, change or delete no other call would be made. The -n call is
             // what makes the difference file that the closing message names.
             pair_of(box, {{"A.TXT", "a"}}, {{"A.TXT", "a"}}, "\tA????.TXT A.TXT\n");
         },
         {"PROG0101", "PROG0102"},
         0,
         VDP_MADE,
         {{"work/PROG0102.vdp", "-n\n"}}},

        // Small ones.
        {"-i reads an existing control file as a plain run does",
         [](sandbox &box) {
             // ver_fig is 3 here and 4 in the default vorsa.cfg. Both releases exist, so the
             // mismatch alone stops the run, and -i does not skip that check.
             make_pair(box, {{"A.TXT", "a"}}, {{"A.TXT", "b"}},
                       "ver_fig = 3\ncomp_mode = 3\nmsg_file = 0\nfiles\n\tA????.TXT A.TXT\n\n"
                       "readme\n");
         },
         {"-i", "PROG0101", "PROG0102"},
         255,
         "vorsa.cfgとPROG.vrsとで、ver_figの項目が一致しません。" + VDP_FAILED,
         {}},
        {"a release base name longer than 8 bytes",
         [](sandbox &box) {
             // The name has ten bytes. The release exists, so the refusal is for its length and
             // not for a failed lookup.
             box.make_release("MYPROG0101", {{"A.TXT", "a"}});
         },
         {"MYPROG0101"},
         255,
         "MYPROG0101ではファイル名として長すぎます。" + VRS_FAILED,
         {}},
        {"a new release base name longer than 8 bytes",
         [](sandbox &box) {
             // PROG0102 is made empty and is not used; the long name is given as the new release,
             // so the failure line is that of a difference run.
             pair_of(box, {{"A.TXT", "a"}}, {}, "\tA????.TXT A.TXT\n");
             box.make_release("MYPROG0102", {{"A.TXT", "b"}});
         },
         {"PROG0101", "MYPROG0102"},
         255,
         "MYPROG0102ではファイル名として長すぎます。" + VDP_FAILED,
         {}},
        {"a wildcard argument is a name, and its lookup prints nothing",
         [](sandbox &box) {
             // Both names made here would match PROG* if it were expanded. The second is too long
             // for DOS, so a lookup that went through the directory and complained about it would
             // add a line to the expected message.
             box.make_release("PROG0101", {{"A.TXT", "a"}});
             write_file(box.work + "/PROGRAMFILE.TXT", "a name too long for DOS");
         },
         {"PROG*"},
         255,
         "PROG*(.lzh)が見つかりません。" + VRS_FAILED,
         {}},
    };
    for (const run_case &c : cases) {
        check(c);
    }
}

// Releases whose names collide in the ways the pattern rule allows, with the real LHA.exe and
// VDP.exe: the creation run's control file serves the difference run as made, its rewrite
// serves the next one, and each difference file turns a copy of its original into its new
// release.
TEST(NextRun, ReleasesWithCollidingNamesGoFromCreationToAnAppliedUpdate) {
    struct release_chain {
        const char *what;
        std::vector<std::string> names; // the three releases, oldest first
        // Runs parallel to names: files[i] is the content of the release names[i], so both need
        // the same length.
        std::vector<file_set> files;
        // Given to the difference runs only; the creation run gets the release name alone.
        std::vector<std::string> options;
    };
    const std::string a = cp932("ア.TXT");
    const std::string d = cp932("ヂ.TXT");
    // These two share あい, which is four bytes and all that a four-digit version leaves of a stem,
    // so they cannot both have a pattern.
    const std::string u = cp932("あいう.TXT");
    const std::string e = cp932("あいえ.TXT");
    // Each chain has names that would collide as patterns, or names that change with the version,
    // and changes them over two updates. In the chain with a letter, 0101A takes five bytes and
    // leaves three, so ABC1.TXT and ABC2.TXT both come down to ABC.
    const std::vector<release_chain> chains = {
        {"shared first bytes",
         {"PROG0101", "PROG0102", "PROG0103"},
         {{{"F0001.DAT", "one"}, {"F0002.DAT", "two"}, {"F0003.DAT", "three"}, {"README.TXT", "r"}},
          {{"F0001.DAT", "one"},
           {"F0002.DAT", "two, changed"},
           {"F0004.DAT", "four"},
           {"README.TXT", "r2"}},
          {{"F0001.DAT", "one, changed"},
           {"F0002.DAT", "two, changed"},
           {"F0004.DAT", "four"},
           {"F0005.DAT", "five"},
           {"README.TXT", "r2"}}},
         {}},
        {"names that hold version digits",
         {"PROG0101", "PROG0102", "PROG0103"},
         {{{"PROG0101.EXE", "exe 1"}, {"DATA0100.DAT", "old data"}, {"DATA0101.DAT", "data 1"}},
          {{"PROG0102.EXE", "exe 2"}, {"DATA0101.DAT", "data 1, changed"}, {"DATA0102.DAT", "d2"}},
          {{"PROG0103.EXE", "exe 3"}, {"DATA0102.DAT", "d2, changed"}, {"DATA0103.DAT", "d3"}}},
         {}},
        {"extensions that differ only in case",
         {"PROG0101", "PROG0102", "PROG0103"},
         {{{"DATA1.DAT", "1"}, {"DATA2.dat", "2"}},
          {{"DATA1.DAT", "1, changed"}, {"DATA2.dat", "2"}, {"DATA3.Dat", "3"}},
          {{"DATA2.dat", "2, changed"}, {"DATA3.Dat", "3"}, {"DATA4.dAT", "4"}}},
         {}},
        {"a version with a letter leaves three bytes",
         {"PRG0101A", "PRG0102A", "PRG0103A"},
         {{{"ABC1.TXT", "1"}, {"ABC2.TXT", "2"}, {"XYZ.TXT", "x"}},
          {{"ABC1.TXT", "1, changed"}, {"ABC2.TXT", "2"}, {"ABC3.TXT", "3"}},
          {{"ABC1.TXT", "1, changed"}, {"ABC3.TXT", "3, changed"}, {"ABD4.TXT", "4"}}},
         {}},
        {"double-byte names",
         {"PROG0101", "PROG0102", "PROG0103"},
         {{{a, "a"}, {u, "u"}, {e, "e"}},
          {{a, "a"}, {d, "d"}, {u, "u, changed"}, {e, "e"}},
          {{a, "a, changed"}, {d, "d, changed"}, {e, "e"}}},
         {}},
        {"directory order",
         {"PROG0101", "PROG0102", "PROG0103"},
         {{{"F0001.DAT", "one"}, {"F0002.DAT", "two"}, {"README.TXT", "r"}},
          {{"F0001.DAT", "one"},
           {"F0002.DAT", "two, changed"},
           {"F0003.DAT", "three"},
           {"README.TXT", "r"}},
          {{"F0001.DAT", "one, changed"}, {"F0003.DAT", "three"}, {"README.TXT", "r2"}}},
         {"-o"}},
        {"nothing changes",
         {"PROG0101", "PROG0102", "PROG0103"},
         {{{"F0001.DAT", "one"}, {"F0002.DAT", "two"}},
          {{"F0001.DAT", "one"}, {"F0002.DAT", "two"}},
          {{"F0001.DAT", "one"}, {"F0002.DAT", "two"}}},
         {}},
    };
    for (const release_chain &c : chains) {
        // The real tools are needed because the difference files are applied below; the stub's
        // record of arguments could not be.
        sandbox box(REAL_TOOLS);
        box.set_cfg(test_cfg());
        for (size_t i = 0; i < c.names.size(); ++i) {
            // Each release a minute younger, so that a changed file is newer too.
            box.make_release(c.names[i], c.files[i], RELEASE_TIME + 60 * static_cast<long long>(i));
        }
        // Cuts the version off to get the control file's name: PROG0101 loses four characters and
        // gives PROG, PRG0101A loses five and gives PRG. This works only for four digits with an
        // optional final A.
        std::string ctl =
            c.names[0].substr(0, c.names[0].size() - (c.names[0].back() == 'A' ? 5 : 4));
        run_result created = box.vorsa({c.names[0]});
        EXPECT_EQ(created.status, 0) << c.what << "\n" << created.err;
        EXPECT_EQ(created.err, expected_err("\n<" + ctl + ".vrs>を作成しました。\n")) << c.what;
        // The steps must run in this order. The first reads the control file from the creation
        // run, the second the one that the first rewrote.
        for (size_t step = 1; step < c.names.size(); ++step) {
            const std::string &from = c.names[step - 1];
            const std::string &to = c.names[step];
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {from, to});
            run_result r = box.vorsa(args);
            std::string where = std::string(c.what) + ", " + from + " -> " + to;
            EXPECT_EQ(r.status, 0) << where << "\n" << r.err;
            EXPECT_EQ(r.err, expected_err("\n<" + to + ".vdp>を作成しました。\n")) << where;
            std::string installed = "installed" + std::to_string(step);
            // The update is applied to a copy, so the releases stay as made for later comparisons
            // and runs. The step number keeps the copies apart.
            copy_tree(box.work + "/" + from, box.work + "/" + installed);
            run_result applied = run_program_in(
                box.work, {box.bin + "/VDP.exe", "-a", to + ".vdp", installed}, box.env);
            EXPECT_EQ(applied.status, 0) << where << "\n" << applied.err;
            // Whole directories are compared, so a file that should have been deleted and is still
            // there fails the test just as wrong content does.
            EXPECT_EQ(snapshot(box.work + "/" + installed), snapshot(box.work + "/" + to)) << where;
        }
        // Checked after all runs of the chain: none of them, VDP.exe included, may leave anything
        // in the temporary directory.
        EXPECT_EQ(snapshot(box.tmp).size(), 0u) << c.what;
    }
}
