// What applying a patch to a directory means, name by name. The patch maps the original
// release to the new one: every entry that reads an old content expects it under its name in
// the original release, every entry that writes a new content puts it under its target name
// in the new release, and a name that only loses its file ends up absent. A name of the
// directory may hold its original state or its new state (then it is done), nothing else.
#pragma once

#include "vdp/format.h"
#include "vdp/patch_file.h"

#include <map>
#include <string>
#include <vector>

// Where a name ends up.
enum name_fate : uint8_t {
    FATE_ABSENT,  // its file goes
    FATE_CONTENT, // it holds a new content
    FATE_KEPT,    // a renamed file kept under its old name as its backup
};

// What the directory holds under a name now.
enum name_now : uint8_t { NOW_ABSENT, NOW_FILE, NOW_OTHER };

// What the apply does with a name.
enum name_action : uint8_t {
    ACTION_NONE,   // done already
    ACTION_WRITE,  // gets its new content (and stamp and attribute) from a temporary file
    ACTION_REMOVE, // its file goes (to the trash, or to its backup name)
};

struct name_plan {
    std::string spelling; // as the patch spells it
    // The original release.
    bool had_old;
    size_t reader; // the entry that reads its old content
    uint32_t old_size;
    content_hash old_hash;
    // The new release.
    name_fate fate;
    size_t writer;      // the entry that writes its new content
    std::string backup; // the name its old file moves to; empty: no backup
    // The directory now.
    name_now now;
    std::string real_name; // the file's own spelling in the directory
    uint32_t size;
    content_hash hash;
    uint16_t date;
    uint16_t time;
    bool read_only;
    bool matches_old;
    bool matches_new;
    // The decision.
    name_action action;
    bool write_from_itself; // only its stamp or attribute differ: its own content is copied
};

struct apply_plan {
    std::vector<name_plan> names;
    // Index of a name in `names` by its key (name_key).
    std::map<std::string, size_t> index;
};

// A file of the directory: DIR joined with NAME ("" is the current directory).
std::string path_in(const std::string &dir, const std::string &name);

// Gathers the names of the entries and checks that no two entries read, or write, the same
// name. 1 when they fit together; otherwise 0 after a message per overlap.
int collect_names(const char *patch, const std::vector<patch_entry> &entries, apply_plan *plan);

// Looks at every name in DIR and decides what the apply does with it (with `keep_backups`,
// old files move to their backup names). 1 when DIR holds for every name its original or its
// new state; otherwise 0 after a message naming each file that does not fit.
int decide_plan(const std::vector<patch_entry> &entries, const std::string &dir, bool keep_backups,
                apply_plan *plan);

// The name an entry's source content is read from, or nullptr (an addition).
const name_plan *source_of(const apply_plan &plan, const vdp_entry &writer);

// 1 when nothing is left to do.
bool plan_is_done(const apply_plan &plan);
