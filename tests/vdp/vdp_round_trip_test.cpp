// Release pairs built into a patch with the calls vorsa makes, applied to a copy of the
// original release: the copy must become the new release byte for byte, with its time stamps
// and read-only attributes, and a second apply must change nothing.
#include "vdp_support.h"

#include "platform/dos_names.h"

#include <gtest/gtest.h>

namespace {

// Each parameterised test takes one entry of the pairs() table, plants its old and new trees as O
// and N in a scratch directory, and runs the listed calls to grow P.VDP there. It then plants the
// old tree again as D, applies the patch to it and compares what D holds with the new tree. The
// patch has to be complete before D is touched, and the trees are compared with content, time
// stamp and read-only flag together. The tests after those need no table: one applies a patch kept
// as fixed bytes, the other starts from a patch without entries. Both check exact listings and
// messages, so a change of wording or column order fails here.
file_state old_file(const std::string &content) {
    return {content, OLD_TIME, false};
}

file_state new_file(const std::string &content, bool read_only = false) {
    return {content, NEW_TIME, read_only};
}

std::string big_old() {
    return seeded_bytes(3 << 20, 7);
}

std::string big_new() {
    // The edits below assume that the same size and seed give the same bytes on every call,
    // because pairs() also calls big_old() by itself for the old file and for its backup.
    std::string s = big_old();
    // As many bytes go in as come out, so what follows offset 6000 stays at its old offset.
    s.replace(1000, 5000, seeded_bytes(5000, 8));
    // These 28 bytes at offset 2097152 shift all that follows, so the tail matches the old content
    // only at a displaced offset. With the 1000 bytes appended next, the new file has 3145728 + 28
    // + 1000 = 3146756 bytes.
    s.insert(2 << 20, "inserted bytes in the middle");
    return s + seeded_bytes(1000, 9);
}

// An old content larger than what an apply keeps of it at a time, ending in a part block.
std::string scattered_old() {
    return seeded_bytes((3 << 20) + 123, 10);
}

// Pieces of the old content from all over it, out of order and a few bytes apart, the last
// one its very end: short covers that read the old content anywhere, across block edges.
std::string scattered_new() {
    std::string old = scattered_old();
    std::string s;
    uint32_t x = 12345;
    for (int i = 0; i < 600; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the same pieces come out on every
        // run and every call of pairs() yields the same file.
        x = x * 1103515245u + 12345u;
        // Lengths run from 500 to 9499. The shift drops the low bits, which vary least in such a
        // generator. The first x is 3554416254; shifted it is 13884438, which leaves 6438 modulo
        // 9000, so the first piece has 6938 bytes.
        size_t length = 500 + (x >> 8) % 9000;
        // The modulus keeps at + length below the size of the old content, so substr never returns
        // a shortened piece.
        size_t at = (static_cast<size_t>(x) * 2654435761u) % (old.size() - length);
        // The 3 to 7 bytes of filler keep neighbouring pieces from running together into one long
        // match.
        s += old.substr(at, length) + seeded_bytes(3 + i % 5, static_cast<unsigned>(i));
    }
    return s + old.substr(old.size() - 5000);
}

// The calls: "O/" is the original work directory, "N/" the new one. A change call names the
// original file under a versioned name: the test copies it there for the call, as vorsa
// renames it.
struct release_pair {
    // Also becomes the test's name once characters other than letters and digits are replaced, so
    // titles must still differ after that.
    const char *title;
    tree_state old_files;
    tree_state new_files;
    // Arguments without the patch name, which build_patch() appends. A first argument that does
    // not start with '-' marks a change call, and its second argument is then the new file. The
    // order matters, since the calls append to one patch in turn.
    std::vector<std::vector<std::string>> calls;
    // With -b: what the backups hold afterwards, beside the new release.
    tree_state backups;
};

// Builds the whole table afresh on each call. A pair is known by its index alone, so the order has
// to be the same every time.
std::vector<release_pair> pairs() {
    return {
        {"change",
         {{"README.TXT", old_file("old text\r\n")}, {"KEEP.TXT", old_file("same")}},
         {{"README.TXT", new_file("new text, longer\r\n")}, {"KEEP.TXT", old_file("same")}},
         {{"O/READ0012.TXT", "N/README.TXT"}},
         {{"READ0012.TXT", old_file("old text\r\n")}}},
        {"addition",
         {{"KEEP.TXT", old_file("same")}},
         {{"NEW.DAT", new_file("brand new")}, {"KEEP.TXT", old_file("same")}},
         {{"-c", "N/NEW.DAT"}},
         {}},
        {"removal",
         {{"OLD.DAT", old_file("going")}, {"KEEP.TXT", old_file("same")}},
         {{"KEEP.TXT", old_file("same")}},
         {{"-e", "O/OLD.000", "O/OLD.DAT"}},
         {{"OLD.000", old_file("going")}}},
        {"rename with a content change",
         {{"A.TXT", old_file("alpha")}},
         {{"B.TXT", new_file("alpha and beta")}},
         {{"-r", "O/A.TXT", "N/B.TXT"}},
         {{"A.TXT", old_file("alpha")}}},
        {"rename without a content change",
         {{"A.TXT", old_file("alpha")}},
         {{"B.TXT", new_file("alpha")}},
         {{"-r", "O/A.TXT", "N/B.TXT"}},
         {{"A.TXT", old_file("alpha")}}},
        {"empty files",
         {{"E1.TXT", old_file("")}, {"E2.TXT", old_file("was full")}},
         {{"E1.TXT", new_file("now full")}, {"E2.TXT", new_file("")}, {"E3.TXT", new_file("")}},
         {{"O/E10012.TXT", "N/E1.TXT"}, {"O/E20012.TXT", "N/E2.TXT"}, {"-c", "N/E3.TXT"}},
         {{"E10012.TXT", old_file("")}, {"E20012.TXT", old_file("was full")}}},
        {"a file of a few MB",
         {{"BIG.BIN", old_file(big_old())}},
         {{"BIG.BIN", new_file(big_new())}},
         {{"O/BIG0012.BIN", "N/BIG.BIN"}},
         {{"BIG0012.BIN", old_file(big_old())}}},
        {"pieces of a few MB moved about",
         {{"MOVED.BIN", old_file(scattered_old())}},
         {{"MOVED.BIN", new_file(scattered_new())}},
         {{"O/MOVE0012.BIN", "N/MOVED.BIN"}},
         {{"MOVE0012.BIN", old_file(scattered_old())}}},
        {"a change under its own name keeps no backup",
         {{"F0001.DAT", old_file("one")}, {"F0002.DAT", old_file("two")}},
         {{"F0001.DAT", old_file("one")}, {"F0002.DAT", new_file("two, changed")}},
         {{"O/F0002.DAT", "N/F0002.DAT"}},
         {}},
        {"new content equal to the old, new stamp and read-only",
         {{"SAME.DAT", old_file("unchanged bytes")}},
         {{"SAME.DAT", new_file("unchanged bytes", true)}},
         {{"O/SAME0012.DAT", "N/SAME.DAT"}},
         {{"SAME0012.DAT", old_file("unchanged bytes")}}},
        {"renames in directory order around an inserted file",
         {{"A.TXT", old_file("a")}, {"C.TXT", old_file("c")}, {"D.TXT", old_file("d")}},
         {{"A.TXT", old_file("a")},
          {"B.TXT", new_file("b")},
          {"C.TXT", new_file("c")},
          {"D.TXT", new_file("d")}},
         {{"-r", "O/C.TXT", "N/B.TXT"}, {"-r", "O/D.TXT", "N/C.TXT"}, {"-c", "N/D.TXT"}},
         {}},
        {"every kind at once, names in other case",
         {{"readme.txt", old_file("read me")},
          {"GONE.DAT", {"old and read-only", OLD_TIME, true}},
          {"OLDNAME.TXT", old_file("renamed")},
          {"KEEP.TXT", old_file("same")}},
         {{"readme.txt", new_file("read me again")},
          {"ADDED.TXT", new_file("added", true)},
          {"NEWNAME.TXT", new_file("renamed too")},
          {"KEEP.TXT", old_file("same")}},
         {{"O/READ0012.TXT", "N/README.TXT"},
          {"-e", "O/GONE.000", "O/GONE.DAT"},
          {"-r", "O/OLDNAME.TXT", "N/NEWNAME.TXT"},
          {"-c", "N/ADDED.TXT"}},
         {{"READ0012.TXT", old_file("read me")},
          {"GONE.000", {"old and read-only", OLD_TIME, true}},
          {"OLDNAME.TXT", old_file("renamed")}}},
    };
}

std::string name_of(const std::string &path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // returned.
    return path.substr(path.find_last_of('/') + 1);
}

class VdpRoundTrip : public ::testing::TestWithParam<size_t> {
  protected:
    scratch_dir scratch;
    // The element is copied out before the temporary vector goes away, so each test owns its pair.
    release_pair pair = pairs()[GetParam()];

    // Leaves P.VDP in the scratch directory, beside O and N. It has to return void, because the
    // ASSERT macros contain a plain return.
    void build_patch() {
        plant(scratch / "O", pair.old_files);
        plant(scratch / "N", pair.new_files);
        // The new work directory spells names as the archive does; vorsa's calls use capitals.
        for (std::vector<std::string> call : pair.calls) {
            std::string versioned;
            if (call[0][0] != '-') {
                versioned = scratch / call[0];
                // A change keeps the file's name, so the new file's name leads to the old content:
                // for O/READ0012.TXT and N/README.TXT the search is for README.TXT.
                std::string original = name_of(call[1]);
                for (const auto &[name, state] : pair.old_files) {
                    // Compared by key because a call may say README.TXT where the tree holds
                    // readme.txt.
                    if (name_key(name) == name_key(original)) {
                        write_file(versioned, state.content);
                    }
                }
            }
            // The call is the loop's own copy, so pair.calls stays without the patch name.
            call.push_back("P.VDP");
            run_result r = vdp(scratch.path, call);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.err, "");
            if (!versioned.empty()) {
                // Takes the versioned name away again before the next call. Where a file changes
                // under its own name, this is the planted original itself, so no later call of
                // that pair may read it.
                remove(versioned.c_str());
            }
        }
    }

    // New files whose names the patch spells in capitals keep the spelling of the original
    // file they replace; the tests compare names ignoring case.
    static std::map<std::string, file_state> by_key(const tree_state &files) {
        std::map<std::string, file_state> keyed;
        for (const auto &[name, state] : files) {
            // Names that differ only in case share one key and the later one wins, so a pair must
            // not hold two such names in one tree.
            keyed[name_key(name)] = state;
        }
        return keyed;
    }
};

} // namespace

TEST_P(VdpRoundTrip, ApplyGivesTheNewReleaseAndASecondApplyChangesNothing) {
    build_patch();
    plant(scratch / "D", pair.old_files);
    // The trial run comes before the apply, while D still holds the old release; afterwards the
    // answer would be that the patch is already applied.
    run_result test = vdp(scratch.path, {"-t", "P.VDP", "D"});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(test.err, cp932("P.VDPはDに適用できます。\n"));
    run_result r = vdp(scratch.path, {"-a", "P.VDP", "D"});
    ASSERT_EQ(r.status, 0) << r.err;
    // This message is also required of the pair whose content does not change: a new stamp and
    // read-only flag alone count as something to apply.
    EXPECT_EQ(r.err, cp932("P.VDPをDに適用しました。\n"));
    tree_state applied = tree(scratch / "D");
    EXPECT_EQ(by_key(applied), by_key(pair.new_files));
    run_result again = vdp(scratch.path, {"-a", "P.VDP", "D"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, cp932("P.VDPはDに適用済みです。\n"));
    // Compared without by_key(), so the second apply may not even alter the spelling of a name.
    EXPECT_EQ(tree(scratch / "D"), applied);
}

TEST_P(VdpRoundTrip, BackupsKeepTheOldFiles) {
    build_patch();
    plant(scratch / "D", pair.old_files);
    run_result r = vdp(scratch.path, {"-a", "-b", "P.VDP", "D"});
    ASSERT_EQ(r.status, 0) << r.err;
    tree_state expected = pair.new_files;
    // insert() leaves names that are already there alone, so a new file would win over a backup of
    // the same name.
    expected.insert(pair.backups.begin(), pair.backups.end());
    EXPECT_EQ(by_key(tree(scratch / "D")), by_key(expected));
    // The backups of the first apply are still in place. The second one must neither refuse
    // because their names are taken nor add further copies.
    run_result again = vdp(scratch.path, {"-a", "-b", "P.VDP", "D"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(by_key(tree(scratch / "D")), by_key(expected));
}

TEST_P(VdpRoundTrip, ApplyInTheCurrentDirectory) {
    build_patch();
    plant(scratch / "D", pair.old_files);
    // Puts the patch inside the very directory it is applied to; the apply has to leave it out of
    // its work.
    rename((scratch / "P.VDP").c_str(), (scratch / "D/P.VDP").c_str());
    run_result r = vdp(scratch / "D", {"-a", "P.VDP"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With no directory argument the message names the directory as a single dot.
    EXPECT_EQ(r.err, cp932("P.VDPを.に適用しました。\n"));
    tree_state applied = tree(scratch / "D");
    // The patch is no part of the release, so it is taken out before the comparison.
    applied.erase("P.VDP");
    EXPECT_EQ(by_key(applied), by_key(pair.new_files));
}

// The end of the range is exclusive, so the indexes cover the table exactly, and a pair added to
// it runs in each test of the suite without further changes.
INSTANTIATE_TEST_SUITE_P(Pairs, VdpRoundTrip, ::testing::Range<size_t>(0, pairs().size()),
                         [](const ::testing::TestParamInfo<size_t> &param_info) {
                             std::string title = pairs()[param_info.param].title;
                             for (char &c : title) {
                                 // GoogleTest wants names of letters, digits and underscores, so
                                 // "a file of a few MB" becomes a_file_of_a_few_MB. The cast
                                 // matters because isalnum is undefined for negative char values.
                                 c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return title;
                         });

// A patch of format version 1 as the VDP.exe of before made it, with each of the methods of
// then: zstd prefix, covers, LZMA2, stored and none. It still lists, tests and applies, and
// what is appended to it keeps its version and those methods.
namespace {

// Fixed input that must not be regenerated. The helpers below, the texts in the test and the bytes
// seeded_bytes gives for seeds 11 and 12 have to go on matching it; a change to one of them fails
// the test though the program is unchanged.
const char *const FIRST_VERSION_PATCH = "5644501A0100000014FF73B1676B557702010008000CAAB16E57110100"
                                        "001A0100001955C89097B1D18B70DDDCC5D445"
                                        "73085EF7B8D667A1CE854C88C1BBB233746024000000000000004E4F54"
                                        "452E5458544E4F5445303031322E54585428B5"
                                        "2FFD0400BD0000706E65772C206368616E6765640D0A0200908D0085BA"
                                        "800D7AA4744BAF1BC12B73DB7F020200080008"
                                        "AAB16E57B80B0000B80B000096B23AF49E2F58DC4F74E2DB481F84ACC4"
                                        "6536698C3E9649F8E4C7B25D680C261D000000"
                                        "00000000434F44452E42494E434F44452E42494E00010100020001000A"
                                        "000000B817000063EF00DA0BF100F60AB5BD3C"
                                        "CE2DBDFDC3828113A6030300090000AAB16E5700000000400100000000"
                                        "0000000000000000000000000000180A4A9B71"
                                        "88A31EB863BC0A6D0A1FFDB9000000000000005441424C452E42494EE0"
                                        "013F00AD0300006B6436C27691B140D21AE2E1"
                                        "AD677816BBFA262509E386ED71BEA4C2805C8FD453194C8FA8408866D0"
                                        "0A089AA24AE04C683D0937F8B0A721818EBEC0"
                                        "05EA0E2AE53E0626011E3916AB943DC57B4EAF616816683B454E45A5F7"
                                        "AB9F8F1A5349F54241D728277E6BD53ED96893"
                                        "09E2E23220C068DD4CC6ABBD547E48E6DE6EA5BE8BFF7035D704476E38"
                                        "EEAABB60E1B8881F3651215FCD19C50EC4C805"
                                        "31FF7BA69B9CE37FFF6EE09B62FC12AF0069E4874E0FFD417BA8D7C265"
                                        "030400080000AAB16E57000000002800000000"
                                        "0000000000000000000000000000004FBDFD72FC6B5EDC3010BA8A1910"
                                        "9D66280000000000000052414E442E42494EDE"
                                        "39062F676F9A6DA7D1C53684C964B4D9D446774CB958C402CA1CDEB8B5"
                                        "607F55608483B74E912E2D7039EE630B0AF601"
                                        "0000080008000000000C00000000000000199955C3E419B3F93C2E6FC7"
                                        "255552A1000000000000000000000000000000"
                                        "000000000000000000474F4E452E444154474F4E452E303030D7C16E4D"
                                        "CDE168E8040000050500AAB16E570C0000000C"
                                        "0000004099ECE184FE18DCA087D161465FAD894099ECE184FE18DCA087"
                                        "D161465FAD890000000000000000412E545854"
                                        "422E545854";

std::string from_hex(const char *hex) {
    std::string bytes;
    // Looking at p[0] before p[1] keeps the loop within the terminator; an odd last digit would be
    // dropped.
    for (const char *p = hex; p[0] != 0 && p[1] != 0; p += 2) {
        bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    }
    return bytes;
}

std::string note_text(const std::string &ending) {
    std::string line =
        "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.\r\n";
    // The line has 87 bytes, so three make 261, and the ending sets the sizes the listing must
    // show: 273 with "old ending", 282 with "new ending, changed" and 268 with "added", line ends
    // included.
    return line + line + line + ending;
}

std::string code_new() {
    std::string s = seeded_bytes(3000, 11);
    // Hits offsets 100 and 1600 and stops before 3100. XOR with a nonzero value always alters the
    // byte, so exactly two bytes differ and the size stays 3000.
    for (size_t i = 100; i < s.size(); i += 1500) {
        s[i] = static_cast<char>(s[i] ^ 0x11);
    }
    return s;
}

// Records of a 32-bit and two 16-bit numbers, which LZMA2 packs best.
std::string table_bytes() {
    std::string s;
    for (uint32_t i = 0; i < 40; ++i) {
        // Forty records of 4 + 2 + 2 bytes give the 320 bytes listed for TABLE.BIN. For i = 9 the
        // fields are 71271 % 65536 = 5735, 9 and 0.
        uint32_t fields[3] = {i * 7919 % 65536, i, i % 3};
        for (int b = 0; b < 4; ++b) {
            // Low byte first, whatever the machine's own order: 5735 is 0x1667 and is written as
            // 67 16 00 00.
            s += static_cast<char>(fields[0] >> (8 * b));
        }
        for (int f = 1; f < 3; ++f) {
            s += static_cast<char>(fields[f]);
            s += static_cast<char>(fields[f] >> 8);
        }
    }
    return s;
}

} // namespace

TEST(VdpFirstVersion, APatchOfThenListsTestsAndApplies) {
    scratch_dir scratch;
    std::string patch = from_hex(FIRST_VERSION_PATCH);
    write_file(scratch / "P.VDP", patch);
    const tree_state old_release = {{"NOTE.TXT", old_file(note_text("old ending\r\n"))},
                                    {"CODE.BIN", old_file(seeded_bytes(3000, 11))},
                                    {"GONE.DAT", old_file("removed file")},
                                    {"A.TXT", old_file("renamed file")}};
    plant(scratch / "D", old_release);
    run_result listed = vdp(scratch.path, {"-l", "-p", "P.VDP"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Tab-separated columns: kind, old size, new size, size in the patch, method, name, new name
    // of a rename, backup name. A dash stands where an entry has no such value.
    EXPECT_EQ(listed.out, "change\t273\t282\t36\tzstd-prefix\tNOTE.TXT\t-\tNOTE0012.TXT\n"
                          "change\t3000\t3000\t29\tcovers\tCODE.BIN\t-\tCODE.BIN\n"
                          "addition\t-\t320\t185\tlzma2\tTABLE.BIN\t-\t-\n"
                          "addition\t-\t40\t40\tstored\tRAND.BIN\t-\t-\n"
                          "removal\t12\t-\t0\tnone\tGONE.DAT\t-\tGONE.000\n"
                          "rename\t12\t12\t0\tnone\tA.TXT\tB.TXT\t-\n");
    run_result tested = vdp(scratch.path, {"-t", "P.VDP", "D"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_EQ(tested.err, cp932("P.VDPはDに適用できます。\n"));
    run_result applied = vdp(scratch.path, {"-a", "P.VDP", "D"});
    EXPECT_EQ(applied.status, 0) << applied.err;
    tree_state new_release = {{"NOTE.TXT", new_file(note_text("new ending, changed\r\n"))},
                              {"CODE.BIN", new_file(code_new())},
                              {"TABLE.BIN", new_file(table_bytes())},
                              {"RAND.BIN", new_file(seeded_bytes(40, 12))},
                              {"B.TXT", new_file("renamed file")}};
    // Names are compared as spelled here, and the whole tree is: GONE.DAT and A.TXT must have
    // gone, and without -b no backup may appear.
    EXPECT_EQ(tree(scratch / "D"), new_release);
    // An entry appended to it is one of version 1, with a method of then.
    plant(scratch / "N", {{"NEW.TXT", new_file(note_text("added\r\n"))}});
    run_result added = vdp(scratch.path, {"-c", "N/NEW.TXT", "P.VDP"});
    EXPECT_EQ(added.status, 0) << added.err;
    std::string grown = read_file(scratch / "P.VDP");
    // The bytes already in the patch, its header among them, must come through the append
    // untouched.
    EXPECT_EQ(grown.substr(0, patch.size()), patch);
    listed = vdp(scratch.path, {"-l", "-p", "P.VDP"});
    // 268 is the size of the added note, 3 * 87 + 7. The packed size after it is left open.
    EXPECT_NE(listed.out.find("addition\t-\t268\t"), std::string::npos) << listed.out;
    // No method with this in its name may turn up in a patch of version 1.
    EXPECT_EQ(listed.out.find("-bare"), std::string::npos) << listed.out;
    // D already holds the new release, so the grown patch needs a fresh copy of the old one to
    // show that old and appended entries apply together.
    plant(scratch / "D2", old_release);
    EXPECT_EQ(vdp(scratch.path, {"-a", "P.VDP", "D2"}).status, 0);
    new_release["NEW.TXT"] = new_file(note_text("added\r\n"));
    EXPECT_EQ(tree(scratch / "D2"), new_release);
}

TEST(VdpEmptyPatch, HoldsNoEntryAndAppliesAsNoChange) {
    scratch_dir scratch;
    plant(scratch / "D", {{"A.TXT", old_file("a")}});
    run_result made = vdp(scratch.path, {"-n", "P.VDP"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    // The length is given because the header ends in zero bytes; without it the string would stop
    // after the fifth byte.
    EXPECT_EQ(read_file(scratch / "P.VDP"), std::string("VDP\x1A\x02\x00\x00\x00", 8));
    run_result listed = vdp(scratch.path, {"-l", "P.VDP"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, cp932("種類      サイズ(旧)  サイズ(新)        差分  ファイル名\n"));
    // With no entry there is nothing left to change, so the trial and the apply both report the
    // patch as already applied and succeed.
    for (const char *command : {"-t", "-a"}) {
        run_result r = vdp(scratch.path, {command, "P.VDP", "D"});
        EXPECT_EQ(r.status, 0) << command << r.err;
        EXPECT_EQ(r.err, cp932("P.VDPはDに適用済みです。\n")) << command;
    }
    EXPECT_EQ(tree(scratch / "D"), (tree_state{{"A.TXT", old_file("a")}}));
    // An existing patch is never made anew; the empty one takes entries like any other.
    run_result again = vdp(scratch.path, {"-n", "P.VDP"});
    EXPECT_EQ(again.status, 255);
    EXPECT_EQ(again.err, cp932("P.VDPが既に存在します。\n"));
    // The refused call must leave the patch at its 8 header bytes.
    EXPECT_EQ(read_file(scratch / "P.VDP").size(), 8u);
    plant(scratch / "N", {{"B.TXT", new_file("b")}});
    EXPECT_EQ(vdp(scratch.path, {"-c", "N/B.TXT", "P.VDP"}).status, 0);
    // The same patch that counted as applied to D a moment ago now has an entry to bring in, so
    // the answer must follow from its current entries.
    EXPECT_EQ(vdp(scratch.path, {"-a", "P.VDP", "D"}).status, 0);
    EXPECT_EQ(tree(scratch / "D"),
              (tree_state{{"A.TXT", old_file("a")}, {"B.TXT", new_file("b")}}));
}
