// Every refusal of VDP.exe: the exact message, the exit status, and the patch and the
// directory left byte for byte as they were.
#include "platform/version.h"
#include "vdp/delta/delta.h"
#include "vdp_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const char *const USAGE =
    "VDP.exe : 差分ファイル(.vdp)の作成と適用\n"
    "<差分ファイル作成>\n"
    " >VDP.exe oldfile newfile vdpfile        変更したファイル\n"
    " >VDP.exe -c newfile vdpfile             追加したファイル\n"
    " >VDP.exe -e backup oldfile vdpfile      削除したファイル\n"
    " >VDP.exe -r oldfile newfile vdpfile     名前を変えたファイル\n"
    " >VDP.exe -n vdpfile                     変更のない更新(項目なし)\n"
    "<差分ファイル利用>\n"
    " >VDP.exe -l [-p] vdpfile                項目の一覧(-p : スクリプト向けのタブ区切り)\n"
    " >VDP.exe -t vdpfile [dir]               検査(dirの元のファイルとも照合)\n"
    " >VDP.exe -a [-b] vdpfile [dir]          dirに適用(-b : 控えを残す)\n";

// A scratch directory with the two work directories, a patch of four entries built from them,
// and D holding the original release.
class VdpRefusal : public ::testing::Test {
  protected:
    scratch_dir scratch;
    std::string good_patch;

    void SetUp() override {
        plant_work_dirs(scratch.path);
        for (const std::vector<std::string> &call : SAMPLE_CALLS) {
            run_result r = vdp(scratch.path, call);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        good_patch = read_file(scratch / "P.VDP");
        plant(scratch / "D", SAMPLE_OLD);
    }

    // Runs VDP.exe and checks that it refused with exactly `message` and changed nothing.
    void expect_refusal(const std::vector<std::string> &args, const std::string &message) {
        tree_state before = tree(scratch.path);
        tree_state dir_before = tree(scratch / "D");
        run_result r = vdp(scratch.path, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, cp932(message));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(tree(scratch.path), before);
        EXPECT_EQ(tree(scratch / "D"), dir_before);
    }
};

std::string with_byte(std::string s, size_t at, char byte) {
    s[at] = byte;
    return s;
}

} // namespace

TEST_F(VdpRefusal, BadArgumentsGiveTheUsageText) {
    struct usage_case {
        std::vector<std::string> args;
        std::string err; // an option that is none of ours is named first
    };
    const usage_case cases[] = {
        {{}, ""},
        {{"-x", "P.VDP"}, "-xは不明なオプションです。\n"},
        {{"-c", "N/NEW.TXT"}, ""},
        {{"-c", "N/NEW.TXT", "P.VDP", "MORE"}, ""},
        {{"-e", "O/GONE.000", "P.VDP"}, ""},
        {{"-r", "O/A.TXT", "P.VDP"}, ""},
        {{"O/READ0012.TXT", "P.VDP"}, ""},
        {{"O/READ0012.TXT", "N/README.TXT", "P.VDP", "MORE"}, ""},
        {{"-l"}, ""},
        {{"-l", "P.VDP", "D"}, ""},
        {{"-l", "-p"}, ""},
        {{"-p", "-l", "P.VDP"}, ""},
        {{"-t", "P.VDP", "D", "MORE"}, ""},
        {{"-a"}, ""},
        {{"-a", "-b"}, ""},
        {{"-b", "-a", "P.VDP"}, ""},
        {{"-a", "-x", "P.VDP"}, "-xは不明なオプションです。\n"},
        {{"-a", "-", "P.VDP"}, "-は不明なオプションです。\n"},
        {{"--apply", "P.VDP"}, "--applyは不明なオプションです。\n"},
        {{"-c", "", "P.VDP"}, ""},
        {{"-c", "-e", "P.VDP"}, ""},
        {{"-c", std::string(300, 'A'), "P.VDP"}, ""},
        {{"-h", "P.VDP"}, ""},
        {{"--version", "P.VDP"}, ""},
    };
    tree_state before = tree(scratch.path);
    for (const usage_case &c : cases) {
        run_result r = vdp(scratch.path, c.args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, cp932(USAGE));
        EXPECT_EQ(r.err, cp932(c.err));
    }
    EXPECT_EQ(tree(scratch.path), before);
    for (const char *help : {"-h", "-?", "-H", "--help"}) {
        run_result r = vdp(scratch.path, {help});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, cp932(USAGE));
        EXPECT_EQ(r.err, "");
    }
    run_result r = vdp(scratch.path, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "VDP.exe (vorsa) " + std::string(VORSA_VERSION) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(VdpRefusal, FailedBuildingCallsLeaveThePatchAsItWas) {
    make_dir(scratch / "N/SUB");
    struct build_case {
        std::vector<std::string> args;
        std::string message;
    };
    const build_case cases[] = {
        {{"O/NONE0012.TXT", "N/README.TXT"}, "O/NONE0012.TXTが見つかりません。\n"},
        {{"O/READ0012.TXT", "N/NONE.TXT"}, "N/NONE.TXTが見つかりません。\n"},
        {{"-c", "N/NONE.TXT"}, "N/NONE.TXTが見つかりません。\n"},
        {{"-e", "O/NONE.000", "O/NONE.DAT"}, "O/NONE.DATが見つかりません。\n"},
        {{"-r", "O/NONE.TXT", "N/B.TXT"}, "O/NONE.TXTが見つかりません。\n"},
        {{"-c", "N/LONGNAME.TEXT"}, "N/LONGNAME.TEXTはDOSのファイル名ではありません。\n"},
        {{"-e", "O/GONE.0000", "O/GONE.DAT"}, "O/GONE.0000はDOSのファイル名ではありません。\n"},
        {{"-r", "O/A.TXT", "N/"}, "N/はDOSのファイル名ではありません。\n"},
        {{"-c", "N/SUB"}, "N/SUBはファイルではありません。\n"},
    };
    // No patch yet, an empty one that its caller made to claim the name, one with entries.
    enum patch_before { NONE, CLAIMED, ENTRIES };
    for (const build_case &c : cases) {
        for (patch_before patch : {NONE, CLAIMED, ENTRIES}) {
            SCOPED_TRACE(testing::PrintToString(c.args) + " " + std::to_string(patch));
            remove((scratch / "P.VDP").c_str());
            if (patch != NONE) {
                write_file(scratch / "P.VDP", patch == ENTRIES ? good_patch : "");
            }
            std::vector<std::string> args = c.args;
            args.push_back("P.VDP");
            expect_refusal(args, c.message);
        }
    }
}

TEST_F(VdpRefusal, AClaimedEmptyPatchGetsItsHeaderWithTheFirstEntry) {
    std::string made = read_file(scratch / "P.VDP");
    write_file(scratch / "P.VDP", "");
    for (const std::vector<std::string> &call :
         std::vector<std::vector<std::string>>{{"O/READ0012.TXT", "N/README.TXT", "P.VDP"},
                                               {"-e", "O/GONE.000", "O/GONE.DAT", "P.VDP"},
                                               {"-c", "N/NEW.TXT", "P.VDP"},
                                               {"-r", "O/A.TXT", "N/B.TXT", "P.VDP"}}) {
        run_result r = vdp(scratch.path, call);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(read_file(scratch / "P.VDP"), made);
}

TEST_F(VdpRefusal, ABrokenPatchIsNotAppendedTo) {
    std::string version_three = good_patch;
    version_three[4] = 3;
    struct patch_case {
        std::string bytes;
        std::string message;
    };
    const patch_case cases[] = {
        {"not a patch at all", "P.VDPはvdpファイルではありません。\n"},
        {"VDP", "P.VDPはvdpファイルではありません。\n"},
        {version_three, "P.VDPは対応していない新しい版のvdpファイルです。\n"},
        {good_patch.substr(0, good_patch.size() - 1), "P.VDPの4番目の項目が途中で切れています。\n"},
        {good_patch + "x", "P.VDPの5番目の項目が途中で切れています。\n"},
    };
    for (const patch_case &c : cases) {
        write_file(scratch / "P.VDP", c.bytes);
        expect_refusal({"-c", "N/NEW.TXT", "P.VDP"}, c.message);
    }
    remove((scratch / "P.VDP").c_str());
    make_dir(scratch / "P.VDP");
    expect_refusal({"-c", "N/NEW.TXT", "P.VDP"}, "P.VDPはファイルではありません。\n");
}

TEST_F(VdpRefusal, ADirectoryThatDoesNotHoldTheOriginalIsLeftAlone) {
    struct dir_case {
        const char *title;
        void (*spoil)(const std::string &dir);
        std::string message;
    };
    const dir_case cases[] = {
        {"changed file", [](const std::string &d) { write_file(d + "/README.TXT", "edited"); },
         "D/README.TXTの内容が元のファイルと一致しません。\n"},
        {"missing file", [](const std::string &d) { remove((d + "/README.TXT").c_str()); },
         "D/README.TXTが見つかりません。\n"},
        {"missing file to remove", [](const std::string &d) { remove((d + "/GONE.DAT").c_str()); },
         "D/GONE.DATが見つかりません。\n"},
        {"addition's name taken", [](const std::string &d) { write_file(d + "/NEW.TXT", "mine"); },
         "D/NEW.TXTが既に存在します。\n"},
        {"rename's new name taken", [](const std::string &d) { write_file(d + "/B.TXT", "mine"); },
         "D/B.TXTが既に存在します。\n"},
        {"directory in a file's place",
         [](const std::string &d) {
             remove((d + "/README.TXT").c_str());
             make_dir(d + "/README.TXT");
         },
         "D/README.TXTはファイルではありません。\n"},
        {"every misfit is named",
         [](const std::string &d) {
             write_file(d + "/README.TXT", "edited");
             remove((d + "/A.TXT").c_str());
         },
         "D/README.TXTの内容が元のファイルと一致しません。\nD/A.TXTが見つかりません。\n"},
    };
    for (const dir_case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string dir = scratch / "D";
        std::filesystem::remove_all(dir);
        plant(dir, SAMPLE_OLD);
        c.spoil(dir);
        expect_refusal({"-t", "P.VDP", "D"}, c.message);
        expect_refusal({"-a", "P.VDP", "D"}, c.message + "Dは変更していません。\n");
    }
}

TEST_F(VdpRefusal, ADamagedOrCutPatchChangesNothing) {
    std::string version_three = good_patch;
    version_three[4] = 3;
    struct patch_case {
        std::string bytes;
        std::string message;
    };
    const patch_case cases[] = {
        {with_byte(good_patch, good_patch.size() - 1, '\x55'),
         "P.VDPの4番目の項目が壊れています。\n"},
        {with_byte(good_patch, 20, '\x7F'), "P.VDPの1番目の項目が壊れています。\n"},
        {good_patch.substr(0, good_patch.size() - 5), "P.VDPの4番目の項目が途中で切れています。\n"},
        {good_patch.substr(0, FILE_HEADER_SIZE + 30), "P.VDPの1番目の項目が途中で切れています。\n"},
        {"hello", "P.VDPはvdpファイルではありません。\n"},
        {version_three, "P.VDPは対応していない新しい版のvdpファイルです。\n"},
    };
    for (const patch_case &c : cases) {
        write_file(scratch / "P.VDP", c.bytes);
        expect_refusal({"-l", "P.VDP"}, c.message);
        expect_refusal({"-t", "P.VDP"}, c.message);
        expect_refusal({"-t", "P.VDP", "D"}, c.message);
        expect_refusal({"-a", "P.VDP", "D"}, c.message + "Dは変更していません。\n");
    }
    // Any byte of the header or of an entry, its fields, names and payload, changed in a low or
    // a high bit: the patch is refused before anything changes, whatever its fields then read.
    for (size_t at = 0; at < good_patch.size(); ++at) {
        for (int bit : {0, 7}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
            std::string damaged = good_patch;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            write_file(scratch / "P.VDP", damaged);
            tree_state dir_before = tree(scratch / "D");
            run_result r = vdp(scratch.path, {"-a", "P.VDP", "D"});
            EXPECT_EQ(r.status, 255);
            EXPECT_TRUE(r.err.ends_with(cp932("Dは変更していません。\n"))) << r.err;
            EXPECT_EQ(tree(scratch / "D"), dir_before);
        }
    }
    expect_refusal({"-a", "NONE.VDP", "D"}, "NONE.VDPが見つかりません。\nDは変更していません。\n");
    expect_refusal({"-l", "NONE.VDP"}, "NONE.VDPが見つかりません。\n");
    write_file(scratch / "P.VDP", good_patch);
    expect_refusal({"-a", "P.VDP", "NODIR"}, "NODIRが見つかりません。\n");
    expect_refusal({"-t", "P.VDP", "O/A.TXT"}, "O/A.TXTが見つかりません。\n");
}

TEST_F(VdpRefusal, ABackupNameInUseIsNotOverwritten) {
    write_file(scratch / "D/READ0012.TXT", "someone's file");
    expect_refusal({"-a", "-b", "P.VDP", "D"},
                   "D/READ0012.TXTが既に存在します。\nDは変更していません。\n");
}

TEST_F(VdpRefusal, NamesThatCouldLeaveTheDirectoryAreRefused) {
    struct name_case {
        std::string name;
        std::string shown;
    };
    const name_case cases[] = {
        {"../EVIL.TXT", "../EVIL.TXT"},
        {"..", ".."},
        {"SUB/A.TXT", "SUB/A.TXT"},
        {"SUB\\A.TXT", "SUB\\A.TXT"},
        {"/ETC", "/ETC"},
        {"C:A.TXT", "C:A.TXT"},
        {"A\x1B[2J.TX", "A?[2J.TX"},
        {"LONGNAME.TEXT", "LONGNAME.TEXT"},
        {"NUL", "NUL"},
        {"", ""},
    };
    // The bad name in each of the name fields: the changed file's, a backup's, a new name.
    for (const name_case &c : cases) {
        crafted_entry change = change_entry(c.name, "README.000", "old", "new");
        crafted_entry backup = change_entry("README.TXT", c.name, "old read me\r\n", "x");
        crafted_entry rename = change_entry("A.TXT", "", "renamed file", "x");
        rename.fields.kind = KIND_RENAME;
        rename.fields.new_name = c.name;
        for (const crafted_entry &entry : {change, backup, rename}) {
            SCOPED_TRACE(c.shown);
            write_file(scratch / "P.VDP", craft_patch({entry}));
            std::string message =
                "P.VDPの1番目の項目のファイル名「" + c.shown + "」は使えません。\n";
            expect_refusal({"-l", "P.VDP"}, message);
            expect_refusal({"-t", "P.VDP", "D"}, message);
            expect_refusal({"-a", "-b", "P.VDP", "D"}, message + "Dは変更していません。\n");
        }
    }
}

TEST_F(VdpRefusal, EntriesThatOverlapAreRefused) {
    const std::string &old_content = SAMPLE_OLD.at("README.TXT").content;
    crafted_entry first = change_entry("README.TXT", "READ0012.TXT", old_content, "one");
    crafted_entry second = change_entry("readme.txt", "READ0013.TXT", old_content, "two");
    write_file(scratch / "P.VDP", craft_patch({first, second}));
    std::string message =
        "P.VDPの2番目の項目のファイル名「readme.txt」は前の項目と重なっています。\n";
    expect_refusal({"-t", "P.VDP"}, message);
    expect_refusal({"-a", "P.VDP", "D"}, message + "Dは変更していません。\n");
}

// Version 1 stores every field for every kind; version 2 leaves out what a kind does not use,
// so fewer combinations can be written at all.
TEST_F(VdpRefusal, FieldsThatDisagreeWithTheirKindAreRefused) {
    const std::string invalid = "P.VDPの1番目の項目の内容が正しくありません。\n";
    crafted_entry entry = change_entry("README.TXT", "READ0012.TXT", "old", "new");
    entry.fields.kind = 9;
    write_file(scratch / "P.VDP", craft_patch({entry}, FORMAT_VERSION_FIRST));
    expect_refusal({"-l", "P.VDP"}, invalid);
    entry.fields.kind = KIND_ADDITION;
    write_file(scratch / "P.VDP", craft_patch({entry}, FORMAT_VERSION_FIRST));
    expect_refusal({"-t", "P.VDP"}, invalid);
    // An addition without a payload, a removal with the read-only flag, an addition with the
    // flag that its backup name is its name.
    crafted_entry addition = change_entry("NEW.TXT", "", "", "added");
    addition.fields.kind = KIND_ADDITION;
    addition.fields.old_size = 0;
    addition.fields.old_hash = content_hash{};
    crafted_entry bare = addition;
    bare.fields.method = METHOD_NONE;
    bare.payload.clear();
    crafted_entry removal = change_entry("GONE.DAT", "GONE.000", "removed file", "");
    removal.fields.kind = KIND_REMOVAL;
    removal.fields.method = METHOD_NONE;
    removal.fields.flags = FLAG_READ_ONLY;
    removal.payload.clear();
    crafted_entry same_backup = addition;
    same_backup.fields.flags = 0x02;
    for (const crafted_entry &e : {bare, removal, same_backup}) {
        write_file(scratch / "P.VDP", craft_patch({e}));
        expect_refusal({"-t", "P.VDP"}, invalid);
        expect_refusal({"-a", "P.VDP", "D"}, invalid + "Dは変更していません。\n");
    }
}

TEST_F(VdpRefusal, APayloadThatDoesNotRebuildTheContentIsRefused) {
    const std::string &old_content = SAMPLE_OLD.at("README.TXT").content;
    crafted_entry entry = change_entry("README.TXT", "READ0012.TXT", old_content, "new");
    entry.payload = change_entry("README.TXT", "READ0012.TXT", old_content, "wen").payload;
    // The payload decodes, to other bytes than the entry's hash stands for (with a check of its
    // own that they pass): whether the method checks its content or leaves that to the entry,
    // nothing is switched in.
    for (uint16_t version : {FORMAT_VERSION_FIRST, FORMAT_VERSION}) {
        crafted_entry other = entry;
        if (version == FORMAT_VERSION_FIRST) {
            std::vector<uint8_t> payload(other.payload.begin(), other.payload.end());
            ASSERT_EQ(delta_checked_form(old_content.size(),
                                         reinterpret_cast<const uint8_t *>("wen"), 3,
                                         &other.fields.method, &payload),
                      1);
            other.payload.assign(payload.begin(), payload.end());
        }
        write_file(scratch / "P.VDP", craft_patch({other}, version));
        std::string wrong = "P.VDPの1番目の項目から正しい内容が得られません。\n";
        expect_refusal({"-t", "P.VDP", "D"}, wrong);
        expect_refusal({"-a", "P.VDP", "D"}, wrong + "Dは変更していません。\n");
    }
    entry.payload = "garbage";
    write_file(scratch / "P.VDP", craft_patch({entry}));
    expect_refusal({"-a", "P.VDP", "D"},
                   "P.VDPの1番目の項目の差分が展開できません。\nDは変更していません。\n");
}

TEST_F(VdpRefusal, TestWithADirectoryNamesEachFileThatDoesNotMatch) {
    write_file(scratch / "D/README.TXT", "edited");
    write_file(scratch / "D/GONE.DAT", "edited too");
    write_file(scratch / "D/NEW.TXT", "mine");
    expect_refusal({"-t", "P.VDP", "D"}, "D/README.TXTの内容が元のファイルと一致しません。\n"
                                         "D/GONE.DATの内容が元のファイルと一致しません。\n"
                                         "D/NEW.TXTが既に存在します。\n");
}

TEST_F(VdpRefusal, ListingShowsEveryEntry) {
    run_result r = vdp(scratch.path, {"-l", "P.VDP"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Payload sizes depend on the delta engine; the rest of each line does not.
    std::vector<std::string> lines;
    std::string line;
    for (char c : r.out) {
        line += c;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], cp932("種類      サイズ(旧)  サイズ(新)        差分  ファイル名\n"));
    EXPECT_EQ(lines[1].substr(0, 32), cp932("変更    ") + "          13          13");
    EXPECT_NE(lines[1].find("  README.TXT" + cp932("  控え:") + "READ0012.TXT\n"),
              std::string::npos);
    EXPECT_EQ(lines[2], cp932("削除    ") + "          12           -           0  GONE.DAT" +
                            cp932("  控え:") + "GONE.000\n");
    EXPECT_EQ(lines[3].substr(0, 32), cp932("追加    ") + "           -          10");
    EXPECT_NE(lines[3].find("  NEW.TXT\n"), std::string::npos);
    EXPECT_NE(lines[4].find("  A.TXT -> B.TXT\n"), std::string::npos);
    EXPECT_EQ(lines[4].substr(0, 32), cp932("名前変更") + "          12          21");
}
