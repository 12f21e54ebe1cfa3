/*
 * Turns an archive argument into a directory or file, and finds, cuts and inserts version texts in
 * base names. Finding and cutting share one search, for a fixed count of digits before an optional
 * single letter at the end of the base. Resolving can replace the path in the spec, which
 * take_version then reads. Cutting and inserting build the result in a local buffer, so a failure
 * leaves the caller's path unchanged.
 */
#include "archive/versions.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "run/file_names.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr const char *LZH_EXT = ".lzh";

int accept_as_directory(archive_spec *spec) {
    spec->is_dir = 1;
    return 1;
}

// 1 when `path` is a regular file (it becomes the archive), ARCHIVE_NOT_A_FILE when it is
// a device or FIFO, 0 when there is no file of that name.
int accept_if_file(archive_spec *spec, const char *path) {
    path_kind kind = os.kind_of_path(path);
    if (kind != PATH_FILE && kind != PATH_SPECIAL) {
        return 0;
    }
    // The first try passes the spec's own buffer, and strcpy must not copy a buffer onto itself.
    if (path != spec->path) {
        std::strcpy(spec->path, path);
    }
    if (kind == PATH_SPECIAL) {
        return ARCHIVE_NOT_A_FILE;
    }
    spec->is_dir = 0;
    return 1;
}

// The version position within a base name of `length` bytes, or -1.
long version_in_base(const char *base, size_t length, int digits) {
    size_t n = static_cast<size_t>(digits);
    // At least one byte must precede the digits, so a base no longer than they are cannot qualify.
    if (length <= n) {
        return -1;
    }
    size_t last = length - 1;
    // One trailing letter belongs to the version: in "PROG0101a" with 4 digits, the digits end at
    // 7 and start at 4.
    if (is_ascii_letter(base[last])) {
        --last;
    }
    if (last + 1 < n) {
        return -1;
    }
    size_t start = last + 1 - n;
    for (size_t i = start; i <= last; ++i) {
        if (!is_ascii_digit(base[i])) {
            return -1;
        }
    }
    // "0101a" gets this far with start 0, but would leave no name before the version.
    return start == 0 ? -1 : static_cast<long>(start);
}

size_t base_length(const char *name) {
    const char *dot = std::strrchr(name, '.');
    return dot ? static_cast<size_t>(dot - name) : std::strlen(name);
}

} // namespace

int resolve_archive(archive_spec *spec) {
    // With nothing after the last separator only a directory can match, so neither a file nor the
    // extension is tried.
    if (spec->path[name_part(spec->path)] == 0) {
        strip_backslash(spec->path);
        return is_directory(spec->path) ? accept_as_directory(spec) : 0;
    }
    if (is_directory(spec->path)) {
        return accept_as_directory(spec);
    }
    // ARCHIVE_NOT_A_FILE is non-zero too, so a device ends the search before the extension is
    // tried.
    int named = accept_if_file(spec, spec->path);
    if (named != 0) {
        return named;
    }
    char with_ext[PATH_CAP];
    std::strcpy(with_ext, spec->path);
    return default_ext(with_ext, LZH_EXT) == 1 ? accept_if_file(spec, with_ext) : 0;
}

long find_version(const char *path, int digits) {
    size_t start = name_part(path);
    const char *name = path + start;
    long found = version_in_base(name, base_length(name), digits);
    return found < 0 ? -1 : static_cast<long>(start) + found;
}

int take_version(archive_spec *spec) {
    long start = find_version(spec->path, opt_ver_fig);
    if (start < 0) {
        print_error(MSG_BAD_VERSION, {spec->path});
        return 0;
    }
    const char *text = spec->path + start;
    // Copying up to the dot keeps the letter: "PROG0101a.lzh" gives "0101a".
    size_t length = std::strcspn(text, ".");
    std::memcpy(spec->version, text, length);
    spec->version[length] = 0;
    return 1;
}

int cut_version(char *path, int digits) {
    path_parts parts;
    split_path(path, &parts);
    long start = version_in_base(parts.name, std::strlen(parts.name), digits);
    if (start < 0) {
        return 0;
    }
    parts.name[start] = 0;
    char out[PATH_CAP];
    if (merge_path(out, parts.drive, parts.dir, parts.name, parts.ext) != 1) {
        return 0;
    }
    std::strcpy(path, out);
    return 1;
}

int insert_version(char *path, const char *text) {
    path_parts parts;
    split_path(path, &parts);
    // The name is cut at the first '?', so a mask already there is replaced by the text.
    char *mask = std::strchr(parts.name, '?');
    if (mask != nullptr) {
        *mask = 0;
    }
    size_t t = std::strlen(text);
    if (std::strlen(parts.name) + t > BASE_MAX) {
        // The name gives way, not the text: "PROGRAM" with "0102" keeps 4 bytes and becomes
        // "PROG0102".
        size_t k = BASE_MAX > t ? BASE_MAX - t : 0;
        // A cut before the second byte of a character would strand its first byte, so the whole
        // character goes.
        if (k > 0 && kind_of_byte(parts.name, k) == BYTE_SECOND) {
            --k;
        }
        parts.name[k] = 0;
    }
    if (parts.name[0] == 0) {
        return 0;
    }
    char base[2 * BASE_MAX + 1];
    std::strcpy(base, parts.name);
    std::strcat(base, text);
    char out[PATH_CAP];
    if (merge_path(out, parts.drive, parts.dir, base, parts.ext) != 1) {
        return 0;
    }
    std::strcpy(path, out);
    return 1;
}
