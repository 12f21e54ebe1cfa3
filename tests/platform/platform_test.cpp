#include "platform/platform.h"

#include "harness.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test runs inside its own scratch directory, with TZ fixed.
class Platform : public ::testing::Test {
  protected:
    scratch_dir dir;
    working_dir_guard here{dir.path};
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::vector<std::string> names(const char *pattern, uint8_t attrs = 0) {
        dir_listing found;
        EXPECT_NE(os.search(pattern, attrs, &found), SEARCH_ERROR);
        std::vector<std::string> result;
        for (const dir_entry &e : found.entries) {
            result.push_back(e.name);
        }
        return result;
    }
};

std::string read_text(const char *path) {
    text_file *f = os.open_text_read(path);
    EXPECT_NE(f, nullptr);
    std::string all;
    char buf[PATH_CAP];
    while (os.text_read_line(f, buf, sizeof buf) == READ_LINE) {
        all += buf;
        all += '|';
    }
    os.text_close(f);
    return all;
}

} // namespace

TEST_F(Platform, BackslashIsASeparatorButNotAsSecondByte) {
    make_dir("SUB");
    write_file("SUB/A.TXT", "x");
    raw_file *sub = os.open_raw_read("SUB\\A.TXT");
    ASSERT_NE(sub, nullptr);
    os.raw_close(sub);
    // 0x83 0x5C is a character; its second byte is no separator, so this names one file.
    write_file("\x83\x5C.TXT", "y");
    raw_file *f = os.open_raw_read("\x83\x5C.TXT");
    ASSERT_NE(f, nullptr);
    os.raw_close(f);
}

TEST_F(Platform, NamesAreFoundIgnoringCase) {
    write_file("PROG0101.LZH", "archive");
    make_dir("Rel");
    write_file("Rel/Vorsa.Cfg", "cfg");
    raw_file *f = os.open_raw_read("prog0101.lzh");
    ASSERT_NE(f, nullptr);
    os.raw_close(f);
    text_file *cfg = os.open_text_read("REL\\VORSA.CFG");
    ASSERT_NE(cfg, nullptr);
    os.text_close(cfg);
    EXPECT_EQ(os.open_raw_read("prog0101"), nullptr);
}

TEST_F(Platform, ExactSpellingWinsOverOtherCase) {
    write_file("a.txt", "lower");
    write_file("A.TXT", "upper");
    write_file("A.txt", "mixed");
    char buf[PATH_CAP];
    text_file *f = os.open_text_read("A.txt");
    ASSERT_EQ(os.text_read_line(f, buf, sizeof buf), READ_LINE);
    EXPECT_STREQ(buf, "mixed");
    os.text_close(f);
    // No exact spelling: the lowest in byte order.
    f = os.open_text_read("a.TXT");
    ASSERT_EQ(os.text_read_line(f, buf, sizeof buf), READ_LINE);
    EXPECT_STREQ(buf, "upper");
    os.text_close(f);
}

TEST_F(Platform, CreatedFileKeepsItsSpellingUnlessOneMatchesIgnoringCase) {
    text_file *f = os.open_text_write("New.Txt");
    ASSERT_NE(f, nullptr);
    os.text_close(f);
    EXPECT_EQ(snapshot(dir.path).count("New.Txt"), 1u);
    EXPECT_EQ(os.create_raw("NEW.TXT"), nullptr);
    f = os.open_text_write("NEW.TXT");
    ASSERT_NE(f, nullptr);
    os.text_write(f, "again");
    os.text_close(f);
    EXPECT_EQ(snapshot(dir.path), (std::map<std::string, std::string>{{"New.Txt", "again"}}));
}

// One listing for many new files: every name taken ignoring case, whether it was there when
// the batch opened or made through it since, is refused as `create_raw` refuses it.
TEST_F(Platform, ABatchOfNewFilesRefusesNamesTakenIgnoringCase) {
    make_dir("OUT");
    make_dir("OUT/Sub.Dir");
    write_file("OUT/Old.Txt", "old");
    dir_batch *batch = os.open_dir_batch("out\\");
    ASSERT_NE(batch, nullptr);
    write_file("OUT/LATE.TXT", "late");
    const struct {
        const char *name;
        bool made;
    } cases[] = {
        {"OLD.TXT", false},   {"Old.Txt", false}, {"SUB.DIR", false},
        {"New.Txt", true},    {"NEW.TXT", false}, {"LATE.TXT", false},
        {"SUB/X.TXT", false}, {"", false},        {"\x83\x5C.TXT", true},
    };
    for (const auto &c : cases) {
        raw_file *file = os.create_raw_in(batch, c.name);
        EXPECT_EQ(file != nullptr, c.made) << c.name;
        if (file != nullptr) {
            os.raw_write(file, c.name, std::strlen(c.name));
            os.raw_close(file);
        }
    }
    os.close_dir_batch(batch);
    EXPECT_EQ(snapshot("OUT"),
              (std::map<std::string, std::string>{{"LATE.TXT", "late"},
                                                  {"New.Txt", "New.Txt"},
                                                  {"Old.Txt", "old"},
                                                  {"Sub.Dir/", ""},
                                                  {"\x83\x5C.TXT", "\x83\x5C.TXT"}}));
    EXPECT_EQ(os.open_dir_batch("OUT/Old.Txt"), nullptr);
    EXPECT_EQ(os.open_dir_batch("NONE"), nullptr);
    batch = os.open_dir_batch("");
    ASSERT_NE(batch, nullptr);
    raw_file *made = os.create_raw_in(batch, "HERE.TXT");
    ASSERT_NE(made, nullptr);
    os.raw_close(made);
    os.close_dir_batch(batch);
    EXPECT_EQ(snapshot(dir.path).count("HERE.TXT"), 1u);
}

TEST_F(Platform, DriveLettersMapThroughTheEnvironment) {
    make_dir("drive_c/DIR");
    write_file("drive_c/DIR/FILE.EXT", "c");
    unsetenv("VORSA_DRIVE_C");
    EXPECT_EQ(os.open_raw_read("C:\\DIR\\FILE.EXT"), nullptr);
    setenv("VORSA_DRIVE_C", (dir.path + "/drive_c").c_str(), 1);
    raw_file *f = os.open_raw_read("c:\\dir\\file.ext");
    EXPECT_NE(f, nullptr);
    if (f) {
        os.raw_close(f);
    }
    f = os.open_raw_read("C:DIR/FILE.EXT");
    EXPECT_NE(f, nullptr);
    if (f) {
        os.raw_close(f);
    }
    unsetenv("VORSA_DRIVE_C");
}

TEST_F(Platform, SearchOrderFoldsLettersAndSkipsWhatDosHides) {
    for (const char *name : {"b.txt", "A.TXT", "C", "_X.DAT", ".hidden", "a.txt"}) {
        write_file(name, name);
    }
    make_dir("SUBDIR");
    ASSERT_EQ(symlink("nowhere", "DANGLING"), 0);
    ASSERT_EQ(symlink("C", "LINK"), 0);
    EXPECT_EQ(names("*.*"),
              (std::vector<std::string>{"A.TXT", "a.txt", "b.txt", "C", "LINK", "_X.DAT"}));
    EXPECT_EQ(
        names(".\\*.*", ATTR_DIRECTORY),
        (std::vector<std::string>{"A.TXT", "a.txt", "b.txt", "C", "LINK", "SUBDIR", "_X.DAT"}));
}

// What reaches the wildcards: "*.*" after a directory (listing a release, clearing a work
// directory), a release name typed with "?" or "*", and a listed name searched again by itself,
// which on Linux may hold "?".
TEST_F(Platform, SearchPatternsMatchAsDosWildcards) {
    for (const char *name : {"A.TXT", "AB.TXT", "ABC.TXT", "A?.TXT", "ANOEXT", "B.DAT"}) {
        write_file(name, name);
    }
    for (const char *name : {"PROG0101", "PROG0102", "PROG010", "SUB"}) {
        make_dir(name);
    }
    write_file("SUB/IN.TXT", "");
    const struct {
        const char *pattern;
        uint8_t attrs;
        std::vector<std::string> found;
    } cases[] = {
        {"*.*", 0, {"A.TXT", "A?.TXT", "AB.TXT", "ABC.TXT", "ANOEXT", "B.DAT"}},
        {"SUB\\*.*", 0, {"IN.TXT"}},
        {"*", 0, {"A.TXT", "A?.TXT", "AB.TXT", "ABC.TXT", "ANOEXT", "B.DAT"}},
        {"A*.*", 0, {"A.TXT", "A?.TXT", "AB.TXT", "ABC.TXT", "ANOEXT"}},
        {"A*", 0, {"A.TXT", "A?.TXT", "AB.TXT", "ABC.TXT", "ANOEXT"}},
        {"*.TXT", 0, {"A.TXT", "A?.TXT", "AB.TXT", "ABC.TXT"}},
        {"A?.TXT", 0, {"A?.TXT", "AB.TXT"}},
        {"a?.txt", 0, {"A?.TXT", "AB.TXT"}},
        {"?.TXT", 0, {"A.TXT"}},
        {"*C.TXT", 0, {"ABC.TXT"}},
        {"PROG01??", ATTR_DIRECTORY, {"PROG0101", "PROG0102"}},
        {"prog01*", ATTR_DIRECTORY, {"PROG010", "PROG0101", "PROG0102"}},
        {"PROG01??", 0, {}},
        {"?", 0, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(names(c.pattern, c.attrs), c.found) << c.pattern;
    }
}

TEST_F(Platform, SearchGivesAttributesTimesAndSizes) {
    write_file("RO.TXT", "12345");
    chmod("RO.TXT", 0444);
    set_mtime("RO.TXT", 794567109); // 1995-03-07 09:05:09 UTC
    make_dir("D");
    chmod("D", 0555);
    dir_listing found;
    ASSERT_EQ(os.search("RO.TXT", 0, &found), SEARCH_FOUND);
    ASSERT_EQ(found.entries.size(), 1u);
    const dir_entry &e = found.entries[0];
    EXPECT_EQ(e.attr, ATTR_READ_ONLY);
    EXPECT_EQ(e.size, 5u);
    EXPECT_EQ(e.date, (15 << 9) | (3 << 5) | 7);
    EXPECT_EQ(e.time, (9 << 11) | (5 << 5) | 4); // seconds halved
    ASSERT_EQ(os.search("D", ATTR_DIRECTORY, &found), SEARCH_FOUND);
    EXPECT_EQ(found.entries[0].attr, ATTR_DIRECTORY); // a read-only directory stays 0x10
    EXPECT_EQ(os.search("D", 0, &found), SEARCH_NONE);
    EXPECT_EQ(os.search("D\\", ATTR_DIRECTORY, &found), SEARCH_NONE);
    chmod("D", 0755);
}

TEST_F(Platform, TimesFollowTheZoneAndClampToTheDosRange) {
    struct {
        const char *tz;
        long long mtime;
        uint16_t date, time;
    } cases[] = {
        {"UTC", 315532800, (0 << 9) | (1 << 5) | 1, 0},           // 1980-01-01 00:00:00
        {"UTC", 0, (0 << 9) | (1 << 5) | 1, 0},                   // before 1980
        {"JST-9", 315532800, (0 << 9) | (1 << 5) | 1, (9 << 11)}, // 09:00 in Tokyo
        {"UTC", 4354819200LL, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    };
    for (const auto &c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        uint16_t date = 0, time = 0;
        unix_to_dos_time(c.mtime, &date, &time);
        EXPECT_EQ(date, c.date) << c.tz << " " << c.mtime;
        EXPECT_EQ(time, c.time) << c.tz << " " << c.mtime;
    }
    setenv("TZ", "JST-9", 1);
    tzset();
    EXPECT_EQ(dos_to_unix_time((0 << 9) | (1 << 5) | 1, 9 << 11), 315532800);
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST_F(Platform, NamesThatAreNoDosNamesMakeTheListingFail) {
    struct {
        const char *name;
        bool valid;
    } cases[] = {{"ABCDEFGH.TXT", true}, {"ABCDEFGHI.TXT", false}, {"A.TEXT", false},
                 {"A.B.C", false},       {"NOEXT", true},          {"A.", false}};
    for (const auto &c : cases) {
        scratch_dir sub;
        write_file(sub / c.name, "");
        dir_listing found;
        testing::internal::CaptureStderr();
        int r = os.search((sub.path + "/*.*").c_str(), 0, &found);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.valid) {
            EXPECT_EQ(r, SEARCH_FOUND) << c.name;
        } else {
            EXPECT_EQ(r, SEARCH_ERROR) << c.name;
            EXPECT_EQ(err, sub.path + "/" + c.name + cp932("ではファイル名として長すぎます。"));
        }
    }
}

TEST_F(Platform, FilesOf4GiBOrMoreMakeTheListingFail) {
    write_file("BIG.DAT", "");
    ASSERT_EQ(truncate("BIG.DAT", 0x100000000LL), 0); // sparse: no disk space is used
    dir_listing found;
    testing::internal::CaptureStderr();
    EXPECT_EQ(os.search("*.*", 0, &found), SEARCH_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BIG.DAT" + cp932("ではファイルが大きすぎます(4GB未満まで)。"));
    ASSERT_EQ(truncate("BIG.DAT", 0xFFFFFFFFLL), 0);
    EXPECT_EQ(os.search("*.*", 0, &found), SEARCH_FOUND);
    EXPECT_EQ(found.entries[0].size, 0xFFFFFFFFu);
}

TEST_F(Platform, TextFilesAreDosTextFiles) {
    text_file *f = os.open_text_write("T.TXT");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(os.text_write(f, "one\ntwo\n"), 1);
    EXPECT_EQ(os.text_close(f), 1);
    EXPECT_EQ(read_file("T.TXT"), "one\r\ntwo\r\n");
    write_file("Z.TXT", "a\r\nb\rc\r\n\x1A"
                        "after\n");
    EXPECT_EQ(read_text("Z.TXT"), "a\n|bc\n|");
    write_file("NOLF.TXT", "last");
    EXPECT_EQ(read_text("NOLF.TXT"), "last|");
}

TEST_F(Platform, LongLinesArriveIn255BytePieces) {
    std::string line(300, 'x');
    write_file("L.TXT", line + "\n");
    text_file *f = os.open_text_read("L.TXT");
    char buf[PATH_CAP];
    ASSERT_EQ(os.text_read_line(f, buf, sizeof buf), READ_LINE);
    EXPECT_EQ(strlen(buf), 255u);
    EXPECT_FALSE(os.text_at_end(f));
    ASSERT_EQ(os.text_read_line(f, buf, sizeof buf), READ_LINE);
    EXPECT_EQ(std::string(buf), std::string(45, 'x') + "\n");
    EXPECT_EQ(os.text_read_line(f, buf, sizeof buf), READ_END);
    EXPECT_TRUE(os.text_at_end(f));
    ASSERT_EQ(os.text_rewind(f), 1);
    EXPECT_FALSE(os.text_at_end(f));
    EXPECT_EQ(os.text_read_line(f, buf, sizeof buf), READ_LINE);
    os.text_close(f);
}

TEST_F(Platform, ReadErrorIsToldFromEndOfFile) {
    make_dir("ADIR");
    text_file *f = os.open_text_read("ADIR");
    ASSERT_NE(f, nullptr); // a directory opens, then every read fails
    char buf[PATH_CAP];
    EXPECT_EQ(os.text_read_line(f, buf, sizeof buf), READ_FAULT);
    os.text_close(f);
}

TEST_F(Platform, FullDiskIsReportedAtTheLatestAtClose) {
    text_file *f = os.open_text_write("/dev/full");
    ASSERT_NE(f, nullptr);
    os.text_write(f, "lost\n");
    EXPECT_EQ(os.text_close(f), 0);
}

TEST_F(Platform, UniqueFilesAreNewAndNamedInCapitals) {
    char buf[PATH_CAP] = "";
    ASSERT_EQ(os.create_unique_file(buf, sizeof buf), 1);
    EXPECT_EQ(strlen(buf), 8u);
    EXPECT_EQ(strspn(buf, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 8u);
    EXPECT_EQ(read_file(buf), "");
    make_dir("W");
    char in_dir[PATH_CAP] = "W\\";
    ASSERT_EQ(os.create_unique_file(in_dir, sizeof in_dir), 1);
    EXPECT_EQ(strlen(in_dir), 10u);
    char missing[PATH_CAP] = "NOPE/";
    EXPECT_EQ(os.create_unique_file(missing, sizeof missing), 0);
    EXPECT_STREQ(missing, "NOPE/");
}

TEST_F(Platform, RenameRefusesAnExistingTargetButNotTheFileItself) {
    write_file("A.TXT", "a");
    write_file("B.TXT", "b");
    EXPECT_EQ(os.rename_file("A.TXT", "b.txt"), 0);
    EXPECT_EQ(os.rename_file("A.TXT", "A.TXT"), 1);
    EXPECT_EQ(os.rename_file("A.TXT", "C.TXT"), 1);
    EXPECT_EQ(read_file("C.TXT"), "a");
    EXPECT_EQ(os.rename_file("MISSING", "D.TXT"), 0);
    EXPECT_EQ(os.replace_file("C.TXT", "B.TXT"), 1);
    EXPECT_EQ(read_file("B.TXT"), "a");
}

TEST_F(Platform, DirectoriesAndDeletion) {
    EXPECT_EQ(os.make_directory("WORK"), 1);
    EXPECT_EQ(os.make_directory("work"), 0);
    write_file("WORK/F", "");
    EXPECT_EQ(os.remove_directory("WORK"), 0);
    EXPECT_EQ(os.delete_file("work\\f"), 1);
    EXPECT_EQ(os.delete_file("work"), 0);
    EXPECT_EQ(os.remove_directory("work"), 1);
}

TEST_F(Platform, ProgramsRunWithTheirExitStatus) {
    std::string saved_path = getenv("PATH");
    setenv("PATH", (bin_dir() + ":/usr/bin:/bin").c_str(), 1);
    const char *ok[] = {"EXIT_WITH", "0", nullptr};
    const char *three[] = {"exit_with", "3", nullptr};
    const char *killed[] = {"exit_with", "signal", nullptr};
    const char *missing[] = {"NO_SUCH.exe", nullptr};
    EXPECT_EQ(os.run_program("EXIT_WITH", ok), 0);
    EXPECT_EQ(os.run_program("exit_with", three), 3);
    EXPECT_NE(os.run_program("exit_with", killed), 0);
    EXPECT_EQ(os.run_program("NO_SUCH.exe", missing), -1);
    // The current directory comes before PATH.
    write_file("exit_with", "#!/bin/sh\nexit 7\n");
    chmod("exit_with", 0755);
    EXPECT_EQ(os.run_program("exit_with", three), 7);
    // A file that cannot be run is passed over.
    chmod("exit_with", 0644);
    EXPECT_EQ(os.run_program("exit_with", three), 3);
    setenv("PATH", saved_path.c_str(), 1);
}

TEST_F(Platform, OwnPathIsTheRealProgram) {
    char buf[PATH_CAP];
    ASSERT_EQ(os.own_path(buf, sizeof buf), 1);
    EXPECT_NE(strstr(buf, "platform_test"), nullptr);
}

TEST_F(Platform, MessagesAreCodePage932UnlessUtf8IsAsked) {
    testing::internal::CaptureStderr();
    os.put_error("が見つかりません。");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), cp932("が見つかりません。"));
    setenv("VORSA_CHARSET", "utf-8", 1);
    testing::internal::CaptureStderr();
    os.put_error("が見つかりません。");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "が見つかりません。");
    unsetenv("VORSA_CHARSET");
}

TEST_F(Platform, RawOutputPassesBytesUnchanged) {
    // Names listed from an archive are code page 932 already; a second encoding would break them.
    const char name[] = "\x95\x5C.TXT\n";
    testing::internal::CaptureStdout();
    os.put_output_raw(name, sizeof name - 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(name, sizeof name - 1));
}
