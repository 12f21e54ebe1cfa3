// LHA.exe run as vorsa runs it, in a scratch directory: standard error (code page 932),
// standard output, exit status and every file left behind are compared byte for byte.
#include "harness.h"
#include "lzh_builder.h"
#include "platform/version.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string ARCHIVE = "ARC.LZH";

// A message as LHA.exe writes it: the subject's bytes, then the fixed phrase in code page 932.
std::string msg(const std::string &subject, const std::string &phrase) {
    return subject + cp932(phrase);
}

// These phrases follow the subject directly and end their own line, so a run that reports several
// members is expected as a plain sum of msg() calls.
const std::string TOO_LONG = "ではファイル名として長すぎます。\n";
const std::string UNUSABLE = "はファイル名として使えません。\n";
const std::string TWICE = "は書庫の中で名前が重複しています。\n";
const std::string CRC_MISMATCH = "のCRCが一致しません。\n";
const std::string NOT_FOUND = "が見つかりません。\n";
const std::string TRUNCATED = "は途中で切れています。\n";
const std::string DAMAGED = "は壊れています。\n";
const std::string NOT_LZH = "はLZH書庫ではありません。\n";
const std::string EXISTS = "は既に存在します。\n";
const std::string CANNOT_WRITE = "に書き込めません。\n";

// The name and the method are passed through as bytes; only the fixed text on either side of the
// method is converted.
std::string unknown_method(const std::string &name, const std::string &method) {
    return name + cp932("は未対応の圧縮方式 ") + method + cp932(" で格納されています。\n");
}

// The help goes to standard output even when the command line is wrong and the status is 1. A
// message about an unknown command or option goes to standard error beside it.
std::string usage() {
    return cp932(
        "使い方:\n"
        "  LHA.exe e 書庫 [展開先/]   書庫のファイルをすべて展開先に取り出します\n"
        "  LHA.exe l 書庫            書庫の内容を一覧表示します\n"
        "  LHA.exe t[v] 書庫         書庫のファイルを書き出さずに検査します(v : 名前も表示)\n");
}

// Serves both the ready-made archives and, under src/, the plain files they must extract to.
std::string fixture(const std::string &name) {
    return read_file(source_dir() + "/tests/lha/fixtures/" + name);
}

// Runs LHA.exe inside the scratch directory, so the archive and target names in args are relative
// to it and appear in messages just as given.
run_result run_lha(const scratch_dir &dir, std::vector<std::string> args,
                   std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), bin_dir() + "/LHA.exe");
    std::map<std::string, std::string> full = controlled_env(dir.path);
    for (const auto &[key, value] : env) {
        // Assignment, not insert: a variable of the case replaces the one in the controlled
        // environment, as a test's own TZ must.
        full[key] = value;
    }
    return run_program_in(dir.path, args, full);
}

using files = std::map<std::string, std::string>;

// One command line with everything it may print and leave behind. The last two fields have
// defaults, so most cases can stop after left.
struct cli_case {
    const char *title;
    // No value means that no archive is written at all; an empty string writes an archive of zero
    // bytes. The two lead to different messages.
    std::optional<std::string> archive; // written under the name the arguments give it
    // When archive is set, args[1] must be its name, because the test writes the file under that
    // name.
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // The complete contents, including files from before that should survive: they are not carried
    // over by themselves.
    files left;                                  // what OUT/ holds afterwards
    files before = {};                           // what OUT/ held before
    std::map<std::string, std::string> env = {}; // added to the controlled environment
};

// The other fields keep the builder's defaults. The listing cases show what these come to: method
// -lh0- and the time 2001-02-03 04:05:06.
stored_member member(const std::string &name, const std::string &content) {
    stored_member m;
    m.name = name;
    m.content = content;
    return m;
}

// Takes a copy and returns it, so the change can be made inside a list of members without a named
// variable.
stored_member with_crc_wrong(stored_member m) {
    m.wrong_crc = true;
    return m;
}

// The method is given in full with its dashes, as in -lh9-, and an error message repeats it in
// that form.
stored_member with_method(stored_member m, const std::string &method) {
    m.method = method;
    return m;
}

// The usual extraction. It relies on OUT existing, which the tests see to before the run.
const std::vector<std::string> EXTRACT = {"e", ARCHIVE, "OUT/"};

// The damage cases count from the first member's 34 bytes. The second header takes 24 + 5 = 29
// bytes, so a cut 30 bytes into the second member leaves the whole header and one of the six
// content bytes, while a cut at 10 falls inside the header. In both cases A.TXT is complete and
// must still be extracted. The last byte of the archive is the end mark, and dropping it alone
// does no harm.
std::string two_members() {
    return level_0_archive({member("A.TXT", "first"), member("B.TXT", "second")});
}

// The first member takes its 24 header bytes, its name and its content.
const size_t FIRST_MEMBER_SIZE = 24 + 5 + 5;

std::string with_byte_changed(std::string bytes, size_t at) {
    // XOR with a value other than zero changes the byte whatever it was, and the length stays the
    // same. The position must lie inside the string.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

// Flips a byte in the middle of DATA.BIN's compressed data, the second member of h1_lh5.lzh.
std::string damaged_lh5_data() {
    std::string archive = fixture("h1_lh5.lzh");
    // The cast to an unsigned type matters: a plain char may be negative, and its sign would spoil
    // the sums and shifts below.
    auto byte = [&](size_t at) { return static_cast<uint8_t>(archive[at]); };
    // Reads four bytes, lowest first, as LZH headers store their sizes.
    auto le32 = [&](size_t at) {
        return byte(at) | (byte(at + 1) << 8) | (byte(at + 2) << 16) | (byte(at + 3) << 24);
    };
    // At level 1 the packed size counts the extended headers too.
    size_t second = byte(0) + 2 + le32(7);
    // The same sum skips the second member's base header, and half its packed size leads on into
    // the compressed data. The headers stay intact, so the member is found and decoded, and only
    // its CRC tells that it is bad.
    return with_byte_changed(archive, second + byte(second) + 2 + le32(second + 7) / 2);
}

// The status sorts the cases: 0 for success, 1 for a wrong command line, 2 when an archive, a
// member or a target fails. A refused member doesn't stop the run, so many cases put a good member
// after the bad one and expect it to be extracted. A damaged header does end it, since the next
// member can't be found without it.
std::vector<cli_case> cases() {
    // Some names are picked for their bytes. 0x83 0x41 and 0x83 0x61 differ only as A and a do in
    // ASCII, so folding case byte by byte would make them one name. In 0x95 0x5C the second byte
    // equals a backslash, and splitting off directories byte by byte would cut the character in
    // two. LONGNAME1 has nine characters where eight are allowed. The control byte 0x1B must come
    // out as a question mark, so that a name can't send commands to a terminal.
    return {
        {"a stored member is extracted",
         level_0_archive({member("X.TXT", "hello")}),
         EXTRACT,
         0,
         "",
         "",
         {{"X.TXT", "hello"}}},
        {"the directory part of a name is dropped",
         level_0_archive({member("..\\..\\EVIL.TXT", "e"), member("/ETC/PASSWD", "p")}),
         EXTRACT,
         0,
         "",
         "",
         {{"EVIL.TXT", "e"}, {"PASSWD", "p"}}},
        {"a name longer than 8.3 is refused",
         level_0_archive({member("LONGNAME1.TXT", "x"), member("OK.TXT", "ok")}),
         EXTRACT,
         2,
         "",
         msg("LONGNAME1.TXT", TOO_LONG),
         {{"OK.TXT", "ok"}}},
        {"names DOS cannot use are refused and shown safely",
         level_0_archive({member("A.B.C", "1"), member("A B.TXT", "2"), member("CON:", "3"),
                          member("\x1B[2J.TXT", "4"), member("DIR\\", "5"), member("..", "6"),
                          member("GOOD.TXT", "7")}),
         EXTRACT,
         2,
         "",
         msg("A.B.C", UNUSABLE) + msg("A B.TXT", UNUSABLE) + msg("CON:", UNUSABLE) +
             msg("?[2J.TXT", UNUSABLE) + msg("DIR\\", UNUSABLE) + msg("..", UNUSABLE),
         {{"GOOD.TXT", "7"}}},
        {"a name equal to an earlier one ignoring case is refused",
         level_0_archive({member("A.TXT", "1"), member("SUB\\a.txt", "2")}),
         EXTRACT,
         2,
         "",
         msg("a.txt", TWICE),
         {{"A.TXT", "1"}}},
        {"two characters that differ in their second byte are two names",
         level_0_archive({member("\x83\x41.TXT", "a"), member("\x83\x61.TXT", "d")}),
         EXTRACT,
         0,
         "",
         "",
         {{"\x83\x41.TXT", "a"}, {"\x83\x61.TXT", "d"}}},
        {"a name stored as a link is no DOS name",
         level_0_archive({member("A.TXT|B.TXT", "l"), member("B.TXT", "b")}),
         EXTRACT,
         2,
         "",
         msg("A.TXT|B.TXT", UNUSABLE),
         {{"B.TXT", "b"}}},
        {"a double-byte name keeps its 0x5C byte",
         level_0_archive({member("\x95\x5C.TXT", "k")}),
         EXTRACT,
         0,
         "",
         "",
         {{"\x95\x5C.TXT", "k"}}},
        {"an unknown method is refused",
         level_0_archive({with_method(member("X.TXT", "x"), "-lh9-"), member("Y.TXT", "y")}),
         EXTRACT,
         2,
         "",
         unknown_method("X.TXT", "-lh9-"),
         {{"Y.TXT", "y"}}},
        {"a CRC mismatch leaves no file",
         level_0_archive({with_crc_wrong(member("X.TXT", "hello")), member("Y.TXT", "ok")}),
         EXTRACT,
         2,
         "",
         msg("X.TXT", CRC_MISMATCH),
         {{"Y.TXT", "ok"}}},
        {"damaged compressed data leaves no file of that member",
         damaged_lh5_data(),
         EXTRACT,
         2,
         "",
         msg("DATA.BIN", CRC_MISMATCH),
         {{"TEXT.TXT", fixture("src/TEXT.TXT")},
          {"EMPTY.DAT", ""},
          {"ODD.TXT", fixture("src/ODD.TXT")}}},
        {"an archive cut inside a member's data",
         two_members().substr(0, FIRST_MEMBER_SIZE + 30),
         EXTRACT,
         2,
         "",
         msg(ARCHIVE, TRUNCATED),
         {{"A.TXT", "first"}}},
        {"an archive cut inside a header",
         two_members().substr(0, FIRST_MEMBER_SIZE + 10),
         EXTRACT,
         2,
         "",
         msg(ARCHIVE, TRUNCATED),
         {{"A.TXT", "first"}}},
        {"an archive without its end mark is whole",
         two_members().substr(0, two_members().size() - 1),
         EXTRACT,
         0,
         "",
         "",
         {{"A.TXT", "first"}, {"B.TXT", "second"}}},
        {"bytes after the end mark are not read",
         two_members() + level_0_member(member("C.TXT", "third")),
         EXTRACT,
         0,
         "",
         "",
         {{"A.TXT", "first"}, {"B.TXT", "second"}}},
        {"a damaged header ends the archive with a message",
         with_byte_changed(two_members(), FIRST_MEMBER_SIZE + 1),
         EXTRACT,
         2,
         "",
         msg(ARCHIVE, DAMAGED),
         {{"A.TXT", "first"}}},
        {"a text file is no archive", "just text\n", EXTRACT, 2, "", msg(ARCHIVE, NOT_LZH), {}},
        {"an empty file is no archive",
         "",
         {"e", "EMPTY.LZH", "OUT/"},
         2,
         "",
         msg("EMPTY.LZH", NOT_LZH),
         {}},
        {"a missing archive",
         std::nullopt,
         {"e", "NOPE.LZH", "OUT/"},
         2,
         "",
         msg("NOPE.LZH", NOT_FOUND),
         {}},
        {"a missing target directory",
         level_0_archive({member("X.TXT", "x")}),
         {"e", ARCHIVE, "NOPE/"},
         2,
         "",
         msg("NOPE/", NOT_FOUND),
         {}},
        {"a target that is a file",
         level_0_archive({member("X.TXT", "x")}),
         {"e", ARCHIVE, ARCHIVE},
         2,
         "",
         msg(ARCHIVE, NOT_FOUND),
         {}},
        {"a file that is there is never overwritten, in any case",
         level_0_archive({member("X.TXT", "new"), member("Y.TXT", "y")}),
         EXTRACT,
         2,
         "",
         msg("OUT/X.TXT", EXISTS),
         {{"x.txt", "mine"}, {"Y.TXT", "y"}},
         {{"x.txt", "mine"}}},
        {"the command letter may be upper case",
         level_0_archive({member("X.TXT", "x")}),
         {"E", ARCHIVE, "OUT"},
         0,
         "",
         "",
         {{"X.TXT", "x"}}},
        {"test checks without writing", fixture("h2_lh7.lzh"), {"t", ARCHIVE}, 0, "", "", {}},
        {"test finds a CRC mismatch",
         level_0_archive({with_crc_wrong(member("X.TXT", "x"))}),
         {"t", ARCHIVE},
         2,
         "",
         msg("X.TXT", CRC_MISMATCH),
         {}},
        {"verbose test names each member it found whole",
         fixture("h2_lh7.lzh"),
         {"tv", ARCHIVE},
         0,
         cp932("TEXT.TXTは正常です。\nDATA.BINは正常です。\nEMPTY.DATは正常です。\n"
               "ODD.TXTは正常です。\n"),
         "",
         {}},
        {"verbose test names none that failed",
         level_0_archive({with_crc_wrong(member("X.TXT", "x")), member("SUB/\x1B.TXT", "y")}),
         {"TV", ARCHIVE},
         2,
         cp932("?.TXTは正常です。\n"),
         msg("X.TXT", CRC_MISMATCH),
         {}},
        {"test finds a cut archive",
         two_members().substr(0, FIRST_MEMBER_SIZE + 30),
         {"t", ARCHIVE},
         2,
         "",
         msg(ARCHIVE, TRUNCATED),
         {}},
        {"list shows every member",
         level_0_archive({member("X.TXT", "hello"), member("SUB\\\x1B.TXT", "")}),
         {"l", ARCHIVE},
         0,
         cp932("名前           元サイズ 圧縮サイズ 方式  日付       時刻\n"
               "------------ ---------- ---------- ----- ---------- --------\n") +
             "X.TXT                 5          5 -lh0- 2001-02-03 04:05:06\n"
             "SUB\\?.TXT             0          0 -lh0- 2001-02-03 04:05:06\n" +
             cp932("------------ ---------- ---------- ----- ---------- --------\n") +
             "         2" + cp932("件") + "          5          5\n",
         "",
         {}},
        {"list finds a cut archive",
         two_members().substr(0, FIRST_MEMBER_SIZE + 30),
         {"l", ARCHIVE},
         2,
         cp932("名前           元サイズ 圧縮サイズ 方式  日付       時刻\n"
               "------------ ---------- ---------- ----- ---------- --------\n") +
             "A.TXT                 5          5 -lh0- 2001-02-03 04:05:06\n"
             "B.TXT                 6          6 -lh0- 2001-02-03 04:05:06\n" +
             cp932("------------ ---------- ---------- ----- ---------- --------\n") +
             "         2" + cp932("件") + "         11         11\n",
         msg(ARCHIVE, TRUNCATED),
         {}},
        {"no command", std::nullopt, {}, 1, usage(), "", {}},
        {"an unknown command",
         std::nullopt,
         {"x", ARCHIVE},
         1,
         usage(),
         cp932("xは不明なコマンドです。\n"),
         {}},
        {"an unknown option",
         std::nullopt,
         {"-v", ARCHIVE},
         1,
         usage(),
         cp932("-vは不明なオプションです。\n"),
         {}},
        {"help", std::nullopt, {"-h"}, 0, usage(), "", {}},
        {"help in its long form", std::nullopt, {"--help"}, 0, usage(), "", {}},
        {"help with an operand", std::nullopt, {"-?", ARCHIVE}, 1, usage(), "", {}},
        {"the version",
         std::nullopt,
         {"--version"},
         0,
         "LHA.exe (vorsa) " + std::string(VORSA_VERSION) + "\n",
         "",
         {}},
        {"too few operands", std::nullopt, {"l"}, 1, usage(), "", {}},
        {"too many operands", std::nullopt, {"e", ARCHIVE, "OUT/", "MORE"}, 1, usage(), "", {}},
        {"messages in UTF-8 when asked",
         std::nullopt,
         {"e", "NOPE.LZH", "OUT/"},
         2,
         "",
         "NOPE.LZHが見つかりません。\n",
         {},
         {},
         {{"VORSA_CHARSET", "UTF-8"}}},
    };
}

TEST(LhaCli, EachCaseGivesItsMessagesStatusAndFiles) {
    for (const cli_case &c : cases()) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        // OUT is made for every case, even for commands that write nothing, and so always belongs
        // to the expected files.
        make_dir(dir / "OUT");
        files expected = {{"OUT/", ""}};
        if (c.archive) {
            write_file(dir / c.args[1], *c.archive);
            // The archive must still be there afterwards, byte for byte.
            expected[c.args[1]] = *c.archive;
        }
        // These files are not added to expected here; a case that wants them kept repeats them in
        // left.
        for (const auto &[name, content] : c.before) {
            write_file(dir / ("OUT/" + name), content);
        }
        for (const auto &[name, content] : c.left) {
            expected["OUT/" + name] = content;
        }
        run_result r = run_lha(dir, c.args, c.env);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // The whole scratch directory is compared, not just OUT, so a file written beside the
        // target or a leftover temporary file fails the case.
        EXPECT_EQ(snapshot(dir.path), expected);
    }
}

// What one fixture member must look like after extraction; the content itself comes from the file
// of the same name under src/.
struct source_file {
    const char *name;
    long long mtime;      // as stored at level 2
    // Halving drops an odd second: 2214123631 comes back as 2214123630, while an even time is
    // unchanged.
    long long dos_mtime;  // as stored at levels 0 and 1: seconds halved
    bool compressed_only; // only in the -lh5-/-lh6-/-lh7- archives
};

// The time of ODD.TXT is odd, which shows the rounding, and also lies above 2147483647, so it
// would not fit a signed 32-bit number.
const source_file SOURCES[] = {
    {"TEXT.TXT", 981173106, 981173106, false},
    {"DATA.BIN", 946684798, 946684798, true},
    {"EMPTY.DAT", 315532800, 315532800, false},
    {"ODD.TXT", 2214123631, 2214123630, false},
};

// Three header levels and four methods give twelve archives, h0_lh0.lzh to h2_lh7.lzh, all made
// from the same source files.
TEST(LhaCli, JlhaArchivesOfEveryLevelAndMethodExtractExactly) {
    for (int level = 0; level <= 2; ++level) {
        for (const char *method : {"lh0", "lh5", "lh6", "lh7"}) {
            std::string archive = std::string("h") + char('0' + level) + "_" + method + ".lzh";
            SCOPED_TRACE(archive);
            scratch_dir dir;
            make_dir(dir / "OUT");
            write_file(dir / ARCHIVE, fixture(archive));
            run_result r = run_lha(dir, EXTRACT);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            files expected;
            for (const source_file &s : SOURCES) {
                // The method is made a string so that == compares the text and not two pointers.
                if (s.compressed_only && std::string(method) == "lh0") {
                    continue;
                }
                expected[s.name] = fixture(std::string("src/") + s.name);
                // Level 2 keeps the time to the second; levels 0 and 1 give it back rounded down
                // to an even second.
                EXPECT_EQ(get_mtime(dir / ("OUT/" + std::string(s.name))),
                          level == 2 ? s.mtime : s.dos_mtime)
                    << s.name;
            }
            files got = snapshot(dir / "OUT");
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(LhaCli, DuplicateNamesFromDifferentDirectoriesAreRefused) {
    scratch_dir dir;
    make_dir(dir / "OUT");
    write_file(dir / ARCHIVE, fixture("dup.lzh"));
    run_result r = run_lha(dir, EXTRACT);
    EXPECT_EQ(r.status, 2);
    // The message names the second member without its directory, since it is the bare names that
    // clash once directories are dropped.
    EXPECT_EQ(r.err, msg("a.txt", TWICE));
    // The first member stays as it was extracted. The parentheses are needed because the macro
    // would take the comma between the braces as the end of an argument.
    EXPECT_EQ(snapshot(dir / "OUT"), (files{{"A.TXT", "first\n"}}));
    EXPECT_EQ(get_mtime(dir / "OUT/A.TXT"), 1015218368);
}

TEST(LhaCli, DosTimeIsLocalTimeAndUnixTimeIsNot) {
    // Nine hours east of UTC, with no daylight saving time.
    const std::map<std::string, std::string> tokyo = {{"TZ", "JST-9"}};
    const long long nine_hours = 9 * 3600;
    for (const char *archive : {"h0_lh5.lzh", "h2_lh5.lzh"}) {
        SCOPED_TRACE(archive);
        scratch_dir dir;
        make_dir(dir / "OUT");
        write_file(dir / ARCHIVE, fixture(archive));
        ASSERT_EQ(run_lha(dir, EXTRACT, tokyo).status, 0);
        // The second character of the archive's name is its header level. Level 0 stores a local
        // clock time, which read in Tokyo means a moment nine hours earlier: 981173106 - 32400 =
        // 981140706. Level 2 stores seconds since 1970 in UTC, which no time zone shifts.
        long long shift = archive[1] == '0' ? nine_hours : 0;
        EXPECT_EQ(get_mtime(dir / "OUT/TEXT.TXT"), 981173106 - shift);
    }
}

TEST(LhaCli, ReadOnlyAttributeMakesTheFileReadOnly) {
    scratch_dir dir;
    make_dir(dir / "OUT");
    stored_member read_only = member("RO.TXT", "keep");
    // DOS attribute bits: 0x01 is read-only and 0x20 is archive. Only the first should affect the
    // extracted file.
    read_only.attr = 0x21;
    write_file(dir / ARCHIVE, level_0_archive({read_only, member("RW.TXT", "change")}));
    ASSERT_EQ(run_lha(dir, EXTRACT).status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "OUT/RO.TXT").c_str(), &st), 0);
    // No one may have write permission left, neither owner, group nor others.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((dir / "OUT/RW.TXT").c_str(), &st), 0);
    // Only the owner's bit is checked for the ordinary file, because the umask may take the others
    // away.
    EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST(LhaCli, ALinkInTheTargetIsNotFollowed) {
    // A link to nothing is something at that name as much as a link to a file.
    for (bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        scratch_dir dir;
        make_dir(dir / "OUT");
        if (!dangling) {
            write_file(dir / "OUTSIDE.TXT", "mine");
        }
        // The link's text is resolved from OUT, where the link lies, so it points to OUTSIDE.TXT
        // in the scratch directory.
        ASSERT_EQ(symlink("../OUTSIDE.TXT", (dir / "OUT/X.TXT").c_str()), 0);
        write_file(dir / ARCHIVE, level_0_archive({member("X.TXT", "escaped")}));
        run_result r = run_lha(dir, EXTRACT);
        EXPECT_EQ(r.status, 2);
        // The message is the same as for an ordinary file that is in the way.
        EXPECT_EQ(r.err, msg("OUT/X.TXT", EXISTS));
        if (dangling) {
            // Nothing may have been created through the link.
            EXPECT_NE(access((dir / "OUTSIDE.TXT").c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(read_file(dir / "OUTSIDE.TXT"), "mine");
        }
    }
}

// An archive that is no regular file is refused before it is opened: a FIFO would block, a
// device never end. The run is bounded, so that a hang fails the test instead of stopping it.
TEST(LhaCli, AnArchiveThatIsNoFileIsNeverRead) {
    const std::string NOT_A_FILE = "はファイルではありません。\n";
    struct special_case {
        const char *title;
        // A plain function pointer is enough, as the lambdas below capture nothing. They return
        // void, which the ASSERT macros need.
        void (*make)(const std::string &path);
    };
    // A failed ASSERT in one of these lambdas leaves only the lambda; the loop goes on and the
    // checks after it still run.
    const special_case specials[] = {
        {"FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"link to /dev/zero",
         [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"directory", [](const std::string &p) { make_dir(p); }},
    };
    for (const special_case &special : specials) {
        // All three commands open an archive, so each must refuse the special file.
        for (const char *command : {"e", "l", "t"}) {
            SCOPED_TRACE(std::string(special.title) + ", " + command);
            scratch_dir dir;
            make_dir(dir / "OUT");
            special.make(dir / ARCHIVE);
            // timeout has to be the program that is started, so run_lha, which puts LHA.exe first,
            // can't be used here. After 30 seconds it kills the run, and the status is then no
            // longer the expected 2.
            std::vector<std::string> args{"/usr/bin/timeout",     "-s",    "KILL", "30",
                                          bin_dir() + "/LHA.exe", command, ARCHIVE};
            // Only e takes a target directory.
            if (command[0] == 'e') {
                args.push_back("OUT/");
            }
            run_result r = run_program_in(dir.path, args, controlled_env(dir.path));
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, msg(ARCHIVE, NOT_A_FILE));
            // Only OUT is compared, because the scratch directory itself holds the special file.
            EXPECT_EQ(snapshot(dir / "OUT"), files{});
        }
    }
}

// No OUT is made here: without a third argument the file must land beside the archive, in the
// directory LHA.exe runs in.
TEST(LhaCli, WithoutATargetTheCurrentDirectoryIsUsed) {
    scratch_dir dir;
    write_file(dir / ARCHIVE, level_0_archive({member("X.TXT", "here")}));
    run_result r = run_lha(dir, {"e", ARCHIVE});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "X.TXT"), "here");
}

} // namespace

TEST(LhaCli, ATerminalGetsUtf8AndAPipeCodePage932) {
    // 説明.TXT in code page 932, as a DOS archiver stores it.
    const std::string sjis_name = "\x90\xE0\x96\xBE.TXT";
    // Each case is written once in UTF-8 and checked twice: as it is for the terminal, and
    // converted to code page 932 for the pipes.
    struct terminal_case {
        const char *title;
        std::vector<std::string> args;
        int status;
        std::string out; // UTF-8 as the terminal shows it
        std::string err;
    };
    const std::string version = "LHA.exe (vorsa) " + std::string(VORSA_VERSION) + "\n";
    // The same text as in usage(), before conversion; a change to the help has to be made in both.
    const std::string usage_utf8 =
        "使い方:\n"
        "  LHA.exe e 書庫 [展開先/]   書庫のファイルをすべて展開先に取り出します\n"
        "  LHA.exe l 書庫            書庫の内容を一覧表示します\n"
        "  LHA.exe t[v] 書庫         書庫のファイルを書き出さずに検査します(v : 名前も表示)\n";
    const terminal_case cases[] = {
        {"verbose test", {"tv", ARCHIVE}, 0, "説明.TXTは正常です。\n", ""},
        {"a failing member", {"e", ARCHIVE, "NONE/"}, 2, "", "NONE/が見つかりません。\n"},
        {"help", {"--help"}, 0, usage_utf8, ""},
        {"the version", {"--version"}, 0, version, ""},
        {"an unknown option", {"-z"}, 1, usage_utf8, "-zは不明なオプションです。\n"},
    };
    for (const terminal_case &c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        // The archive is written for every case, though the help and version cases never name it.
        // The member's name is stored in code page 932, so the terminal run must convert it too
        // and not only the fixed text.
        write_file(dir / ARCHIVE, level_0_archive({member(sjis_name, "x")}));
        std::map<std::string, std::string> env = controlled_env(dir.path);
        // A UTF-8 locale for both runs: only the kind of stream may decide the encoding.
        env["LANG"] = "ja_JP.UTF-8";
        std::vector<std::string> argv = {bin_dir() + "/LHA.exe"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        terminal_result shown = run_on_terminal(dir.path, argv, env, {true, true});
        EXPECT_EQ(shown.status, c.status);
        // Both streams share the terminal, so the order counts: for an unknown option the message
        // must appear before the help.
        EXPECT_EQ(shown.terminal, c.err + c.out);
        run_result piped = run_program_in(dir.path, argv, env);
        EXPECT_EQ(piped.status, c.status);
        // For the verbose test the conversion leads back to the bytes 0x90 0xE0 0x96 0xBE that the
        // archive holds, so the pipe gets the name as stored.
        EXPECT_EQ(piped.out, cp932(c.out));
        EXPECT_EQ(piped.err, cp932(c.err));
    }
}
