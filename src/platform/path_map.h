// How a DOS path finds its file on Linux: separators, drive letters, and names matched
// ignoring ASCII case. Internal to the platform layer.
#pragma once

#include <string>
#include <sys/stat.h>
#include <unordered_set>

// The native path of an existing file or directory: the exact spelling when it exists, else
// each component matched ignoring ASCII case.
bool resolve_existing(const char *dos_path, std::string *native);

// What stat_existing found.
enum stat_outcome {
    STAT_NOTHING,  // nothing has that name
    STAT_DANGLING, // `native` names something that stat cannot follow: a link to nothing
    STAT_DONE,     // `native` found and `st` filled in
};

// resolve_existing with stat of what it finds (a final link followed); a path spelled as the
// file system has it costs one call.
stat_outcome stat_existing(const char *dos_path, std::string *native, struct stat *st);

// resolve_existing with lstat of what it finds (a final link not followed).
bool lstat_existing(const char *dos_path, std::string *native, struct stat *st);

// The native path under which a new file is made: the existing directory, and the final name
// as spelled unless an entry that matches it ignoring case exists already.
bool resolve_for_create(const char *dos_path, std::string *native);

// The same with the final name always as spelled: for a name whose spelling the caller has
// looked up itself, so that the directory is not listed for it.
bool resolve_as_spelled(const char *dos_path, std::string *native);

// The entry of a native directory whose name matches `name` ignoring case.
bool find_in_directory(const std::string &native_dir, const char *name, std::string *found);

// The name key of every entry of a native directory; none when it cannot be listed, as
// `find_in_directory` then finds nothing.
std::unordered_set<std::string> entry_keys(const std::string &native_dir);
