// Shared pieces of the VDP.exe tests: release trees with time stamps and attributes, runs of
// the built VDP.exe, and patches written field by field.
#pragma once

#include "harness.h"
#include "vdp/format.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A file of a release as the tests compare it: content, time stamp, read-only attribute.
struct file_state {
    std::string content;
    long long mtime;
    bool read_only;
    bool operator==(const file_state &) const = default;
};
using tree_state = std::map<std::string, file_state>;

// Every file of `dir` (hidden ones too); a directory as "NAME/", a symbolic link as "NAME@"
// holding its target, anything else that is no regular file as "NAME|" (never read).
tree_state tree(const std::string &dir);
// Writes the files into `dir` (made when missing).
void plant(const std::string &dir, const tree_state &files);

// The time stamps of the two releases of the tests (even: DOS keeps seconds halved).
inline constexpr long long OLD_TIME = 1600000000;
inline constexpr long long NEW_TIME = 1700000000;

// A small release pair with every kind of entry between them, and the calls that make the
// patch P.VDP from its work directories O/ (README.TXT under its versioned name READ0012.TXT)
// and N/.
extern const tree_state SAMPLE_OLD;
extern const tree_state SAMPLE_NEW;
extern const std::vector<std::vector<std::string>> SAMPLE_CALLS;
// Plants O/ and N/ in `dir` for the calls.
void plant_work_dirs(const std::string &dir);

// Runs build/bin/VDP.exe in `dir` with the controlled environment.
run_result vdp(const std::string &dir, const std::vector<std::string> &args);

// A patch file of the format version made of the given entries (payloads given with them).
struct crafted_entry {
    vdp_entry fields;
    std::string payload;
};
std::string craft_patch(const std::vector<crafted_entry> &entries,
                        uint16_t version = FORMAT_VERSION);
// An entry that changes `name` from `old_content` to `new_content`, payload made by the engine.
crafted_entry change_entry(const std::string &name, const std::string &backup,
                           const std::string &old_content, const std::string &new_content);

// Deterministic bytes from a seed.
std::string seeded_bytes(size_t size, unsigned seed);
