// DOS path helpers: splitting a path into drive, directory, name and extension and joining
// it again, and the small helpers that derive, test, open and create files. Paths are changed
// in place in the caller's buffer (PATH_CAP bytes unless said otherwise).
#pragma once

#include "platform/dos_names.h"
#include "platform/platform.h"

#include <cstddef>

// Longest kept parts, without the terminating zero.
inline constexpr size_t DRIVE_MAX = 2;
inline constexpr size_t DIR_MAX = PATH_CAP - 1;
inline constexpr size_t BASE_MAX = DOS_BASE_MAX;
inline constexpr size_t EXT_MAX = DOS_EXTENSION_MAX + 1; // with its dot

struct path_parts {
    char drive[DRIVE_MAX + 1];
    char dir[DIR_MAX + 1];
    char name[BASE_MAX + 1];
    char ext[EXT_MAX + 1];
};

void split_path(const char *path, path_parts *parts);
// Joins the parts into `out` (PATH_CAP bytes); 0 when the result would not fit.
int merge_path(char *out, const char *drive, const char *dir, const char *name, const char *ext);

// 1 when the name is taken by anything but a directory: a file, a device or FIFO, or a
// symbolic link to nothing.
int file_exists(const char *path);
int is_directory(const char *path);
// The position just after the last separator or ":".
size_t name_part(const char *path);
// These give 0 and leave the path unchanged when the result would not fit.
int replace_name(char *path, const char *name);
int strip_to_name(char *path, size_t cap);
int replace_ext(char *path, size_t cap, const char *ext);
int default_ext(char *path, const char *ext);
int has_ext(const char *path);
int add_backslash(char *path);
void strip_backslash(char *path);

// A text file to read; on failure the path is reported missing, or not a file when it names
// a directory, a device or a FIFO.
text_file *open_text_for_reading(const char *path);
// A new text file; never one that exists, nor through a link. On failure the path is reported
// as existing or as one that cannot be created.
text_file *create_text_file(const char *path);
