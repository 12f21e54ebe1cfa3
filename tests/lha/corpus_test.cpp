// Every archive of the shared LZH corpus (117 archives from 22 archivers) is extracted by the
// built LHA.exe and must come out as the corpus's EXPECTED.tsv says: exactly the listed files
// with their contents and time stamps, or a refusal that leaves no file of a refused member.
#include "harness.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct expected_file {
    std::string name;
    std::string sha256;
    std::string mtime; // seconds since 1970; empty when not checked
};

// The same `files` list serves both outcomes: after an extraction it gives the names, hashes and
// times to find, after a refusal the names that must be absent.
struct expected_archive {
    std::string path;    // below the corpus folder
    std::string verdict; // "extract", "refuse" or "either"
    std::vector<expected_file> files;
};

std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) {
        fields.push_back(field);
    }
    // getline yields no field for an empty one at the end of the line, so a row holding just a
    // path and a verdict gives two fields. Padding to seven keeps the fixed indexes used by
    // read_expected valid.
    fields.resize(7);
    return fields;
}

// Names in EXPECTED.tsv write bytes that are not printable as \xNN.
std::string unescape(const std::string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must be there, so a `\x4` at the end of the text is copied as it stands.
        // Digits that are not hex make stoi throw.
        if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size()) {
            bytes.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            // With the loop's own step this passes all four characters of the escape.
            i += 3;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

// Rows join the entry before them when the path is the same, so the rows of one archive must be
// adjacent, and the verdict is taken from the first of them. A file that can't be opened gives an
// empty list, which the test takes as a reason to skip.
std::vector<expected_archive> read_expected(const std::string &tsv) {
    std::ifstream in(tsv);
    std::vector<expected_archive> archives;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> f = split_tabs(line);
        if (archives.empty() || archives.back().path != f[0]) {
            archives.push_back({f[0], f[1], {}});
        }
        // A row without a name still makes its archive known, with no files expected from it.
        if (!f[2].empty()) {
            archives.back().files.push_back({unescape(f[2]), f[4], f[5]});
        }
    }
    return archives;
}

// name -> SHA-256 of every file in `dir`, by the system's sha256sum.
std::map<std::string, std::string> hashes(const std::string &dir,
                                          const std::map<std::string, std::string> &files) {
    // The `--` keeps a name that begins with a dash from being taken as an option.
    std::vector<std::string> argv = {"/usr/bin/sha256sum", "--"};
    for (const auto &[name, content] : files) {
        argv.push_back(name);
    }
    std::map<std::string, std::string> result;
    // Without file arguments sha256sum would read its standard input instead.
    if (files.empty()) {
        return result;
    }
    run_result r = run_program_in(dir, argv, {{"PATH", "/usr/bin:/bin"}});
    std::stringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // A line holds 64 hex digits, two separating characters and then the name.
        result[line.substr(66)] = line.substr(0, 64);
    }
    return result;
}

void check_extracted(const expected_archive &a, const std::string &out, const run_result &r) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> got = snapshot(out);
    std::set<std::string> names;
    for (const auto &[name, content] : got) {
        names.insert(name);
    }
    std::set<std::string> wanted;
    for (const expected_file &f : a.files) {
        wanted.insert(f.name);
    }
    // Comparing whole sets catches both missing files and files nobody expected.
    EXPECT_EQ(names, wanted);
    std::map<std::string, std::string> sums = hashes(out, got);
    for (const expected_file &f : a.files) {
        // A missing file has already failed the set comparison; going on would only add a hash and
        // a time failure for it.
        if (got.count(f.name) == 0) {
            continue;
        }
        EXPECT_EQ(sums[f.name], f.sha256) << f.name;
        if (!f.mtime.empty()) {
            EXPECT_EQ(get_mtime(out + "/" + f.name), std::stoll(f.mtime)) << f.name;
        }
    }
}

// Only the listed names are looked for, so other files left in the target directory do not fail
// this check.
void check_refused(const expected_archive &a, const std::string &out, const run_result &r) {
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err, "");
    std::map<std::string, std::string> got = snapshot(out);
    for (const expected_file &f : a.files) {
        EXPECT_EQ(got.count(f.name), 0u) << f.name;
    }
}

TEST(LhaCorpus, EveryArchiveBehavesAsExpected) {
    if (shared_dir().empty()) {
        GTEST_SKIP() << "no ../shared beside the source tree";
    }
    std::string corpus = shared_dir() + "/lzh-corpus";
    std::vector<expected_archive> archives = read_expected(corpus + "/EXPECTED.tsv");
    if (archives.empty()) {
        GTEST_SKIP() << "no " << corpus << "/EXPECTED.tsv";
    }
    // A fixed count catches a manifest that is cut short or whose rows for one path have been
    // separated, which would make extra entries.
    EXPECT_EQ(archives.size(), 117u);
    for (const expected_archive &a : archives) {
        SCOPED_TRACE(a.path);
        // A new directory for each archive keeps the files of one from being counted for the next.
        scratch_dir dir;
        make_dir(dir / "OUT");
        run_result r =
            run_program_in(dir.path, {bin_dir() + "/LHA.exe", "e", corpus + "/" + a.path, "OUT/"},
                           controlled_env(dir.path));
        // Nothing may appear beside the target directory.
        std::map<std::string, std::string> all = snapshot(dir.path);
        for (const auto &[name, content] : all) {
            // rfind from position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(name.rfind("OUT/", 0), 0u) << name;
        }
        // For "either" the exit status chooses, but the chosen outcome is then checked in full:
        // status 0 needs every file right, any other status needs a message and none of the listed
        // files.
        bool extracted = a.verdict == "extract" || (a.verdict == "either" && r.status == 0);
        if (extracted) {
            check_extracted(a, dir / "OUT", r);
        } else {
            check_refused(a, dir / "OUT", r);
        }
    }
}

TEST(LhaCorpus, TheReadOnlyAttributeIsKept) {
    std::string archive = shared_dir() + "/lzh-corpus/lhasa-tests/lh2_222/readonly.lzh";
    // An empty shared_dir() is tested first because the path built from it would then start at the
    // root of the file system.
    if (shared_dir().empty() || access(archive.c_str(), R_OK) != 0) {
        GTEST_SKIP() << "no " << archive;
    }
    scratch_dir dir;
    make_dir(dir / "OUT");
    run_result r = run_program_in(dir.path, {bin_dir() + "/LHA.exe", "e", archive, "OUT/"},
                                  controlled_env(dir.path));
    ASSERT_EQ(r.status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "OUT/readonly.txt").c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others; all three must be clear.
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

} // namespace
