/*
 * Tests the services in the global `os` table against the real file system, real programs and real
 * signals. The tests run in a scratch directory of their own, set files up with the harness or
 * plain system calls, act through `os`, and then look at the directory again. The earlier ones
 * deal with names, searches, text files, links and locks; the later ones start programs and
 * deliver signals, in a child process where handlers or exit codes are involved. TZ, PATH and the
 * VORSA_ variables belong to the whole process, so a test that changes one puts it back or clears
 * it.
 */
#include "platform/platform.h"

#include "harness.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test runs inside its own scratch directory, with TZ fixed.
class Platform : public ::testing::Test {
  protected:
    // Must stay declared before `here`, which is built from its path.
    scratch_dir dir;
    working_dir_guard here{dir.path};
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The names a search finds, in the order of the listing. SEARCH_NONE is accepted and gives an
    // empty vector; SEARCH_ERROR fails the test. With `attrs` left at 0 the search is neither
    // quiet nor lists directories.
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

// Joins what the line reader returns, with "|" after each piece, so that the expected text shows
// where a piece ended and whether it kept its line feed. "last" without a line feed reads as
// "last|".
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
    // Were 0x5C taken as a separator, this would look for ".TXT" in a directory named by the
    // single byte 0x83.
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
    // The directory and the file name are each matched ignoring case.
    text_file *cfg = os.open_text_read("REL\\VORSA.CFG");
    ASSERT_NE(cfg, nullptr);
    os.text_close(cfg);
    // Without its extension the name is another name; a beginning does not match.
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
    // "A.TXT" comes before "A.txt" and "a.txt" because 'T' is 0x54 and 't' is 0x74, and 'A' comes
    // before 'a'.
    ASSERT_EQ(os.text_read_line(f, buf, sizeof buf), READ_LINE);
    EXPECT_STREQ(buf, "upper");
    os.text_close(f);
}

// Names that begin with "." are the programs' own hidden files, never DOS names: only their
// own spelling counts, for finding them and for making them.
TEST_F(Platform, HiddenNamesAreTakenAsSpelled) {
    write_file(".vdpjrnl", "someone else's");
    EXPECT_EQ(os.open_raw_read(".VDPJRNL"), nullptr);
    // For an ordinary name an entry in another case would make this fail.
    raw_file *made = os.create_raw(".VDPJRNL");
    ASSERT_NE(made, nullptr);
    os.raw_close(made);
    EXPECT_EQ(read_file(".vdpjrnl"), "someone else's");
    EXPECT_EQ(read_file(".VDPJRNL"), "");
}

TEST_F(Platform, CreatedFileKeepsItsSpellingAndIsNeverMadeTwice) {
    text_file *f = os.open_text_write("New.Txt");
    ASSERT_NE(f, nullptr);
    os.text_write(f, "first");
    os.text_close(f);
    // The entry is spelled "New.Txt". A new file is refused when any spelling of its name is
    // taken, or the directory would hold two names that DOS cannot tell apart.
    EXPECT_EQ(os.create_raw("NEW.TXT"), nullptr);
    EXPECT_EQ(os.open_text_write("NEW.TXT"), nullptr);
    EXPECT_EQ(snapshot(dir.path), (std::map<std::string, std::string>{{"New.Txt", "first"}}));
}

TEST_F(Platform, NewFilesAreNeverMadeThroughALink) {
    make_dir("OUTSIDE");
    write_file("OUTSIDE/KEPT.TXT", "kept");
    ASSERT_EQ(symlink("OUTSIDE/MADE.TXT", "DANGLING.TXT"), 0);
    ASSERT_EQ(symlink("OUTSIDE/KEPT.TXT", "KEPT.TXT"), 0);
    // "dangling.txt" is no entry by itself: it must be matched to the link ignoring case and then
    // refused. Opening it as spelled would make a second file.
    for (const char *name : {"DANGLING.TXT", "dangling.txt", "KEPT.TXT"}) {
        EXPECT_EQ(os.open_text_write(name), nullptr) << name;
        EXPECT_EQ(os.create_raw(name), nullptr) << name;
    }
    // Making a link also refuses a name that a dangling link holds.
    EXPECT_EQ(os.link_file("OUTSIDE/KEPT.TXT", "DANGLING.TXT"), 0);
    // The target of the dangling link was not made, and the file behind the other link kept its
    // text.
    EXPECT_EQ(snapshot(dir.path + "/OUTSIDE"),
              (std::map<std::string, std::string>{{"KEPT.TXT", "kept"}}));
}

TEST_F(Platform, AnEmptyFileIsOpenedForWritingOnlyAsItself) {
    write_file("EMPTY", "");
    write_file("FULL", "x");
    ASSERT_EQ(symlink("EMPTY", "LINKED"), 0);
    text_file *f = os.open_text_empty("EMPTY");
    ASSERT_NE(f, nullptr);
    os.text_write(f, "text\n");
    // The close reports success with 1, and the line feed reaches the file as CR LF.
    EXPECT_EQ(os.text_close(f), 1);
    EXPECT_EQ(read_file("EMPTY"), "text\r\n");
    // Emptied again, so that LINKED is refused for being a link and not for what its target holds.
    write_file("EMPTY", "");
    EXPECT_EQ(os.open_text_empty("FULL"), nullptr);
    EXPECT_EQ(os.open_text_empty("LINKED"), nullptr);
    EXPECT_EQ(os.open_text_empty("MISSING"), nullptr);
    EXPECT_EQ(read_file("FULL"), "x");
}

TEST_F(Platform, KindsOfPaths) {
    write_file("FILE.TXT", "f");
    make_dir("DIR");
    ASSERT_EQ(mkfifo("FIFO", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "ZERO"), 0);
    ASSERT_EQ(symlink("NOWHERE", "DANGLING"), 0);
    ASSERT_EQ(symlink("FILE.TXT", "LINKED"), 0);
    // Links are followed to tell the kind: LINKED counts as a file and ZERO as special. A link
    // that leads nowhere has a kind of its own, since its name is taken although nothing can be
    // opened there.
    struct {
        const char *path;
        path_kind kind;
    } cases[] = {{"file.txt", PATH_FILE}, {"LINKED", PATH_FILE},   {"DIR", PATH_DIR},
                 {"FIFO", PATH_SPECIAL},  {"ZERO", PATH_SPECIAL},  {"DANGLING", PATH_DANGLING},
                 {"NONE", PATH_FREE},     {"C:\\NONE", PATH_FREE}, {"", PATH_FREE}};
    for (const auto &c : cases) {
        EXPECT_EQ(os.kind_of_path(c.path), c.kind) << c.path;
    }
}

TEST_F(Platform, OnlyRegularFilesAreOpenedForReading) {
    // A FIFO would block the open, /dev/zero would never end: both are refused unopened.
    write_file("FILE.TXT", "f\n");
    make_dir("DIR");
    ASSERT_EQ(mkfifo("FIFO", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "ZERO"), 0);
    ASSERT_EQ(symlink("FILE.TXT", "LINKED"), 0);
    // The links ZERO and LINKED differ only in their targets, so it is the target that decides.
    for (const char *path : {"DIR", "FIFO", "ZERO"}) {
        EXPECT_EQ(os.open_text_read(path), nullptr) << path;
        EXPECT_EQ(os.open_raw_read(path), nullptr) << path;
    }
    EXPECT_EQ(read_text("LINKED"), "f\n|");
}

// One listing for many new files: every name taken ignoring case, whether it was there when
// the batch opened or made through it since, is refused as `create_raw` refuses it.
TEST_F(Platform, ABatchOfNewFilesRefusesNamesTakenIgnoringCase) {
    make_dir("OUT");
    make_dir("OUT/Sub.Dir");
    write_file("OUT/Old.Txt", "old");
    // The directory is given in another case and with a trailing backslash, and must still be
    // found.
    dir_batch *batch = os.open_dir_batch("out\\");
    ASSERT_NE(batch, nullptr);
    // Made after the batch was opened and not through it; creating the same name in the batch must
    // fail all the same.
    write_file("OUT/LATE.TXT", "late");
    // The order matters: "New.Txt" is made by one row and refused to the next in capitals.
    // "SUB/X.TXT" is a path and not a name, while 0x5C inside a character is no separator.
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
            // Each file gets the name it was asked for as its content, so the snapshot shows which
            // call made it.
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
    // An empty path means the current directory.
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
    // Cleared first, so that a value from the caller's environment cannot make the next check find
    // a file.
    unsetenv("VORSA_DRIVE_C");
    EXPECT_EQ(os.open_raw_read("C:\\DIR\\FILE.EXT"), nullptr);
    setenv("VORSA_DRIVE_C", (dir.path + "/drive_c").c_str(), 1);
    raw_file *f = os.open_raw_read("c:\\dir\\file.ext");
    EXPECT_NE(f, nullptr);
    if (f) {
        os.raw_close(f);
    }
    // Without a separator after the colon the path is still taken from the root of the mapped
    // directory.
    f = os.open_raw_read("C:DIR/FILE.EXT");
    EXPECT_NE(f, nullptr);
    if (f) {
        os.raw_close(f);
    }
    unsetenv("VORSA_DRIVE_C");
}

TEST_F(Platform, SearchOrderFoldsLettersAndSkipsWhatDosHides) {
    // ".hidden" is missing from the expected lists, and so is the dangling link made below. LINK
    // leads to a file and is listed like one.
    for (const char *name : {"b.txt", "A.TXT", "C", "_X.DAT", ".hidden", "a.txt"}) {
        write_file(name, name);
    }
    make_dir("SUBDIR");
    ASSERT_EQ(symlink("nowhere", "DANGLING"), 0);
    ASSERT_EQ(symlink("C", "LINK"), 0);
    // Only a quiet search lists two names that are equal ignoring case; raw bytes order them.
    EXPECT_EQ(names("*.*", SEARCH_QUIET),
              (std::vector<std::string>{"A.TXT", "a.txt", "b.txt", "C", "LINK", "_X.DAT"}));
    // ATTR_DIRECTORY adds the directories to the files; it does not select them alone.
    EXPECT_EQ(
        names(".\\*.*", ATTR_DIRECTORY | SEARCH_QUIET),
        (std::vector<std::string>{"A.TXT", "a.txt", "b.txt", "C", "LINK", "SUBDIR", "_X.DAT"}));
    // With "a.txt" gone no two names are equal ignoring case, so a search that is not quiet can
    // list the directory.
    std::remove("a.txt");
    EXPECT_EQ(names("*.*"), (std::vector<std::string>{"A.TXT", "b.txt", "C", "LINK", "_X.DAT"}));
}

// What reaches the wildcards: "*.*" after a directory (listing a release, clearing a work
// directory) and a pattern typed with "?" or "*". A listed name is searched again exactly.
TEST_F(Platform, SearchPatternsMatchAsDosWildcards) {
    for (const char *name : {"A.TXT", "AB.TXT", "ABC.TXT", "ANOEXT", "B.DAT"}) {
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
        {"*.*", 0, {"A.TXT", "AB.TXT", "ABC.TXT", "ANOEXT", "B.DAT"}},
        {"SUB\\*.*", 0, {"IN.TXT"}},
        {"*", 0, {"A.TXT", "AB.TXT", "ABC.TXT", "ANOEXT", "B.DAT"}},
        {"A*.*", 0, {"A.TXT", "AB.TXT", "ABC.TXT", "ANOEXT"}},
        {"A*", 0, {"A.TXT", "AB.TXT", "ABC.TXT", "ANOEXT"}},
        {"*.TXT", 0, {"A.TXT", "AB.TXT", "ABC.TXT"}},
        {"A?.TXT", 0, {"AB.TXT"}},
        {"a?.txt", 0, {"AB.TXT"}},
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
    // The years since 1980 stand from bit 9, the month from bit 5, the day below: 1995-03-07 gives
    // 15*512 + 3*32 + 7 = 7783.
    EXPECT_EQ(e.date, (15 << 9) | (3 << 5) | 7);
    // Hours from bit 11 and minutes from bit 5; 9 seconds become 4, so an odd second is lost.
    EXPECT_EQ(e.time, (9 << 11) | (5 << 5) | 4); // seconds halved
    // The same listing is used again, and its first entry is now the directory.
    ASSERT_EQ(os.search("D", ATTR_DIRECTORY, &found), SEARCH_FOUND);
    EXPECT_EQ(found.entries[0].attr, ATTR_DIRECTORY); // a read-only directory stays 0x10
    EXPECT_EQ(os.search("D", 0, &found), SEARCH_NONE);
    // Nothing follows the separator, so there is no name to find.
    EXPECT_EQ(os.search("D\\", ATTR_DIRECTORY, &found), SEARCH_NONE);
    chmod("D", 0755);
}

TEST_F(Platform, TimesFollowTheZoneAndClampToTheDosRange) {
    // The last row is the first second of 2108, one past what seven bits of years can hold. It
    // becomes 2107-12-31 23:59:58, with the seconds stored as 29.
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
        // Makes the C library take up the new TZ before the conversion.
        tzset();
        uint16_t date = 0, time = 0;
        unix_to_dos_time(c.mtime, &date, &time);
        EXPECT_EQ(date, c.date) << c.tz << " " << c.mtime;
        EXPECT_EQ(time, c.time) << c.tz << " " << c.mtime;
    }
    setenv("TZ", "JST-9", 1);
    tzset();
    // The way back: 09:00 at nine hours east of Greenwich is midnight UTC. A POSIX zone writes
    // east with a minus sign.
    EXPECT_EQ(dos_to_unix_time((0 << 9) | (1 << 5) | 1, 9 << 11), 315532800);
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST_F(Platform, NamesThatADosDirectoryCannotHoldMakeTheListingFail) {
    const std::string too_long = "ではファイル名として長すぎます。";
    const std::string unusable = "はファイル名として使えません。";
    const std::string twice = "はディレクトリの中で名前が重複しています。";
    // Where two names clash, the message gives the one that sorts second, "a.txt" after "A.TXT".
    // Control bytes are shown as "?", so a file name cannot send an escape sequence to the
    // terminal through the message.
    struct {
        std::vector<std::string> names;
        std::string shown; // the name the message gives; empty when the listing succeeds
        std::string message;
    } cases[] = {
        {{"ABCDEFGH.TXT"}, "", ""},
        {{"NOEXT"}, "", ""},
        {{"\x83\x41.TXT", "\x83\x61.TXT"}, "", ""}, // two characters, not two cases of one
        {{"ABCDEFGHI.TXT"}, "ABCDEFGHI.TXT", too_long},
        {{"A.TEXT"}, "A.TEXT", too_long},
        {{"A.B.C"}, "A.B.C", unusable},
        {{"A."}, "A.", unusable},
        {{"A B.TXT"}, "A B.TXT", unusable},
        {{"A\tB.TXT"}, "A?B.TXT", unusable},
        {{"A\nB.TXT"}, "A?B.TXT", unusable},
        {{"\x1B[2J.TXT"}, "?[2J.TXT", unusable},
        {{"B?.TXT"}, "B?.TXT", unusable},
        {{"C*.TXT"}, "C*.TXT", unusable},
        {{"CON.TXT"}, "CON.TXT", unusable},
        {{"NUL"}, "NUL", unusable},
        {{"COM1.DAT"}, "COM1.DAT", unusable},
        {{"A.TXT", "a.txt"}, "a.txt", twice},
    };
    for (const auto &c : cases) {
        // A directory for each case; names left from an earlier one would make the next listing
        // fail as well.
        scratch_dir sub;
        for (const std::string &name : c.names) {
            write_file(sub / name, "");
        }
        dir_listing found;
        testing::internal::CaptureStderr();
        int r = os.search((sub.path + "/*.*").c_str(), 0, &found);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.shown.empty()) {
            EXPECT_EQ(r, SEARCH_FOUND) << c.names[0];
            EXPECT_EQ(found.entries.size(), c.names.size()) << c.names[0];
            EXPECT_EQ(err, "") << c.names[0];
        } else {
            EXPECT_EQ(r, SEARCH_ERROR) << c.shown;
            // The message gives the directory of the pattern, "/" and the printable name, followed
            // by the text in code page 932.
            EXPECT_EQ(err, sub.path + "/" + c.shown + cp932(c.message)) << c.shown;
        }
        // A quiet search passes over what it cannot represent.
        EXPECT_NE(os.search((sub.path + "/*.*").c_str(), SEARCH_QUIET, &found), SEARCH_ERROR);
    }
}

TEST_F(Platform, AnExactSearchTakesWildcardsAsCharacters) {
    write_file("B0.TXT", "zero");
    write_file("DIR1", "a file");
    make_dir("DIRA");
    dir_listing found;
    EXPECT_EQ(os.search("B?.TXT", 0, &found), SEARCH_FOUND);
    EXPECT_EQ(os.search("B?.TXT", SEARCH_EXACT, &found), SEARCH_NONE);
    // SEARCH_EXACT switches off the wildcards but still ignores case.
    EXPECT_EQ(os.search("b0.txt", SEARCH_EXACT, &found), SEARCH_FOUND);
    EXPECT_EQ(found.entries[0].size, 4u);
    // As a wildcard "DIR?" would match the directory DIRA.
    EXPECT_EQ(os.search("DIR?", ATTR_DIRECTORY | SEARCH_EXACT, &found), SEARCH_NONE);
}

TEST_F(Platform, FilesOf4GiBOrMoreMakeTheListingFail) {
    write_file("BIG.DAT", "");
    // 2 to the power 32 is the first size that does not fit into 32 bits.
    ASSERT_EQ(truncate("BIG.DAT", 0x100000000LL), 0); // sparse: no disk space is used
    dir_listing found;
    testing::internal::CaptureStderr();
    EXPECT_EQ(os.search("*.*", 0, &found), SEARCH_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BIG.DAT" + cp932("ではファイルが大きすぎます(4GB未満まで)。"));
    // One byte less is the largest size that can be listed.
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
    // The literal is split because the escape would otherwise take the "a" and "f" of "after" as
    // digits. In the result below the lone CR between b and c is dropped, and 0x1A ends the text
    // although bytes follow.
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
    // The first piece holds no line feed, which is how a caller can tell that the line goes on.
    EXPECT_FALSE(os.text_at_end(f));
    ASSERT_EQ(os.text_read_line(f, buf, sizeof buf), READ_LINE);
    // 300 - 255 leaves 45 characters and the line feed.
    EXPECT_EQ(std::string(buf), std::string(45, 'x') + "\n");
    EXPECT_EQ(os.text_read_line(f, buf, sizeof buf), READ_END);
    EXPECT_TRUE(os.text_at_end(f));
    // Rewinding also clears the end state, so that lines can be read again.
    ASSERT_EQ(os.text_rewind(f), 1);
    EXPECT_FALSE(os.text_at_end(f));
    EXPECT_EQ(os.text_read_line(f, buf, sizeof buf), READ_LINE);
    os.text_close(f);
}

TEST_F(Platform, ReadErrorIsToldFromEndOfFile) {
    // A regular file whose first read fails: this process's memory at address 0.
    text_file *f = os.open_text_read("/proc/self/mem");
    ASSERT_NE(f, nullptr);
    char buf[PATH_CAP];
    // Told apart from READ_END, so that a caller does not take a failing disk for a short file.
    EXPECT_EQ(os.text_read_line(f, buf, sizeof buf), READ_FAULT);
    os.text_close(f);
}

TEST_F(Platform, FullDiskIsReportedAtTheLatestAtClose) {
    // A file size limit of one byte stands in for the full disk.
    text_file *f = os.open_text_write("FULL.TXT");
    ASSERT_NE(f, nullptr);
    // The result is not checked: the text may still be in a buffer, and the failure must show at
    // the close at the latest.
    os.text_write(f, "lost\n");
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit tiny = before;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    tiny.rlim_cur = 1;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error instead, which is what the test needs.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    EXPECT_EQ(os.text_close(f), 0);
    // Put back before the signal's disposition, so that no write can meet the small limit with the
    // default action in force.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
}

TEST_F(Platform, UniqueFilesAreNewAndNamedInCapitals) {
    // The buffer goes in with a directory, here the empty one for the current directory, and comes
    // back with 8 characters appended to it.
    char buf[PATH_CAP] = "";
    ASSERT_EQ(os.create_unique_file(buf, sizeof buf), 1);
    EXPECT_EQ(strlen(buf), 8u);
    EXPECT_EQ(strspn(buf, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 8u);
    EXPECT_EQ(read_file(buf), "");
    make_dir("W");
    char in_dir[PATH_CAP] = "W\\";
    ASSERT_EQ(os.create_unique_file(in_dir, sizeof in_dir), 1);
    // The two bytes of "W\" and the 8 new characters.
    EXPECT_EQ(strlen(in_dir), 10u);
    char missing[PATH_CAP] = "NOPE/";
    EXPECT_EQ(os.create_unique_file(missing, sizeof missing), 0);
    // After a failure the buffer is as the caller filled it.
    EXPECT_STREQ(missing, "NOPE/");
}

TEST_F(Platform, UniqueDirectoriesAreNewAndNamedInCapitals) {
    char buf[PATH_CAP] = "W/";
    make_dir("W");
    ASSERT_EQ(os.create_unique_directory(buf, sizeof buf), 1);
    EXPECT_EQ(strlen(buf), 10u);
    // Skips the "W/" that was passed in, since the separator is not in the set.
    EXPECT_EQ(strspn(buf + 2, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 8u);
    EXPECT_EQ(os.kind_of_path(buf), PATH_DIR);
    char missing[PATH_CAP] = "NOPE/";
    EXPECT_EQ(os.create_unique_directory(missing, sizeof missing), 0);
    EXPECT_STREQ(missing, "NOPE/");
}

TEST_F(Platform, LinksGiveAFileANewNameWithoutTouchingIt) {
    make_dir("REL");
    make_dir("LINKS");
    write_file("REL/README.TXT", "content");
    ASSERT_EQ(os.link_file("rel/readme.txt", "LINKS/READ0101.TXT"), 1);
    EXPECT_EQ(read_file("LINKS/READ0101.TXT"), "content");
    char target[PATH_CAP];
    // readlink adds no terminating zero, so one byte is kept free and the zero is set by hand.
    ssize_t n = readlink("LINKS/READ0101.TXT", target, sizeof target - 1);
    ASSERT_GT(n, 0);
    target[n] = 0;
    EXPECT_EQ(target[0], '/'); // valid wherever the link is read from
    // The link made above holds the name, in whatever case it is asked for.
    EXPECT_EQ(os.link_file("REL/README.TXT", "links/read0101.txt"), 0);
    // No link is made to a file that is missing.
    EXPECT_EQ(os.link_file("REL/MISSING.TXT", "LINKS/OTHER.TXT"), 0);
    EXPECT_EQ(snapshot(dir.path + "/REL"),
              (std::map<std::string, std::string>{{"README.TXT", "content"}}));
}

TEST_F(Platform, ModesAreCopied) {
    write_file("FROM", "");
    write_file("TO", "");
    chmod("FROM", 0640);
    ASSERT_EQ(os.copy_mode("FROM", "TO"), 1);
    struct stat st;
    ASSERT_EQ(stat("TO", &st), 0);
    // The mask drops the file type, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(os.copy_mode("MISSING", "TO"), 0);
}

TEST_F(Platform, RenameRefusesAnExistingTargetButNotTheFileItself) {
    write_file("A.TXT", "a");
    write_file("B.TXT", "b");
    // The target exists as "B.TXT", so the rename is refused although the spelling differs.
    EXPECT_EQ(os.rename_file("A.TXT", "b.txt"), 0);
    // Source and target are one file: nothing needs to move, and it counts as success.
    EXPECT_EQ(os.rename_file("A.TXT", "A.TXT"), 1);
    EXPECT_EQ(os.rename_file("A.TXT", "C.TXT"), 1);
    EXPECT_EQ(read_file("C.TXT"), "a");
    EXPECT_EQ(os.rename_file("MISSING", "D.TXT"), 0);
    // The service to use where an existing target is meant to be replaced.
    EXPECT_EQ(os.replace_file("C.TXT", "B.TXT"), 1);
    EXPECT_EQ(read_file("B.TXT"), "a");
}

// The target's spelling is taken as it stands: an entry in other case is not it, but the
// source and the directory are still found in any case.
TEST_F(Platform, ARenameAsSpelledNamesTheTargetExactly) {
    make_dir("DIR");
    write_file("DIR/A.TXT", "a");
    write_file("DIR/b.txt", "b");
    // "B.TXT" is made beside "b.txt", which rename_file would have taken for an existing target.
    EXPECT_EQ(os.rename_as_spelled("dir/a.txt", "dir/B.TXT"), 1);
    EXPECT_EQ(snapshot(dir.path + "/DIR"),
              (std::map<std::string, std::string>{{"B.TXT", "a"}, {"b.txt", "b"}}));
    // The exact spelling is there already, so this is refused like any other rename onto a file.
    EXPECT_EQ(os.rename_as_spelled("DIR/B.TXT", "DIR/b.txt"), 0);
    EXPECT_EQ(os.rename_as_spelled("DIR/MISSING", "DIR/C.TXT"), 0);
    EXPECT_EQ(os.rename_as_spelled("DIR/B.TXT", "NODIR/C.TXT"), 0);
    // The same as before: none of the three failed calls moved a file.
    EXPECT_EQ(snapshot(dir.path + "/DIR"),
              (std::map<std::string, std::string>{{"B.TXT", "a"}, {"b.txt", "b"}}));
}

TEST_F(Platform, AnExchangeSwapsTwoNamesOrChangesNothing) {
    write_file("A.TXT", "a");
    write_file("B.TXT", "b");
    // Afterwards both names are still there, each with the other's content.
    EXPECT_EQ(os.exchange_files("a.txt", "B.TXT"), 1);
    EXPECT_EQ(read_file("A.TXT"), "b");
    EXPECT_EQ(read_file("B.TXT"), "a");
    EXPECT_EQ(os.exchange_files("A.TXT", "MISSING"), 0);
    // The file that does exist must not lose its name when its partner is missing.
    EXPECT_EQ(read_file("A.TXT"), "b");
}

// A file written over keeps what lies past the bytes written, and only a regular file is
// opened: never a link, a directory or a name that is not there.
TEST_F(Platform, AFileIsWrittenOverOnlyAsItself) {
    write_file("F.DAT", "123456");
    raw_file *file = os.rewrite_raw("f.dat");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(os.raw_write(file, "ab", 2), 1);
    EXPECT_EQ(os.raw_close(file), 1);
    // Only the first two of the six bytes changed; opening did not cut the file.
    EXPECT_EQ(read_file("F.DAT"), "ab3456");
    ASSERT_EQ(symlink("F.DAT", "L.DAT"), 0);
    make_dir("D");
    for (const char *path : {"L.DAT", "D", "MISSING"}) {
        EXPECT_EQ(os.rewrite_raw(path), nullptr) << path;
    }
    // The refused open through L.DAT left its target alone.
    EXPECT_EQ(read_file("F.DAT"), "ab3456");
}

TEST_F(Platform, AFileOpenedWithItsEntryIsListedAsAnExactSearchListsIt) {
    write_file("REAL.TXT", "real file");
    ASSERT_EQ(symlink("REAL.TXT", "LINK.TXT"), 0);
    write_file(".HIDDEN", "hidden");
    for (const char *name : {"real.txt", "LINK.TXT"}) {
        SCOPED_TRACE(name);
        dir_listing found;
        // The search result serves as the expected entry, so the two services cannot drift apart
        // in size, time, attributes or name. For a link that includes the size, which has to agree
        // with the search as well.
        ASSERT_EQ(os.search(name, SEARCH_EXACT, &found), SEARCH_FOUND);
        dir_entry entry;
        raw_file *f = os.open_raw_read_entry(name, &entry);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(entry.size, found.entries[0].size);
        EXPECT_EQ(entry.date, found.entries[0].date);
        EXPECT_EQ(entry.time, found.entries[0].time);
        EXPECT_EQ(entry.attr, found.entries[0].attr);
        EXPECT_STREQ(entry.name, found.entries[0].name);
        char buf[9];
        // "real file" has 9 bytes, so one full block is read, through the link too.
        EXPECT_EQ(os.raw_read_block(f, buf, 9), 1);
        os.raw_close(f);
    }
    dir_entry entry;
    // A name that begins with "." is not listed, and so cannot be opened with an entry either,
    // even in its exact spelling.
    EXPECT_EQ(os.open_raw_read_entry(".HIDDEN", &entry), nullptr);
    EXPECT_EQ(os.open_raw_read_entry("NONE.TXT", &entry), nullptr);
}

TEST_F(Platform, DirectoriesAndDeletion) {
    EXPECT_EQ(os.make_directory("WORK"), 1);
    // The name is taken in another case.
    EXPECT_EQ(os.make_directory("work"), 0);
    write_file("WORK/F", "");
    // A directory that still holds a file stays.
    EXPECT_EQ(os.remove_directory("WORK"), 0);
    EXPECT_EQ(os.delete_file("work\\f"), 1);
    // Deleting a file does not remove a directory, even an empty one.
    EXPECT_EQ(os.delete_file("work"), 0);
    EXPECT_EQ(os.remove_directory("work"), 1);
}

// What is at a name that is no regular file. A read that blocked would stop the test at
// the alarm instead of hanging it.
struct special_entry {
    const char *title;
    // A plain function pointer, so the lambdas in the table must capture nothing. They return
    // void, as the ASSERT macros inside them require.
    void (*make)(const char *name);
};

const special_entry SPECIAL_ENTRIES[] = {
    {"FIFO", [](const char *name) { ASSERT_EQ(mkfifo(name, 0644), 0); }},
    {"link to /dev/zero", [](const char *name) { ASSERT_EQ(symlink("/dev/zero", name), 0); }},
    {"directory", [](const char *name) { make_dir(name); }},
    {"dangling link", [](const char *name) { ASSERT_EQ(symlink("NOWHERE", name), 0); }},
};

TEST_F(Platform, SpecialEntriesAreNeitherOpenedNorFiles) {
    alarm(60);
    for (const special_entry &special : SPECIAL_ENTRIES) {
        SCOPED_TRACE(special.title);
        scratch_dir sub;
        // Each entry is made under the same name in a new directory, so one cannot get in the way
        // of the next.
        working_dir_guard there(sub.path);
        special.make("SPECIAL");
        EXPECT_EQ(os.open_raw_read("SPECIAL"), nullptr);
        dir_entry entry;
        EXPECT_EQ(os.open_raw_read_entry("SPECIAL", &entry), nullptr);
        file_info info;
        // The call succeeds for each of these entries, even for a dangling link: 1 means that
        // something is at the name, and is_file tells whether it is a file.
        ASSERT_EQ(os.get_file_info("SPECIAL", &info), 1);
        EXPECT_FALSE(info.is_file);
    }
    write_file("REAL.TXT", "real");
    ASSERT_EQ(symlink("REAL.TXT", "LINK.TXT"), 0);
    raw_file *f = os.open_raw_read("link.txt");
    ASSERT_NE(f, nullptr);
    char buf[4];
    EXPECT_EQ(os.raw_read_block(f, buf, 4), 1);
    os.raw_close(f);
    file_info info;
    ASSERT_EQ(os.get_file_info("LINK.TXT", &info), 1);
    EXPECT_TRUE(info.is_file);
    // Nothing at the name at all is the case that gives 0.
    EXPECT_EQ(os.get_file_info("NONE.TXT", &info), 0);
    // Cancels the alarm, which would otherwise end a later test in this process.
    alarm(0);
}

// A link at the name of a new file, dangling or not, is never written through, also when the
// name is spelled in another case.
TEST_F(Platform, CreationNeverFollowsALink) {
    make_dir("OUT");
    write_file("OUT/MINE.TXT", "mine");
    ASSERT_EQ(symlink("OUT/NEW.TXT", "DANGLING"), 0);
    ASSERT_EQ(symlink("OUT/MINE.TXT", "TO_FILE"), 0);
    // Taken once before the attempts; the target directory must look the same after each of them.
    std::map<std::string, std::string> before = snapshot(dir.path + "/OUT");
    for (const char *name : {"DANGLING", "dangling", "TO_FILE"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(os.create_raw(name), nullptr);
        EXPECT_EQ(os.create_raw_locked(name), nullptr);
        EXPECT_EQ(snapshot(dir.path + "/OUT"), before);
    }
    // A link goes by itself, and never takes its target along.
    EXPECT_EQ(os.delete_file("TO_FILE"), 1);
    EXPECT_EQ(os.delete_file("DANGLING"), 1);
    EXPECT_EQ(snapshot(dir.path),
              (std::map<std::string, std::string>{{"OUT/", ""}, {"OUT/MINE.TXT", "mine"}}));
}

TEST_F(Platform, ALockedFileLeftByAnEndedProcessIsMadeAgain) {
    write_file("T.NEW", "left behind");
    // The file has no holder, so the call gets it at once instead of refusing the name as
    // create_raw would.
    raw_file *f = os.create_raw_locked("t.new");
    ASSERT_NE(f, nullptr);
    // Starts at 1 so that the 0 checked below must come from the call.
    uint64_t size = 1;
    EXPECT_EQ(os.raw_size(f, &size), 1);
    EXPECT_EQ(size, 0u);
    os.raw_close(f);
    // The old text is gone and the entry keeps its spelling, although the name was asked for in
    // lower case.
    EXPECT_EQ(snapshot(dir.path), (std::map<std::string, std::string>{{"T.NEW", ""}}));
}

// A second process waits while the first holds the file, and gets a file of its own once the
// first has renamed its file into place. The second starts before the first takes the file,
// so that it holds no copy of the first one's descriptor.
TEST_F(Platform, LockedFilesAreTakenInTurn) {
    // `go` tells the child that the parent holds the file; `done` carries the child's verdict
    // back.
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        char start;
        // Blocks until the parent holds the file. If no byte comes, the child gives up with status
        // 2.
        if (read(go[0], &start, 1) != 1) {
            _exit(2);
        }
        raw_file *mine = os.create_raw_locked("T.NEW");
        uint64_t size = 1;
        // Had the child been given the parent's file, it would find the 5 bytes of "first" in it.
        // Size 0 shows that it has a file of its own.
        bool fresh = mine != nullptr && os.raw_size(mine, &size) == 1 && size == 0;
        char verdict = fresh ? 'y' : 'n';
        // _exit skips the exit handlers and stream buffers copied from the test program.
        _exit(write(done[1], &verdict, 1) == 1 && fresh ? 0 : 1);
    }
    // With the parent's writing end closed, the child's is the last one. Should the child die
    // early, the poll below reports the hang-up and the check fails instead of passing for a wait.
    close(done[1]);
    raw_file *held = os.create_raw_locked("T.NEW");
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    // Gives the child time to reach the locked file.
    usleep(200 * 1000);
    struct pollfd waiting = {done[0], POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0); // still waiting
    ASSERT_EQ(os.raw_write(held, "first", 5), 1);
    // Renamed while still held. The child is waiting for a file that no longer bears the name
    // T.NEW, and must make a new one when its turn comes.
    ASSERT_EQ(os.replace_file("T.NEW", "P.DAT"), 1);
    // Gives up the lock; until then waitpid below would not return.
    os.raw_close(held);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(done[0]);
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(read_file("P.DAT"), "first");
    // Made by the child, which wrote nothing into it.
    EXPECT_EQ(read_file("T.NEW"), "");
}

TEST_F(Platform, ADirectoryIsLockedByOneHolderAtATime) {
    make_dir("D");
    raw_file *first = nullptr;
    raw_file *second = nullptr;
    ASSERT_EQ(os.lock_directory("d", &first), DIR_LOCK_HELD);
    ASSERT_NE(first, nullptr);
    // "D/" and "d" are one directory, so the second lock finds it busy and leaves the pointer
    // null.
    EXPECT_EQ(os.lock_directory("D/", &second), DIR_LOCK_BUSY);
    EXPECT_EQ(second, nullptr);
    raw_file *current = nullptr;
    // The current directory has a lock of its own, which the one held on D inside it does not
    // block.
    EXPECT_EQ(os.lock_directory("", &current), DIR_LOCK_HELD);
    os.raw_close(current);
    os.raw_close(first);
    // Closing the first holder's file is what frees the directory.
    EXPECT_EQ(os.lock_directory("D", &second), DIR_LOCK_HELD);
    os.raw_close(second);
    EXPECT_EQ(os.lock_directory("NONE", &second), DIR_LOCK_FAILED);
}

TEST_F(Platform, RealPathsEndAtTheFileItself) {
    make_dir("Sub");
    write_file("Sub/File.Txt", "");
    ASSERT_EQ(symlink("Sub/File.Txt", "LINK"), 0);
    ASSERT_EQ(symlink("LINK", "LINK2"), 0);
    ASSERT_EQ(symlink("NOWHERE", "DANGLING"), 0);
    // The absolute path without links, spelled as on disk.
    std::string real_file = std::filesystem::canonical("Sub/File.Txt").string();
    struct path_case {
        const char *path;
        std::string real;
    };
    // A path without a link stays relative and takes the spelling found on disk, with "/" between
    // its parts. One link or a chain of them gives the absolute path of the file. A name that does
    // not exist yet comes back as given.
    const path_case cases[] = {
        {"SUB\\FILE.TXT", "Sub/File.Txt"},
        {"link", real_file},
        {"LINK2", real_file},
        {"SUB/NEW.TXT", "SUB/NEW.TXT"},
    };
    for (const path_case &c : cases) {
        char buf[PATH_CAP];
        ASSERT_EQ(os.real_path(c.path, buf, sizeof buf), 1) << c.path;
        EXPECT_EQ(std::string(buf), c.real) << c.path;
    }
    char buf[PATH_CAP];
    // There is no file at the end of this link, so there is no real path to give.
    EXPECT_EQ(os.real_path("DANGLING", buf, sizeof buf), 0);
    // A buffer too small for the path is a failure and not a path cut short.
    EXPECT_EQ(os.real_path("link", buf, 4), 0);
}

TEST_F(Platform, ProgramsRunWithTheirExitStatus) {
    // Copied into a string, because the pointer from getenv need not survive the setenv below.
    std::string saved_path = getenv("PATH");
    setenv("PATH", "/usr/bin:/bin", 1);
    // exit_with stands beside this test program, so it is found without PATH.
    const char *ok[] = {"EXIT_WITH", "0", nullptr};
    const char *three[] = {"exit_with", "3", nullptr};
    const char *killed[] = {"exit_with", "signal", nullptr};
    const char *missing[] = {"NO_SUCH.exe", nullptr};
    EXPECT_EQ(os.run_program("EXIT_WITH", ok), 0);
    EXPECT_EQ(os.run_program("exit_with", three), 3);
    // A program ended by a signal has a result of its own, apart from the statuses it could return
    // itself.
    EXPECT_EQ(os.run_program("exit_with", killed), PROGRAM_KILLED);
    EXPECT_EQ(os.run_program("NO_SUCH.exe", missing), PROGRAM_NOT_FOUND);
    setenv("PATH", saved_path.c_str(), 1);
}

TEST_F(Platform, ProgramsAreLookedForBesideTheProgramThenOnPathNeverHereAlone) {
    std::string saved_path = getenv("PATH");
    const char *three[] = {"exit_with", "3", nullptr};
    const char *only[] = {"only_here", nullptr};
    // Look-alikes in the current directory.
    write_file("exit_with", "#!/bin/sh\nexit 7\n");
    write_file("only_here", "#!/bin/sh\nexit 7\n");
    chmod("exit_with", 0755);
    chmod("only_here", 0755);
    setenv("PATH", "/usr/bin:/bin", 1);
    // The look-alike would give 7, so 3 shows that the program beside this one was run.
    EXPECT_EQ(os.run_program("exit_with", three), 3);
    EXPECT_EQ(os.run_program("only_here", only), PROGRAM_NOT_FOUND);
    // Where PATH names the current directory, it is searched in its turn.
    setenv("PATH", "/usr/bin:.", 1);
    // PATH now reaches the look-alike, but the place beside the program comes first.
    EXPECT_EQ(os.run_program("exit_with", three), 3);
    EXPECT_EQ(os.run_program("ONLY_HERE", only), 7);
    // The empty entry between the two colons also means the current directory.
    setenv("PATH", "/usr/bin::/bin", 1);
    EXPECT_EQ(os.run_program("only_here", only), 7);
    // A file that cannot be run is passed over; one that the system cannot start is told apart.
    chmod("only_here", 0644);
    // Without its execute bit the file is no candidate, and the search ends without a program.
    EXPECT_EQ(os.run_program("only_here", only), PROGRAM_NOT_FOUND);
    write_file("only_here", "not a program");
    chmod("only_here", 0755);
    // The execute bit makes it a candidate, but its content is nothing that the system can start.
    EXPECT_EQ(os.run_program("only_here", only), PROGRAM_NOT_STARTED);
    setenv("PATH", saved_path.c_str(), 1);
}

namespace {

// Counted in the child process and handed to the test through the exit status.
int interruptions_taken = 0;

void count_interruption() {
    ++interruptions_taken;
}

// Runs in a child process (a death test), so that the handlers stay out of the test program.
[[noreturn]] void exit_with_interruptions_taken(void (*deliver)()) {
    // Caught first, then delivered: the first search takes the interruption, and the second shows
    // that it is not taken again. One signal therefore ends in status 1.
    os.catch_interruptions(count_interruption);
    deliver();
    dir_listing found;
    os.search("*.*", 0, &found);
    os.search("*.*", 0, &found);
    std::exit(interruptions_taken);
}

// exit_with "interrupt" signals its parent and then waits to be stopped; were it not stopped,
// it would end with status 9 after a long wait.
[[noreturn]] void exit_with_program_stopped() {
    os.catch_interruptions(count_interruption);
    const char *waits[] = {"exit_with", "interrupt", nullptr};
    int status = os.run_program("exit_with", waits);
    // Status 9 would mean that the program waited to its end. The count of 1 shows that the
    // interruption was also taken here, after the program was stopped.
    std::exit(status == PROGRAM_KILLED && interruptions_taken == 1 ? 0 : 1);
}

// A program started while the interruptions are caught (and one ignored, as under nohup)
// finds the caught ones at their default and the ignored one ignored, none blocked.
[[noreturn]] void exit_with_child_dispositions() {
    // Must come before catch_interruptions, which leaves an ignored signal ignored.
    signal(SIGHUP, SIG_IGN);
    os.catch_interruptions(count_interruption);
    const char *tells[] = {"exit_with", "dispositions", nullptr};
    // The status is 0 when all is in order. Otherwise it adds 1 for SIGINT, 2 for SIGTERM, 4 for
    // SIGHUP and 8 for a blocked signal.
    std::exit(os.run_program("exit_with", tells));
}

// A piece of work meanwhile that signals this process the first time, then looks for files
// (which takes no interruption inside a piece) and asks for more.
int pieces_done = 0;
// Sums the interruptions seen as taken at the end of each piece; it stays 0 when the search inside
// a piece left the signal waiting.
int taken_inside_pieces = 0;

int piece_interrupted_once(void *) {
    // The count goes up before the signal is raised, so a second piece would make it 2 and raise
    // nothing.
    if (pieces_done++ == 0) {
        raise(SIGTERM);
    }
    dir_listing found;
    os.search("*.*", 0, &found);
    taken_inside_pieces += interruptions_taken;
    // 1 asks for another piece, so the work ends because of the interruption and not by itself.
    return 1;
}

// An interruption during the work stops the program and the work at once, and is taken
// after the program ended.
[[noreturn]] void exit_with_work_interrupted() {
    setenv("PATH", "/usr/bin:/bin", 1);
    os.catch_interruptions(count_interruption);
    const char *sleeps[] = {"sleep", "60", nullptr};
    work_meanwhile work = {piece_interrupted_once, nullptr};
    int status = os.run_program_meanwhile("sleep", sleeps, &work);
    // Status 0 needs all four: the sleep was killed, no second piece was begun, no piece took the
    // signal, and it was taken once in the end.
    std::exit(status == PROGRAM_KILLED && pieces_done == 1 && taken_inside_pieces == 0 &&
                      interruptions_taken == 1
                  ? 0
                  : 1);
}

} // namespace

TEST_F(Platform, AnInterruptionIsTakenOnceAtTheNextService) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // Static, because a lambda passed as a plain function pointer cannot capture the loop's
        // signal.
        static int delivered;
        delivered = signal;
        EXPECT_EXIT(exit_with_interruptions_taken([] { raise(delivered); }),
                    testing::ExitedWithCode(1), "")
            << signal;
    }
    // Ignored from the start (nohup), a signal stays ignored.
    EXPECT_EXIT(exit_with_interruptions_taken([] {
                    // The helper has already caught the signals once. Here SIGHUP is set to
                    // ignored and they are caught again, as if the program had started that way,
                    // so the raised signal must count for nothing.
                    signal(SIGHUP, SIG_IGN);
                    os.catch_interruptions(count_interruption);
                    raise(SIGHUP);
                }),
                testing::ExitedWithCode(0), "");
}

TEST_F(Platform, AnInterruptionStopsTheRunningProgram) {
    EXPECT_EXIT(exit_with_program_stopped(), testing::ExitedWithCode(0), "");
}

TEST_F(Platform, WorkIsDoneWhileAProgramRunsUntilItEndsOrTheProgramDoes) {
    std::string saved_path = getenv("PATH");
    setenv("PATH", "/usr/bin:/bin", 1);
    // Static so that the lambda below can reach it without a capture.
    static int pieces;
    pieces = 0;
    // Work of three pieces, done well before the program's end, which is still waited for.
    work_meanwhile three = {[](void *) { return ++pieces < 3 ? 1 : 0; }, nullptr};
    const char *sleeps[] = {"sleep", "0.2", nullptr};
    EXPECT_EQ(os.run_program_meanwhile("sleep", sleeps, &three), 0);
    // The pieces return 1, 1 and 0, and after the 0 no further one is asked for.
    EXPECT_EQ(pieces, 3);
    // Work without end stops with the program.
    work_meanwhile endless = {[](void *) { return 1; }, nullptr};
    const char *fails[] = {"exit_with", "3", nullptr};
    // The result is the program's own status, although the work never said that it was done.
    EXPECT_EQ(os.run_program_meanwhile("exit_with", fails, &endless), 3);
    // A program that cannot be found or started leaves the work undone.
    pieces = 0;
    const char *missing[] = {"NO_SUCH.exe", nullptr};
    EXPECT_EQ(os.run_program_meanwhile("NO_SUCH.exe", missing, &three), PROGRAM_NOT_FOUND);
    // `pieces` was set back to 0 above, so a single call of the work would show here.
    EXPECT_EQ(pieces, 0);
    setenv("PATH", saved_path.c_str(), 1);
}

TEST_F(Platform, AnInterruptionDuringTheWorkIsTakenAfterTheProgramEnded) {
    EXPECT_EXIT(exit_with_work_interrupted(), testing::ExitedWithCode(0), "");
}

TEST_F(Platform, ProgramsStartWithTheDispositionsTheyWereGiven) {
    EXPECT_EXIT(exit_with_child_dispositions(), testing::ExitedWithCode(0), "");
}

TEST_F(Platform, OwnPathIsTheRealProgram) {
    char buf[PATH_CAP];
    ASSERT_EQ(os.own_path(buf, sizeof buf), 1);
    // Only the file name is looked for, since the directory depends on where the tests were built.
    EXPECT_NE(strstr(buf, "platform_test"), nullptr);
}

TEST_F(Platform, MessagesAreCodePage932UnlessUtf8IsAsked) {
    testing::internal::CaptureStderr();
    os.put_error("が見つかりません。");
    // Captured output goes to a file, so the locale of a terminal plays no part and the default
    // applies.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), cp932("が見つかりません。"));
    setenv("VORSA_CHARSET", "utf-8", 1);
    testing::internal::CaptureStderr();
    // The same call in the same process now gives UTF-8: the variable set in between takes effect
    // without a restart.
    os.put_error("が見つかりません。");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "が見つかりません。");
    unsetenv("VORSA_CHARSET");
}

TEST_F(Platform, RawOutputPassesBytesUnchanged) {
    // Names listed from an archive are code page 932 already; a second encoding would break them.
    const char name[] = "\x95\x5C.TXT\n";
    testing::internal::CaptureStdout();
    // The size leaves out the terminating zero of the literal.
    os.put_output_raw(name, sizeof name - 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(name, sizeof name - 1));
}
