// The control-file creation run, end to end.
#include "sandbox.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>

namespace {

// Held sorted by name, which is also the order in which the control file lists the files.
const std::map<std::string, std::string> RELEASE_0101 = {
    {"README.TXT", "read me\n"}, {"PROG0101.EXE", "MZ program"}, {"A.TXT", "a"}};

const char *const FILES_0101 = "\tA????.TXT    A.TXT\n"
                               "\tPROG????.EXE PROG0101.EXE\n"
                               "\tREAD????.TXT README.TXT\n";

// The part of the configuration up to and including the files line, with plain line feeds;
// dos_text() turns the expected text into the form the program writes.
std::string test_cfg_header() {
    return "; test configuration\nver_fig = 4\ncomp_mode = 3\nmsg_file = 0\n\nfiles\n";
}

} // namespace

TEST(CreationRun, MakesTheControlFileOfADirectoryRelease) {
    sandbox box;
    box.set_cfg(test_cfg());
    box.make_release("PROG0101", RELEASE_0101);
    auto before = box.files();
    // The name of the control file comes from the release: PROG0101 without its four version
    // digits gives PROG.vrs.
    run_result r = box.vorsa({"PROG0101"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expected_err("\n<PROG.vrs>を作成しました。\n"));
    auto after = box.files();
    // The file list goes in right after the files line, and the rest of the configuration follows
    // it.
    EXPECT_EQ(after["work/PROG.vrs"],
              dos_text(test_cfg_header() + FILES_0101 +
                       "\n; free line\nreadme\nDocument %vdp% for %org% -> %new%\n%org_list%\n"));
    // Taken out so that what remains can be compared whole, names and contents, with the state
    // before the run.
    after.erase("work/PROG.vrs");
    EXPECT_EQ(after, before); // the release is untouched, nothing else is left
    // A release that is a directory needs no archiver, so no call is logged.
    EXPECT_EQ(box.calls(), "");
}

TEST(CreationRun, ExtractsAnArchiveIntoATemporaryDirectoryAndRemovesIt) {
    sandbox box;
    box.set_cfg(test_cfg());
    box.make_release("src", RELEASE_0101);
    make_dir(box.work + "/releases");
    // The path to the contents is given from the folder of the archive, hence the "../".
    box.make_stub_archive("releases/PROG0101.lzh", "../src");
    // The archive is named without its extension; the logged call shows that .lzh was added.
    run_result r = box.vorsa({"-v4", "releases/PROG0101", "MYCTL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, expected_err("\n<MYCTL.vrs>を作成しました。\n"));
    EXPECT_EQ(read_file(box.work + "/MYCTL.vrs").find(dos_text(FILES_0101)) != std::string::npos,
              true);
    // The pattern has to match the whole log, so there was exactly one call, extracting into a
    // directory with a unique name of eight digits or capitals.
    EXPECT_TRUE(std::regex_match(
        box.calls(), std::regex("e\treleases/PROG0101\\.lzh\t" + box.tmp + "/[0-9A-Z]{8}/\n")));
    EXPECT_EQ(snapshot(box.tmp).size(), 0u);
}

// .vrs is added to a name without an extension, as with MYCTL, but MYCTL.TXT is taken as it is.
TEST(CreationRun, ControlFileArgumentKeepsItsExtension) {
    sandbox box;
    box.set_cfg(test_cfg());
    box.make_release("PROG0101", RELEASE_0101);
    run_result r = box.vorsa({"-v4", "PROG0101", "MYCTL.TXT"});
    EXPECT_EQ(r.err, expected_err("\n<MYCTL.TXT>を作成しました。\n"));
    EXPECT_EQ(box.files().count("work/MYCTL.TXT"), 1u);
}

TEST(CreationRun, WorkDirectoriesGoUnderTmpThenTmpdirThenHere) {
    struct row {
        const char *title;
        const char *tmp;    // nullptr: TMP not set; "{TMP}" is the sandbox's tmp/
        const char *tmpdir; // likewise
        // Goes into a regular expression, which is why the current directory is written with an
        // escaped dot.
        const char *parent; // where LHA.exe was told to extract, before the unique name
    };
    // In the first row TMPDIR names a directory that doesn't exist, so choosing it over TMP would
    // make the run fail. The rows with "" show that an empty variable counts as one that is not
    // set.
    const row rows[] = {
        {"TMP", "{TMP}", "{TMP}/none", "{TMP}/"},
        {"TMPDIR when TMP is not set", nullptr, "{TMP}", "{TMP}/"},
        {"TMPDIR when TMP is set to nothing", "", "{TMP}", "{TMP}/"},
        {"the current directory without either", nullptr, nullptr, "\\./"},
        {"the current directory when both are set to nothing", "", "", "\\./"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.title);
        sandbox box;
        auto with_tmp = [&](const char *value) {
            return std::regex_replace(value, std::regex("\\{TMP\\}"), box.tmp);
        };
        // The sandbox sets TMP by itself, so it has to go before a row can leave it unset.
        box.env.erase("TMP");
        // Null means leaving the variable out and must not reach with_tmp, which needs a string.
        if (r.tmp != nullptr) {
            box.env["TMP"] = with_tmp(r.tmp);
        }
        if (r.tmpdir != nullptr) {
            box.env["TMPDIR"] = with_tmp(r.tmpdir);
        }
        box.set_cfg(test_cfg());
        box.make_release("src", RELEASE_0101);
        box.make_stub_archive("PROG0101.lzh", "src");
        auto before = box.files();
        run_result r_run = box.vorsa({"PROG0101"});
        EXPECT_EQ(r_run.status, 0);
        EXPECT_TRUE(std::regex_match(
            box.calls(), std::regex("e\tPROG0101\\.lzh\t" + with_tmp(r.parent) + "[0-9A-Z]{8}/\n")))
            << box.calls();
        auto after = box.files();
        after.erase("work/PROG.vrs");
        EXPECT_EQ(after, before); // the work directory went again
    }
}

// Options given on the command line replace the value on each line with that key, and the spelling
// of the key, the spacing and the comment stay. So "VER_FIG=5" becomes "VER_FIG=4", and "msg_file
// =" becomes "msg_file =1". The out-of-range comp_mode 9 is no error here, because -c2 takes its
// place.
TEST(CreationRun, CommandLineValuesAreWrittenIntoTheHeader) {
    sandbox box;
    box.set_cfg("ver_fig = 2 ; two\nVER_FIG=5\nver_fig = 04\ncomp_mode = 9\ncomp_mode = +3 ; plus\n"
                "msg_file =\nfiles\n\nreadme\n");
    box.make_release("PROG0101", {{"A.TXT", "a"}});
    run_result r = box.vorsa({"-v4", "-c2", "-m", "PROG0101"});
    EXPECT_EQ(r.status, 0) << r.err;
    // There are two blank lines before "readme": one closes the file list and the other was
    // already in the configuration.
    EXPECT_EQ(read_file(box.work + "/PROG.vrs"),
              dos_text("ver_fig = 4 ; two\nVER_FIG=4\nver_fig = 4\ncomp_mode = 2\n"
                       "comp_mode = 2 ; plus\nmsg_file =1\nfiles\n\tA????.TXT    A.TXT\n\n\n"
                       "readme\n"));
}

TEST(CreationRun, FirstKeyLineSetsTheValueAndLaterOnesAreWrittenWithIt) {
    sandbox box;
    box.set_cfg("ver_fig = 2\nver_fig = 5\ncomp_mode=2x\nmsg_file=0\nfilesystem\nreadme\n");
    box.make_release("PR0101", {{"A.TXT", "a"}});
    run_result r = box.vorsa({"PR0101"});
    EXPECT_EQ(r.err, expected_err("\n<PR01.vrs>を作成しました。\n"));
    EXPECT_EQ(read_file(box.work + "/PR01.vrs"),
              dos_text("ver_fig = 2\nver_fig = 2\ncomp_mode=2x\nmsg_file=0\nfilesystem\n"
                       "\tA??.TXT      A.TXT\n\nreadme\n"));
}

TEST(CreationRun, EmptyReleaseGivesAnEmptyFilesSection) {
    sandbox box;
    box.set_cfg(test_cfg_header() + "\nreadme\n");
    make_dir(box.work + "/PROG0101");
    run_result r = box.vorsa({"PROG0101"});
    EXPECT_EQ(r.status, 0);
    // The blank line that closes the list is written even when the list is empty, so two stand
    // before "readme".
    EXPECT_EQ(read_file(box.work + "/PROG.vrs"), dos_text(test_cfg_header() + "\n\nreadme\n"));
}

// Every refusal prints its message and the final line, and leaves nothing the run made.
TEST(CreationRun, Refusals) {
    struct refusal {
        const char *what;
        // Runs after the usual configuration is in place, so a row can replace or remove it.
        std::function<void(sandbox &)> setup;
        std::vector<std::string> args;
        std::string err; // {BIN} stands for the bin folder, {TMP} for TMP
    };
    // The final line depends on how far the run got: this one is for refusals before the control
    // file has been created, the next one, with the name, for those after it.
    const std::string vrs_failed = "\nvrsファイルの作成に失敗しました。\n";
    const std::string ctl_failed = "\n<PROG.vrs>の作成に失敗しました。\n";
    auto release = [](sandbox &box) { box.make_release("PROG0101", RELEASE_0101); };
    std::vector<refusal> cases = {
        {"no vorsa.cfg",
         [](sandbox &box) { std::remove((box.bin + "/vorsa.cfg").c_str()); },
         {"PROG0101"},
         "{BIN}/vorsa.cfgが見つかりません。" + vrs_failed},
        {"no archive, no extension",
         release,
         {"ORG0101"},
         "ORG0101(.lzh)が見つかりません。" + vrs_failed},
        {"no archive with extension",
         release,
         {"ORG0101.ZIP"},
         "ORG0101.ZIPが見つかりません。" + vrs_failed},
        {"file given as directory",
         [](sandbox &box) { write_file(box.work + "/WORK", ""); },
         {"WORK/"},
         "WORK/(.lzh)が見つかりません。" + vrs_failed},
        {"no version",
         [](sandbox &box) { make_dir(box.work + "/PROG"); },
         {"PROG"},
         "PROG: バージョン番号が不正です。" + vrs_failed},
        {"control file exists",
         [](sandbox &box) {
             box.make_release("PROG0101", RELEASE_0101);
             // The snapshot holds contents too, so the comparison at the end also shows that
             // "mine" was not overwritten.
             write_file(box.work + "/PROG.vrs", "mine");
         },
         {"PROG0101"},
         "PROG.vrsが既に存在します。" + vrs_failed},
        {"control file cannot be made",
         release,
         {"-v4", "PROG0101", "NODIR/X"},
         "NODIR/X.vrsが作成できません。" + vrs_failed},
        {"extraction fails",
         [](sandbox &box) {
             box.make_release("src", RELEASE_0101);
             box.make_stub_archive("PROG0101.lzh", "src");
             // Tells the stub archiver to fail its first call, which is the extraction.
             box.env["STUB_FAIL_CALL"] = "1";
         },
         {"PROG0101"},
         "PROG0101.lzhの解凍に失敗しました。" + ctl_failed},
        {"no TMP directory",
         [](sandbox &box) {
             box.make_release("src", RELEASE_0101);
             box.make_stub_archive("PROG0101.lzh", "src");
             // A TMP that doesn't exist is refused by name; the run neither creates it nor turns
             // to another directory.
             box.env["TMP"] = box.tmp + "/none";
         },
         {"PROG0101"},
         "{TMP}/none/(テンポラリディレクトリ)が作成できません。" + ctl_failed},
        {"no ver_fig",
         [](sandbox &box) {
             // Without -v the number of version digits has to come from the configuration, and the
             // control file's name depends on it, so the run stops before there is a file to name.
             box.set_cfg("comp_mode = 3\nmsg_file = 0\nfiles\n");
             box.make_release("PROG0101", RELEASE_0101);
         },
         {"PROG0101"},
         "{BIN}/vorsa.cfg内にver_figの項目がありません。" + vrs_failed},
        {"ver_fig out of range",
         [](sandbox &box) {
             box.set_cfg("ver_fig = 7\nfiles\n");
             box.make_release("PROG0101", RELEASE_0101);
         },
         {"PROG0101"},
         "{BIN}/vorsa.cfg内のver_figの項目が不正です。" + vrs_failed},
        {"ver_fig without =",
         [](sandbox &box) {
             // -v4 supplies the digits, so PROG.vrs is begun and the refusal comes later, while
             // the header is copied. "ver_figure" is taken for ver_fig but has no value.
             box.set_cfg("ver_figure = 4\nfiles\n");
             box.make_release("PROG0101", RELEASE_0101);
         },
         {"-v4", "PROG0101"},
         "{BIN}/vorsa.cfg内のver_figの項目が不正です。" + ctl_failed},
        {"msg_file with a sign",
         [](sandbox &box) {
             box.set_cfg("ver_fig = 4\ncomp_mode = 3\nmsg_file = +1\nfiles\n");
             box.make_release("PROG0101", RELEASE_0101);
         },
         {"PROG0101"},
         "{BIN}/vorsa.cfg内のmsg_fileの項目が不正です。" + ctl_failed},
        {"comp_mode out of range",
         [](sandbox &box) {
             // Nothing on the command line overrides comp_mode here, so the value from the
             // configuration is checked, and 4 is beyond the highest mode, 3.
             box.set_cfg("ver_fig = 4\ncomp_mode = 4\nmsg_file = 0\nfiles\n");
             box.make_release("PROG0101", RELEASE_0101);
         },
         {"PROG0101"},
         "{BIN}/vorsa.cfg内のcomp_modeの項目が不正です。" + ctl_failed},
        {"invalid header line",
         [](sandbox &box) {
             // The message repeats the offending line below it.
             box.set_cfg("ver_fig = 4\nbogus line\nfiles\n");
             box.make_release("PROG0101", RELEASE_0101);
         },
         {"PROG0101"},
         "{BIN}/vorsa.cfg内に不正な行があります。\nbogus line\n" + ctl_failed},
        {"no files line",
         [](sandbox &box) {
             // The header is complete, but the configuration ends before a files line appears.
             box.set_cfg("ver_fig = 4\ncomp_mode = 3\nmsg_file = 0\n");
             box.make_release("PROG0101", RELEASE_0101);
         },
         {"PROG0101"},
         "{BIN}/vorsa.cfg内にfilesの項目がありません。" + ctl_failed},
        {"msg_file missing",
         [](sandbox &box) {
             // Here the files line is reached while msg_file has not been seen, so the missing key
             // is reported instead.
             box.set_cfg("ver_fig = 4\ncomp_mode = 3\nfiles\n");
             box.make_release("PROG0101", RELEASE_0101);
         },
         {"PROG0101"},
         "{BIN}/vorsa.cfg内のmsg_fileの項目がありません。" + ctl_failed},
    };
    for (const refusal &c : cases) {
        // A new sandbox for each row, so neither files nor environment carry over to the next.
        sandbox box;
        box.set_cfg(test_cfg());
        c.setup(box);
        // Taken after the setup, so that the files it made belong to the expected state.
        auto before = box.files();
        run_result r = box.vorsa(c.args);
        // The folders differ from sandbox to sandbox, so their paths are filled in just before the
        // comparison.
        std::string err = std::regex_replace(c.err, std::regex("\\{BIN\\}"), box.bin);
        err = std::regex_replace(err, std::regex("\\{TMP\\}"), box.tmp);
        // An exit status keeps the low eight bits, so a result of -1 arrives as 255.
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, expected_err(err)) << c.what;
        // In the rows that end with ctl_failed the control file had been begun, so this also
        // checks that it was removed again.
        EXPECT_EQ(box.files(), before) << c.what;
    }
}

TEST(CreationRun, MissingArchiverIsNamedAndIsAnExtractionFailure) {
    // A sandbox without the tools, so LHA.exe can't be found when the archive has to be extracted.
    sandbox box(NO_TOOLS);
    box.set_cfg(test_cfg());
    box.make_release("src", RELEASE_0101);
    box.make_stub_archive("PROG0101.lzh", "src");
    auto before = box.files();
    run_result r = box.vorsa({"PROG0101"});
    EXPECT_EQ(r.status, 255);
    // Two causes are printed, first the missing program and then the failed extraction, before the
    // final line.
    EXPECT_EQ(r.err, expected_err("LHA.exeが見つかりません。\nPROG0101.lzhの解凍に失敗しました。\n"
                                  "<PROG.vrs>の作成に失敗しました。\n"));
    EXPECT_EQ(box.files(), before);
}

TEST(CreationRun, HiddenFilesAndSubdirectoriesAreNotListed) {
    sandbox box;
    box.set_cfg(test_cfg());
    box.make_release("PROG0101", {{"A.TXT", "a"}, {".hidden", "h"}});
    make_dir(box.work + "/PROG0101/SUBDIR");
    run_result r = box.vorsa({"PROG0101"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The text runs from the files line to the blank line after the list, so an entry for .hidden
    // or SUBDIR would break the match.
    EXPECT_NE(read_file(box.work + "/PROG.vrs").find("files\r\n\tA????.TXT    A.TXT\r\n\r\n"),
              std::string::npos);
}

TEST(CreationRun, SixDigitsAndALetterMakeASevenCharacterVersion) {
    sandbox box;
    box.set_cfg(test_cfg());
    box.make_release("P123456A", {{"README.TXT", "r"}});
    run_result r = box.vorsa({"-v6", "P123456A"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(box.work + "/P.vrs").find(dos_text("\tRE??????.TXT README.TXT\n")),
              std::string::npos);
}
