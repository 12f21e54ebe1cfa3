// Paths of files in the work directories, shared by the two builders.
#pragma once

#include "archive/file_table.h"
#include "archive/versions.h"

#include <cstring>

// The extension of a removal's backup name when it has no versioned name of its own.
inline constexpr const char *REMOVAL_EXT = ".000";

// A work directory (ending in a separator) followed by a file name; both fit by
// construction (work directories leave room for a name).
inline void work_path(char *out, const char *dir, const char *name) {
    std::strcpy(out, dir);
    std::strcat(out, name);
}

// The original file of a files-section row under its versioned name: the pattern with the
// original's version put in (as formed when that fails), or the member itself for a row
// versioned as itself.
inline void versioned_path(char *out, int row) {
    const file_slot &pattern = file_table[row][COL_PATTERN];
    if (pattern.own_name) {
        work_path(out, org_arc.work_dir, file_table[row][COL_MEMBER].name);
        return;
    }
    work_path(out, org_arc.work_dir, pattern.name);
    insert_version(out, org_arc.version);
}
