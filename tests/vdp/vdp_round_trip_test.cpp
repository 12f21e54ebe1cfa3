// Release pairs built into a patch with the calls vorsa makes, applied to a copy of the
// original release: the copy must become the new release byte for byte, with its time stamps
// and read-only attributes, and a second apply must change nothing.
#include "vdp_support.h"

#include "platform/dos_names.h"

#include <gtest/gtest.h>

namespace {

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
    std::string s = big_old();
    s.replace(1000, 5000, seeded_bytes(5000, 8));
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
        x = x * 1103515245u + 12345u;
        size_t length = 500 + (x >> 8) % 9000;
        size_t at = (static_cast<size_t>(x) * 2654435761u) % (old.size() - length);
        s += old.substr(at, length) + seeded_bytes(3 + i % 5, static_cast<unsigned>(i));
    }
    return s + old.substr(old.size() - 5000);
}

// The calls: "O/" is the original work directory, "N/" the new one. A change call names the
// original file under a versioned name: the test copies it there for the call, as vorsa
// renames it.
struct release_pair {
    const char *title;
    tree_state old_files;
    tree_state new_files;
    std::vector<std::vector<std::string>> calls;
    // With -b: what the backups hold afterwards, beside the new release.
    tree_state backups;
};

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
    return path.substr(path.find_last_of('/') + 1);
}

class VdpRoundTrip : public ::testing::TestWithParam<size_t> {
  protected:
    scratch_dir scratch;
    release_pair pair = pairs()[GetParam()];

    void build_patch() {
        plant(scratch / "O", pair.old_files);
        plant(scratch / "N", pair.new_files);
        // The new work directory spells names as the archive does; vorsa's calls use capitals.
        for (std::vector<std::string> call : pair.calls) {
            std::string versioned;
            if (call[0][0] != '-') {
                versioned = scratch / call[0];
                std::string original = name_of(call[1]);
                for (const auto &[name, state] : pair.old_files) {
                    if (name_key(name) == name_key(original)) {
                        write_file(versioned, state.content);
                    }
                }
            }
            call.push_back("P.VDP");
            run_result r = vdp(scratch.path, call);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.err, "");
            if (!versioned.empty()) {
                remove(versioned.c_str());
            }
        }
    }

    // New files whose names the patch spells in capitals keep the spelling of the original
    // file they replace; the tests compare names ignoring case.
    static std::map<std::string, file_state> by_key(const tree_state &files) {
        std::map<std::string, file_state> keyed;
        for (const auto &[name, state] : files) {
            keyed[name_key(name)] = state;
        }
        return keyed;
    }
};

} // namespace

TEST_P(VdpRoundTrip, ApplyGivesTheNewReleaseAndASecondApplyChangesNothing) {
    build_patch();
    plant(scratch / "D", pair.old_files);
    run_result test = vdp(scratch.path, {"-t", "P.VDP", "D"});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(test.err, cp932("P.VDPはDに適用できます。\n"));
    run_result r = vdp(scratch.path, {"-a", "P.VDP", "D"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, cp932("P.VDPをDに適用しました。\n"));
    tree_state applied = tree(scratch / "D");
    EXPECT_EQ(by_key(applied), by_key(pair.new_files));
    run_result again = vdp(scratch.path, {"-a", "P.VDP", "D"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, cp932("P.VDPはDに適用済みです。\n"));
    EXPECT_EQ(tree(scratch / "D"), applied);
}

TEST_P(VdpRoundTrip, BackupsKeepTheOldFiles) {
    build_patch();
    plant(scratch / "D", pair.old_files);
    run_result r = vdp(scratch.path, {"-a", "-b", "P.VDP", "D"});
    ASSERT_EQ(r.status, 0) << r.err;
    tree_state expected = pair.new_files;
    expected.insert(pair.backups.begin(), pair.backups.end());
    EXPECT_EQ(by_key(tree(scratch / "D")), by_key(expected));
    run_result again = vdp(scratch.path, {"-a", "-b", "P.VDP", "D"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(by_key(tree(scratch / "D")), by_key(expected));
}

TEST_P(VdpRoundTrip, ApplyInTheCurrentDirectory) {
    build_patch();
    plant(scratch / "D", pair.old_files);
    rename((scratch / "P.VDP").c_str(), (scratch / "D/P.VDP").c_str());
    run_result r = vdp(scratch / "D", {"-a", "P.VDP"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, cp932("P.VDPを.に適用しました。\n"));
    tree_state applied = tree(scratch / "D");
    applied.erase("P.VDP");
    EXPECT_EQ(by_key(applied), by_key(pair.new_files));
}

INSTANTIATE_TEST_SUITE_P(Pairs, VdpRoundTrip, ::testing::Range<size_t>(0, pairs().size()),
                         [](const ::testing::TestParamInfo<size_t> &param_info) {
                             std::string title = pairs()[param_info.param].title;
                             for (char &c : title) {
                                 c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return title;
                         });

TEST(VdpEmptyPatch, HoldsNoEntryAndAppliesAsNoChange) {
    scratch_dir scratch;
    plant(scratch / "D", {{"A.TXT", old_file("a")}});
    run_result made = vdp(scratch.path, {"-n", "P.VDP"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(read_file(scratch / "P.VDP"), std::string("VDP\x1A\x02\x00\x00\x00", 8));
    run_result listed = vdp(scratch.path, {"-l", "P.VDP"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, cp932("種類      サイズ(旧)  サイズ(新)        差分  ファイル名\n"));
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
    EXPECT_EQ(read_file(scratch / "P.VDP").size(), 8u);
    plant(scratch / "N", {{"B.TXT", new_file("b")}});
    EXPECT_EQ(vdp(scratch.path, {"-c", "N/B.TXT", "P.VDP"}).status, 0);
    EXPECT_EQ(vdp(scratch.path, {"-a", "P.VDP", "D"}).status, 0);
    EXPECT_EQ(tree(scratch / "D"),
              (tree_state{{"A.TXT", old_file("a")}, {"B.TXT", new_file("b")}}));
}
