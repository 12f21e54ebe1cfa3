// Paths of files in the work directories, shared by the two builders.
#pragma once

#include <cstring>

// The extension of a removal's backup name when it has no versioned name of its own.
inline constexpr const char *REMOVAL_EXT = ".000";

// A work directory (ending in a separator) followed by a file name; both fit by
// construction (work directories leave room for a name).
inline void work_path(char *out, const char *dir, const char *name) {
    std::strcpy(out, dir);
    std::strcat(out, name);
}
