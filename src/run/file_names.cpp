/*
 * Takes DOS paths apart, joins them again, edits them in place, and asks the platform layer about
 * files or opens them. split_path copies a path into bounded parts and merge_path joins parts;
 * strip_to_name and replace_ext send a path through both, while the other editing helpers work
 * directly in the caller's buffer. An edit that could outgrow the buffer measures its result
 * before writing. The two opening functions print their own message on failure, so a nullptr from
 * them is already reported.
 */
#include "run/file_names.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "run/messages.h"

#include <algorithm>
#include <cstring>

namespace {

// Cuts silently at `max`; `dst` needs `max` + 1 bytes for the closing zero.
void copy_cut(char *dst, const char *src, size_t length, size_t max) {
    size_t n = length < max ? length : max;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool is_dot_or_dot_dot(const char *text, size_t length) {
    return (length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.');
}

// Strictly less, because the terminating zero takes a byte: with a cap of 256, 255 bytes fit and
// 256 do not.
bool fits(size_t length, size_t cap) {
    return length < cap;
}

} // namespace

// Leading spaces are dropped and overlong parts are cut without notice, so joining the parts need
// not give the same path back.
void split_path(const char *path, path_parts *parts) {
    while (*path == ' ') {
        ++path;
    }
    size_t length = std::strlen(path);
    if (length > DIR_MAX) {
        length = DIR_MAX;
    }
    size_t dir_start = (length >= 2 && path[1] == ':') ? 2 : 0;
    // A separator before the drive colon, as in \:X, belongs to the drive.
    size_t final_start = std::max(after_last_separator({path, length}), dir_start);
    copy_cut(parts->drive, path, dir_start, DRIVE_MAX);
    const char *final_part = path + final_start;
    size_t final_length = length - final_start;
    // A final . or .. names a directory, so it stays in `dir`: A:\X\.. gives drive A:, dir \X\..
    // and an empty name.
    if (is_dot_or_dot_dot(final_part, final_length)) {
        copy_cut(parts->dir, path + dir_start, length - dir_start, DIR_MAX);
        parts->name[0] = 0;
        parts->ext[0] = 0;
        return;
    }
    copy_cut(parts->dir, path + dir_start, final_start - dir_start, DIR_MAX);
    // Stays at the end when there is no dot, which leaves `ext` empty. The last dot wins: A.B.C
    // gives name A.B and ext .C.
    size_t dot = final_length;
    for (size_t i = 0; i < final_length; ++i) {
        if (final_part[i] == '.') {
            dot = i;
        }
    }
    copy_cut(parts->name, final_part, dot, BASE_MAX);
    copy_cut(parts->ext, final_part + dot, final_length - dot, EXT_MAX);
}

int merge_path(char *out, const char *drive, const char *dir, const char *name, const char *ext) {
    // Twice PATH_CAP, so that a result too long for `out` can be built here and refused with `out`
    // untouched.
    char joined[2 * PATH_CAP];
    size_t n = 0;
    if (*drive != 0) {
        joined[n++] = drive[0];
        joined[n++] = ':';
    }
    if (*dir != 0) {
        size_t dir_length = std::strlen(dir);
        std::memcpy(joined + n, dir, dir_length);
        n += dir_length;
        if (!ends_in_separator(dir)) {
            joined[n++] = SEPARATOR;
        }
    }
    size_t name_length = std::strlen(name);
    std::memcpy(joined + n, name, name_length);
    n += name_length;
    if (*ext != 0) {
        if (*ext != '.') {
            joined[n++] = '.';
        }
        size_t ext_length = std::strlen(ext);
        std::memcpy(joined + n, ext, ext_length);
        n += ext_length;
    }
    if (!fits(n, PATH_CAP)) {
        return 0;
    }
    std::memcpy(out, joined, n);
    out[n] = 0;
    return 1;
}

int file_exists(const char *path) {
    path_kind kind = os.kind_of_path(path);
    return kind != PATH_FREE && kind != PATH_DIR ? 1 : 0;
}

// Looks at the one entry the path names, so a wildcard in it is a character and nothing is
// printed.
int is_directory(const char *path) {
    dir_listing found;
    if (os.search(path, ATTR_DIRECTORY | SEARCH_EXACT, &found) != SEARCH_FOUND) {
        return 0;
    }
    for (const dir_entry &entry : found.entries) {
        if (entry.attr == ATTR_DIRECTORY) {
            return 1;
        }
    }
    return 0;
}

// For A:B there is no separator, so `cut` is 0 and the colon at index 1 makes the result 2.
size_t name_part(const char *path) {
    size_t cut = after_last_separator(path);
    const char *colon = std::strrchr(path + cut, ':');
    return colon != nullptr ? static_cast<size_t>(colon - path) + 1 : cut;
}

int replace_name(char *path, const char *name) {
    size_t cut = name_part(path);
    if (!fits(cut + std::strlen(name), PATH_CAP)) {
        return 0;
    }
    std::strcpy(path + cut, name);
    return 1;
}

// A path that ends in . or .. has no name part, so it becomes empty and the result is still 1.
int strip_to_name(char *path, size_t cap) {
    path_parts parts;
    split_path(path, &parts);
    char out[PATH_CAP];
    if (merge_path(out, "", "", parts.name, parts.ext) != 1 || !fits(std::strlen(out), cap)) {
        return 0;
    }
    std::strcpy(path, out);
    return 1;
}

// `ext` may come with or without its dot, and an empty one removes the extension. A base longer
// than BASE_MAX comes back shortened, since it passes through split_path.
int replace_ext(char *path, size_t cap, const char *ext) {
    path_parts parts;
    split_path(path, &parts);
    char out[PATH_CAP];
    if (merge_path(out, parts.drive, parts.dir, parts.name, ext) != 1 ||
        !fits(std::strlen(out), cap)) {
        return 0;
    }
    std::strcpy(path, out);
    return 1;
}

int has_ext(const char *path) {
    path_parts parts;
    split_path(path, &parts);
    return parts.ext[0] != 0 ? 1 : 0;
}

// `ext` is appended as it is, so it must bring its own dot. A path ending in a bare dot counts as
// having an extension and is left alone.
int default_ext(char *path, const char *ext) {
    if (has_ext(path)) {
        return 1;
    }
    size_t length = std::strlen(path);
    if (!fits(length + std::strlen(ext), PATH_CAP)) {
        return 0;
    }
    std::strcpy(path + length, ext);
    return 1;
}

int add_backslash(char *path) {
    if (ends_in_separator(path)) {
        return 1;
    }
    size_t length = std::strlen(path);
    if (!fits(length + 1, PATH_CAP)) {
        return 0;
    }
    path[length] = SEPARATOR;
    path[length + 1] = 0;
    return 1;
}

// Takes off one separator at most.
void strip_backslash(char *path) {
    if (ends_in_separator(path)) {
        path[std::strlen(path) - 1] = 0;
    }
}

text_file *open_text_for_reading(const char *path) {
    text_file *file = os.open_text_read(path);
    if (file == nullptr) {
        path_kind kind = os.kind_of_path(path);
        print_error(kind == PATH_SPECIAL || kind == PATH_DIR ? MSG_NOT_A_FILE : MSG_NOT_FOUND,
                    {path});
    }
    return file;
}

// Created first and asked afterwards, so that of two runs at once one gets the file and the
// other is told that it exists.
text_file *create_text_file(const char *path) {
    text_file *file = os.open_text_write(path);
    if (file == nullptr) {
        print_error(file_exists(path) ? MSG_ALREADY_EXISTS : MSG_CANNOT_CREATE, {path});
    }
    return file;
}
