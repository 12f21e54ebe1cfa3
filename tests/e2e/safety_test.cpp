// The user's files are safe: the original release is only read, the helpers are ours, names
// from a control file stay inside the release, two runs at once never mix, no output goes
// through a planted link, no input that is not a file is opened, the control file keeps what
// the user set, and an interruption stops the helper and leaves the directory as it was.
#include "difference_common.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string VDP = "\tPROG0102.vdp\n";
const std::string MADE = "\n<PROG0102.vdp>を作成しました。\n";

const file_set ORG = {{"A.TXT", "gone"}, {"README.TXT", "old text"}, {"DATA.BIN", "same"}};
const file_set NEW = {{"README.TXT", "new text"}, {"DATA.BIN", "same"}, {"NEW.DAT", "added"}};
const std::string SECTION = "\tA????.TXT    A.TXT\n\tREAD????.TXT README.TXT\n"
                            "\tDATA????.BIN DATA.BIN\n";

void directories(sandbox &box) {
    make_pair(box, ORG, NEW, control_file(SECTION));
}

void archives(sandbox &box) {
    box.set_cfg(test_cfg());
    box.make_release("src1", ORG, RELEASE_TIME);
    box.make_release("src2", NEW, RELEASE_TIME);
    box.make_stub_archive("PROG0101.lzh", "src1");
    box.make_stub_archive("PROG0102.lzh", "src2");
    write_file(box.work + "/PROG.vrs", dos_text(control_file(SECTION)));
}

// Everything that names an entry: the inode, mode, size and both times to the nanosecond.
// A write, a rename there and back, a link made and removed all change one of them.
std::map<std::string, std::string> entry_stamps(const std::string &dir) {
    std::map<std::string, std::string> stamps;
    auto stamp = [&](const std::string &path) {
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        stamps[path] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                       std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " " +
                       std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    };
    stamp(dir);
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        stamp(entry.path().string());
    }
    return stamps;
}

// Every entry below `dir`, never opened unless it is a regular file: a link as its target, a
// FIFO or device as what it is.
std::map<std::string, std::string> entries(const std::string &dir) {
    std::map<std::string, std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        std::string name = entry.path().lexically_relative(dir).string();
        fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            found[name + "/"] = "";
        } else if (fs::is_regular_file(status)) {
            found[name] = read_file(entry.path().string());
        } else {
            found[name] = "(special)";
        }
    }
    return found;
}

// The entries a run may touch: work/, tmp/ and a directory outside/ beside them.
std::map<std::string, std::string> entries_of(const sandbox &box) {
    std::map<std::string, std::string> found;
    for (const char *dir : {"work", "tmp", "outside"}) {
        if (fs::exists(box.root / dir)) {
            for (const auto &[name, what] : entries(box.root / dir)) {
                found[std::string(dir) + "/" + name] = what;
            }
        }
    }
    return found;
}

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &[name, what] : entries(dir)) {
        names.insert(name);
    }
    return names;
}

run_result vdp_exe(const sandbox &box, const std::vector<std::string> &args) {
    std::vector<std::string> argv{box.bin + "/VDP.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program_in(box.work, argv, box.env);
}

// The difference file turns a copy of the original release into the new one.
void expect_good_difference_file(const sandbox &box) {
    EXPECT_EQ(vdp_exe(box, {"-t", "PROG0102.vdp", "PROG0101"}).status, 0);
    copy_tree(box.work + "/PROG0101", box.root / "applied");
    for (const auto &entry : fs::recursive_directory_iterator(box.root / "applied")) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    fs::permissions(box.root / "applied", fs::perms::owner_all, fs::perm_options::add);
    run_result applied = vdp_exe(box, {"-a", "PROG0102.vdp", box.root / "applied"});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(snapshot(box.root / "applied"), snapshot(box.work + "/PROG0102"));
}

void make_executable(const std::string &path, const std::string &content) {
    write_file(path, content);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

} // namespace

TEST(OriginalRelease, IsOnlyReadAlsoOnReadOnlyMedia) {
    // A read-only directory stops a normal user from writing; run as root it does not, and the
    // stamps of every entry prove that nothing was written, renamed or linked there.
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{}, std::vector<std::string>{"-o"}}) {
        sandbox box(REAL_TOOLS);
        make_pair(box, ORG, NEW, control_file(SECTION));
        std::string release = box.work + "/PROG0101";
        for (const auto &[name, content] : ORG) {
            fs::permissions(release + "/" + name, fs::perms::owner_read | fs::perms::group_read);
        }
        fs::permissions(release, fs::perms::owner_read | fs::perms::owner_exec);
        auto before = entry_stamps(release);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"PROG0101", "PROG0102"});
        run_result r = box.vorsa(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, expected_err(MADE));
        EXPECT_EQ(entry_stamps(release), before);
        EXPECT_EQ(snapshot(box.tmp).size(), 0u);
        expect_good_difference_file(box);
    }
}

TEST(OriginalRelease, IsOnlyReadFromAReadOnlyMount) {
    // Where a mount namespace can be had (root, or a user namespace), the release is mounted
    // read-only over itself: every write there fails, also for root.
    const std::string unshare = "/usr/bin/unshare";
    const std::string mount_read_only = "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind "
                                        "\"$1\" \"$1\" && shift && exec \"$@\"";
    sandbox box(REAL_TOOLS);
    make_pair(box, ORG, NEW, control_file(SECTION));
    std::string release = box.work + "/PROG0101";
    run_result probe = run_program_in(
        box.work, {unshare, "-rm", "sh", "-c", mount_read_only, "sh", release, "/bin/true"},
        box.env);
    if (!fs::exists(unshare) || probe.status != 0) {
        GTEST_SKIP() << "no mount namespace here: " << probe.err;
    }
    auto before = entry_stamps(release);
    run_result r = run_program_in(box.work,
                                  {unshare, "-rm", "sh", "-c", mount_read_only, "sh", release,
                                   box.bin + "/vorsa", "PROG0101", "PROG0102"},
                                  box.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, expected_err(MADE));
    EXPECT_EQ(entry_stamps(release), before);
    expect_good_difference_file(box);
}

TEST(Helpers, LookAlikesInTheCurrentDirectoryNeverRun) {
    // Whatever PATH says, the helpers beside vorsa come first; ./vdp.exe and ./lha.exe are
    // never started, also where PATH names the current directory.
    for (const char *path : {"{BIN}:/usr/bin:/bin", "/usr/bin:/bin", ".:/usr/bin:/bin", ""}) {
        sandbox box;
        archives(box);
        for (const char *name : {"vdp.exe", "lha.exe", "VDP.exe", "LHA.exe"}) {
            make_executable(box.work + "/" + name, "#!/bin/sh\necho planted > PLANTED\n");
        }
        std::string value = path;
        if (value.starts_with("{BIN}")) {
            value.replace(0, 5, box.bin);
        }
        box.env["PATH"] = value;
        run_result r = box.vorsa({"PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 0) << path << "\n" << r.err;
        EXPECT_FALSE(fs::exists(box.work + "/PLANTED")) << path;
        EXPECT_NE(with_tmp_marked(box.calls(), box).find("-c\t{TMP}/{DIR}/NEW.DAT" + VDP),
                  std::string::npos)
            << path;
    }
}

TEST(Helpers, AreFoundBesideTheProgramWhereverItIsStartedFrom) {
    // Started by its path, or through a link from another directory as an installation's bin/
    // does, vorsa finds LHA.exe and VDP.exe beside its real file, with none of them on PATH.
    for (const char *program : {"bin/vorsa", "links/vorsa"}) {
        sandbox box;
        archives(box);
        box.env["PATH"] = "/usr/bin:/bin";
        make_dir(box.root / "links");
        ASSERT_EQ(symlink((box.bin + "/vorsa").c_str(), (box.root / "links/vorsa").c_str()), 0);
        run_result r =
            run_program_in(box.work, {box.root / program, "PROG0101", "PROG0102"}, box.env);
        EXPECT_EQ(r.status, 0) << program << "\n" << r.err;
        EXPECT_EQ(r.err, expected_err(MADE)) << program;
        EXPECT_EQ(with_tmp_marked(box.calls(), box),
                  "e\tPROG0101.lzh\t{TMP}/{DIR}/\ne\tPROG0102.lzh\t{TMP}/{DIR}/\n"
                  "-e\t{TMP}/{DIR}/A0101.TXT\t{TMP}/{DIR}/A.TXT" +
                      VDP + "{TMP}/{DIR}/READ0101.TXT\t{TMP}/{DIR}/README.TXT" + VDP +
                      "-c\t{TMP}/{DIR}/NEW.DAT" + VDP)
            << program;
    }
}

TEST(Helpers, OneThatIsMissingOrCannotBeStartedIsNamed) {
    struct {
        const char *what;
        tool_set tools;
        void (*setup)(sandbox &);
        const char *broken; // a helper replaced by a file that is no program
        std::string err;
    } cases[] = {
        {"no VDP.exe", NO_TOOLS, directories, nullptr,
         "VDP.exeが見つかりません。\n\nvdpファイルの作成に失敗しました。\n"},
        {"no LHA.exe", NO_TOOLS, archives, nullptr,
         "LHA.exeが見つかりません。\nPROG0101.lzhの解凍に失敗しました。\n"
         "vdpファイルの作成に失敗しました。\n"},
        {"VDP.exe no program", STUB_TOOLS, directories, "VDP.exe",
         "VDP.exeが起動できません。\n\nvdpファイルの作成に失敗しました。\n"},
        {"LHA.exe no program", STUB_TOOLS, archives, "LHA.exe",
         "LHA.exeが起動できません。\nPROG0101.lzhの解凍に失敗しました。\n"
         "vdpファイルの作成に失敗しました。\n"},
    };
    for (const auto &c : cases) {
        sandbox box(c.tools);
        c.setup(box);
        if (c.broken != nullptr) {
            make_executable(box.bin + "/" + c.broken, "no program at all");
        }
        auto before = box.files();
        run_result r = box.vorsa({"PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_EQ(r.err, expected_err(c.err)) << c.what;
        EXPECT_EQ(box.files(), before) << c.what;
    }
}

TEST(Configuration, IsOnlyTheOneBesideTheProgram) {
    // An installation path too long for a DOS path buffer gives no vorsa.cfg at all; the one
    // in the current directory is never taken instead.
    sandbox box;
    std::string place = box.root / (std::string(200, 'd') + "/" + std::string(60, 'e'));
    make_dir(place);
    for (const char *program : {"vorsa", "vorsa.cfg", "LHA.exe", "VDP.exe"}) {
        fs::copy_file(box.bin + "/" + program, place + "/" + program);
    }
    write_file(box.work + "/vorsa.cfg", dos_text(test_cfg()));
    box.make_release("PROG0101", ORG);
    auto before = box.files();
    run_result r = run_program_in(box.work, {place + "/vorsa", "PROG0101"}, box.env);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              expected_err("vorsa.cfgが見つかりません。\nvrsファイルの作成に失敗しました。\n"));
    EXPECT_EQ(box.files(), before);
}

TEST(FilesSection, NamesThatCouldLeaveTheReleaseAreRefusedBeforeAnythingIsExtracted) {
    struct {
        const char *what;
        std::string line; // the files-section line, as bytes
    } cases[] = {
        {"pattern with a separator", "\t..\\A????.TXT A.TXT\n"},
        {"pattern with a slash", "\t../A????.TXT A.TXT\n"},
        {"pattern with a drive", "\tC:A????.TXT  A.TXT\n"},
        {"pattern with a wildcard", "\tA*???.TXT    A.TXT\n"},
        {"member with a separator", "\tA????.TXT    ..\\A.TXT\n"},
        {"member with a slash", "\tA????.TXT    /A.TXT\n"},
        {"member with a drive", "\tA????.TXT    C:A.TXT\n"},
        {"member ..", "\tA????.TXT    ..\n"},
        {"member with a control byte", "\tA????.TXT    A\x1B.TXT\n"},
        {"member with a byte DOS refuses", "\tA????.TXT    A\xFD.TXT\n"},
        {"member a device", "\tA????.TXT    CON.TXT\n"},
    };
    for (const auto &c : cases) {
        sandbox box;
        archives(box);
        write_file(box.work + "/PROG.vrs",
                   with_cr(control_file(c.line + "\tREAD????.TXT README.TXT\n")));
        SCOPED_TRACE(c.what);
        expect_refused_untouched(box, {"PROG0101", "PROG0102"},
                                 expected_err("PROG.vrs内のfiles内に不正な行があります。\n") +
                                     c.line + cp932("\nvdpファイルの作成に失敗しました。\n"));
    }
    // Two rows whose members differ only in case would name one file twice.
    sandbox box;
    archives(box);
    write_file(box.work + "/PROG.vrs",
               dos_text(control_file("\tREAD????.TXT README.TXT\n\tRD??????.TXT readme.txt\n")));
    expect_refused_untouched(
        box, {"PROG0101", "PROG0102"},
        expected_err("PROG.vrs内のfiles内に不正な行があります。\n"
                     "\tRD??????.TXT readme.txt\n\nvdpファイルの作成に失敗しました。\n"));
}

TEST(RacingRuns, GiveOneGoodDifferenceFileOrOneClearRefusal) {
    // Two runs in one directory, started a few milliseconds apart: the first to claim the
    // difference file makes it whole, with its document and the rewritten control file; the
    // other is refused as for any existing difference file and leaves all of that alone.
    const std::string refused =
        expected_err("PROG0102.vdpが既に存在します。\nvdpファイルの作成に失敗しました。\n");
    for (int attempt = 0; attempt < 12; ++attempt) {
        sandbox box(REAL_TOOLS);
        file_set org = ORG, neu = NEW;
        std::string section = SECTION;
        for (int i = 0; i < 6; ++i) {
            std::string base = "F";
            base += std::to_string(i);
            org[base + ".DAT"] = std::string(4000, char('a' + i));
            neu[base + ".DAT"] = std::string(4000, char('a' + i)) + "changed";
            section += "\t" + base + "????.DAT   " + base + ".DAT\n";
        }
        make_pair(box, org, neu, control_file(section, "readme\n%vdp%\n", "1"));
        run_result first, second;
        std::thread one([&] { first = box.vorsa({"PROG0101", "PROG0102"}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 4 % 40));
        std::thread two([&] { second = box.vorsa({"PROG0101", "PROG0102"}); });
        one.join();
        two.join();
        const run_result &made = first.status == 0 ? first : second;
        const run_result &other = first.status == 0 ? second : first;
        EXPECT_EQ(made.status, 0) << attempt << "\n" << first.err << second.err;
        EXPECT_EQ(made.err, expected_err("\n<PROG0102.vdp>と<PROG0102.doc>を作成しました。\n"))
            << attempt;
        EXPECT_EQ(other.status, 255) << attempt;
        EXPECT_EQ(other.err, refused) << attempt;
        expect_good_difference_file(box);
        EXPECT_EQ(read_file(box.work + "/PROG0102.doc"), "PROG0102.vdp\r\n") << attempt;
        EXPECT_NE(read_file(box.work + "/PROG.vrs").find("NEW????.DAT  NEW.DAT"), std::string::npos)
            << attempt;
        EXPECT_EQ(snapshot(box.tmp).size(), 0u) << attempt;
    }
}

TEST(Outputs, ALinkPlantedAtAnOutputNameIsNeverFollowed) {
    struct {
        const char *what;
        const char *name; // the output, in work/
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"control file",
         "PROG.vrs",
         {"PROG0101"},
         "PROG.vrsが既に存在します。\nvrsファイルの作成に失敗しました。\n"},
        {"difference file",
         "PROG0102.vdp",
         {"PROG0101", "PROG0102"},
         "PROG0102.vdpが既に存在します。\nvdpファイルの作成に失敗しました。\n"},
        {"document",
         "PROG0102.doc",
         {"-m", "PROG0101", "PROG0102"},
         "PROG0102.docが既に存在します。\nvdpファイルの作成に失敗しました。\n"},
    };
    for (const auto &c : cases) {
        // A link to nothing would have the output made outside; a link to a file, that file
        // overwritten.
        for (const char *target : {"MADE.TXT", "KEPT.TXT"}) {
            sandbox box;
            make_pair(box, ORG, NEW, control_file(SECTION));
            if (c.args.size() == 1) {
                std::remove((box.work + "/PROG.vrs").c_str());
            }
            make_dir(box.root / "outside");
            write_file(box.root / "outside/KEPT.TXT", "kept");
            std::string link = box.work + "/" + c.name;
            ASSERT_EQ(symlink((box.root / "outside/" + target).c_str(), link.c_str()), 0);
            auto before = entries_of(box);
            run_result r = box.vorsa(c.args);
            std::string where = std::string(c.what) + " -> " + target;
            EXPECT_EQ(r.status, 255) << where;
            EXPECT_EQ(r.err, expected_err(c.err)) << where;
            EXPECT_EQ(entries_of(box), before) << where;
        }
    }
}

TEST(Inputs, WhatIsNoFileIsRefusedUnopened) {
    // A FIFO would block the run, /dev/zero would feed it forever.
    struct {
        const char *what;
        const char *input; // relative to the sandbox root
        std::vector<std::string> args;
        std::string err; // {BIN} stands for the bin folder
    } cases[] = {
        {"vorsa.cfg",
         "bin/vorsa.cfg",
         {"PROG0101"},
         "{BIN}/vorsa.cfgはファイルではありません。\nvrsファイルの作成に失敗しました。\n"},
        {"control file",
         "work/PROG.vrs",
         {"PROG0101", "PROG0102"},
         "PROG.vrsはファイルではありません。\nvdpファイルの作成に失敗しました。\n"},
        {"original archive",
         "work/PROG0101.lzh",
         {"PROG0101", "PROG0102"},
         "PROG0101.lzhはファイルではありません。\nvdpファイルの作成に失敗しました。\n"},
        {"new archive",
         "work/PROG0102.lzh",
         {"PROG0101", "PROG0102.lzh"},
         "PROG0102.lzhはファイルではありません。\nvdpファイルの作成に失敗しました。\n"},
        {"archive of a creation run",
         "work/PROG0101.lzh",
         {"PROG0101"},
         "PROG0101.lzhはファイルではありません。\nvrsファイルの作成に失敗しました。\n"},
        {"file of a directory release",
         "work/PROG0101/README.TXT",
         {"PROG0101", "PROG0102"},
         "PROG.vrs内のfilesの項目の右列の内容とPROG0101の内容が一致しません。\n"
         "vdpファイルの作成に失敗しました。\n"},
    };
    for (const auto &c : cases) {
        for (bool fifo : {true, false}) {
            sandbox box;
            archives(box);
            if (c.args[0] == "PROG0101" && c.args.size() == 1) {
                std::remove((box.work + "/PROG.vrs").c_str());
            }
            if (std::string(c.input).starts_with("work/PROG0101/")) {
                std::remove((box.work + "/PROG0101.lzh").c_str());
                box.make_release("PROG0101", ORG);
            }
            std::string path = box.root / c.input;
            std::remove(path.c_str());
            ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0644) : symlink("/dev/zero", path.c_str()), 0);
            auto before = entries_of(box);
            std::vector<std::string> argv{box.bin + "/vorsa"};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            run_result r = run_program_in(box.work, argv, box.env, 60);
            std::string where = std::string(c.what) + (fifo ? " as a FIFO" : " as /dev/zero");
            std::string err = c.err;
            if (err.starts_with("{BIN}")) {
                err.replace(0, 5, box.bin);
            }
            EXPECT_EQ(r.status, 255) << where;
            EXPECT_EQ(r.err, expected_err(err)) << where;
            EXPECT_EQ(entries_of(box), before) << where;
        }
    }
}

TEST(ControlFile, TheRewriteKeepsItsModeItsLinkAndItsProtection) {
    // A file was added and one removed, so the control file is rewritten.
    {
        sandbox box;
        directories(box);
        fs::permissions(box.work + "/PROG.vrs",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        run_result r = box.vorsa({"PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::status(box.work + "/PROG.vrs").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_NE(read_file(box.work + "/PROG.vrs").find("NEW????.DAT"), std::string::npos);
    }
    {
        // Updated where the link leads; the link stays, and no temporary file is left either
        // beside it or beside the real file.
        sandbox box;
        directories(box);
        make_dir(box.root / "shared");
        fs::rename(box.work + "/PROG.vrs", box.root / "shared/REAL.vrs");
        ASSERT_EQ(symlink("../shared/REAL.vrs", (box.work + "/PROG.vrs").c_str()), 0);
        std::set<std::string> names = names_in(box.work);
        run_result r = box.vorsa({"PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::read_symlink(box.work + "/PROG.vrs"), "../shared/REAL.vrs");
        EXPECT_NE(read_file(box.root / "shared/REAL.vrs").find("NEW????.DAT"), std::string::npos);
        EXPECT_EQ(names_in(box.root / "shared"), std::set<std::string>{"REAL.vrs"});
        names.insert("PROG0102.vdp");
        EXPECT_EQ(names_in(box.work), names);
    }
    {
        // Read-only: DOS could not have deleted it, so it is not replaced.
        sandbox box;
        directories(box);
        fs::permissions(box.work + "/PROG.vrs", fs::perms::owner_read | fs::perms::group_read);
        auto before = entries_of(box);
        run_result r = box.vorsa({"PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, expected_err("PROG.vrsに書き込めません。\n<PROG0102.vdp>の作成に失敗しま"
                                      "した。\n"));
        EXPECT_EQ(entries_of(box), before);
        EXPECT_EQ(fs::status(box.work + "/PROG.vrs").permissions(),
                  fs::perms::owner_read | fs::perms::group_read);
    }
}

TEST(InterruptedRuns, StopTheHelperAndLeaveTheDirectoryAsItWas) {
    // The helper's N-th call signals vorsa and waits: vorsa stops it, cleans up and fails.
    struct {
        const char *what;
        void (*setup)(sandbox &);
        int call;
        const char *signal;
        std::string final_line;
    } cases[] = {
        {"extracting the original", archives, 1, "INT", "\nvdpファイルの作成に失敗しました。\n"},
        {"extracting the new", archives, 2, "TERM", "\nvdpファイルの作成に失敗しました。\n"},
        {"first VDP.exe call", directories, 1, "HUP", "\nvdpファイルの作成に失敗しました。\n"},
        {"second VDP.exe call", directories, 2, "INT", "\n<PROG0102.vdp>の作成に失敗しました。\n"},
        {"last VDP.exe call", archives, 5, "TERM", "\n<PROG0102.vdp>の作成に失敗しました。\n"},
    };
    for (const auto &c : cases) {
        sandbox box;
        c.setup(box);
        box.env["STUB_INTERRUPT_CALL"] = std::to_string(c.call);
        box.env["STUB_INTERRUPT_SIGNAL"] = c.signal;
        auto before = box.files();
        run_result r = box.vorsa({"-m", "PROG0101", "PROG0102"});
        EXPECT_EQ(r.status, 255) << c.what;
        EXPECT_EQ(r.err, expected_err("処理が中断されました。" + c.final_line)) << c.what;
        EXPECT_EQ(box.files(), before) << c.what;
        EXPECT_EQ(box.calls().find("not stopped"), std::string::npos) << c.what;
    }
}
