/*
 * Turns a DOS path into a native one in two stages: the spelling is converted first, then looked
 * up on disk. A path that exists exactly as converted is taken without listing a directory;
 * otherwise a walk from the left replaces each component that is missing as spelled with a
 * directory entry that matches ignoring case. The functions for existing paths require the final
 * result to exist, while those for new entries require only the directory part and may return a
 * name that is still free. Nothing is cached between calls, so a result describes the file system
 * only at the moment of the lookup.
 */
#include "platform/path_map.h"

#include "platform/dos_names.h"
#include "platform/dos_text.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// "\" becomes "/" (never the second byte of a character), and a drive letter becomes the
// directory that VORSA_DRIVE_<LETTER> names; an unmapped drive names nothing.
bool native_spelling(const char *dos_path, std::string *native) {
    native->clear();
    size_t start = 0;
    if (starts_with_drive(dos_path)) {
        char variable[] = "VORSA_DRIVE_?";
        // The size counts the terminating zero, so 14 - 2 = 12 is the index of the "?".
        variable[sizeof variable - 2] = ascii_upper(dos_path[0]);
        const char *root = getenv(variable);
        if (root == nullptr || *root == 0) {
            return false;
        }
        native->assign(root);
        native->push_back('/');
        // Skips the letter and the colon. With VORSA_DRIVE_C=/mnt/c, "c:\a.txt" gives
        // "/mnt/c//a.txt"; the doubled slash is harmless, as the walk skips empty components.
        start = 2;
    }
    for (size_t i = start; dos_path[i] != 0; ++i) {
        native->push_back(is_separator_at(dos_path, i) ? '/' : dos_path[i]);
    }
    // An empty path fails here, so resolve_components may read native[0] as a real character.
    return !native->empty();
}

bool exists(const std::string &native) {
    struct stat st;
    // lstat rather than stat, so that a link to nothing still counts as an entry that holds its
    // name.
    return lstat(native.c_str(), &st) == 0;
}

std::vector<std::string> split_components(const std::string &native) {
    std::vector<std::string> parts;
    size_t begin = 0;
    // The "<=" lets a trailing slash yield a last empty part: "a//b/" gives "a", "", "b", "".
    while (begin <= native.size()) {
        size_t slash = native.find('/', begin);
        if (slash == std::string::npos) {
            slash = native.size();
        }
        parts.push_back(native.substr(begin, slash - begin));
        begin = slash + 1;
    }
    return parts;
}

std::string join(const std::string &dir, const std::string &name) {
    // An empty dir stands for the current directory, and adding a slash to it would turn a
    // relative name into one under the root.
    if (dir.empty()) {
        return name;
    }
    if (dir == "/") {
        return dir + name;
    }
    return dir + "/" + name;
}

// A name that begins with "." is no DOS name: one of the programs' own hidden files (a
// journal, a temporary file), always spelled as it was made, so it is never looked for in
// other case, which would list its directory at every use.
bool spelled_only(const std::string &name) {
    return name.size() > 1 && name[0] == '.' && name != "..";
}

// Walks the components, keeping each that exists as spelled and otherwise taking the entry
// of its directory that matches ignoring case.
bool resolve_components(const std::string &native, std::string *out) {
    std::vector<std::string> parts = split_components(native);
    std::string path = native[0] == '/' ? "/" : "";
    size_t first = native[0] == '/' ? 1 : 0;
    for (size_t i = first; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        if (part.empty()) {
            continue;
        }
        std::string next = join(path, part);
        // "." and ".." are appended unchecked, so a path such as "file/.." can come out of the
        // walk without existing; callers check the result again.
        if (part == "." || part == ".." || exists(next)) {
            path = next;
            continue;
        }
        std::string found;
        if (spelled_only(part) ||
            !find_in_directory(path.empty() ? "." : path, part.c_str(), &found)) {
            return false;
        }
        path = join(path, found);
    }
    // The split dropped the trailing slash. It is put back because with it the system accepts only
    // a directory, so "NAME/" does not match a regular file.
    if (!native.empty() && native.back() == '/' && !path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    *out = path.empty() ? "." : path;
    return true;
}

} // namespace

bool find_in_directory(const std::string &native_dir, const char *name, std::string *found) {
    std::string exact = join(native_dir, name);
    // An exact match answers without reading the directory, and wins over other spellings.
    if (exists(exact)) {
        *found = exact.substr(exact.size() - strlen(name));
        return true;
    }
    DIR *dir = opendir(native_dir.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool any = false;
    while (struct dirent *d = readdir(dir)) {
        if (!equal_ignoring_case(d->d_name, name)) {
            continue;
        }
        // Among several spellings the lowest in byte order wins, so the choice is stable.
        if (!any || strcmp(d->d_name, found->c_str()) < 0) {
            *found = d->d_name;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

// Entries whose names share a key collapse into one, and "." and ".." are included as readdir
// gives them.
std::unordered_set<std::string> entry_keys(const std::string &native_dir) {
    std::unordered_set<std::string> keys;
    DIR *dir = opendir(native_dir.c_str());
    if (dir == nullptr) {
        return keys;
    }
    while (struct dirent *d = readdir(dir)) {
        keys.insert(name_key(d->d_name));
    }
    closedir(dir);
    return keys;
}

bool resolve_existing(const char *dos_path, std::string *native) {
    std::string spelled;
    if (!native_spelling(dos_path, &spelled)) {
        return false;
    }
    if (exists(spelled)) {
        *native = spelled;
        return true;
    }
    // On failure `native` may already have been overwritten by the walk, so it means something
    // only when the result is true.
    return resolve_components(spelled, native) && exists(*native);
}

stat_outcome stat_existing(const char *dos_path, std::string *native, struct stat *st) {
    std::string spelled;
    if (!native_spelling(dos_path, &spelled)) {
        return STAT_NOTHING;
    }
    if (stat(spelled.c_str(), st) == 0) {
        *native = std::move(spelled);
        return STAT_DONE;
    }
    // The walk looks at the spelling as it is first, component by component.
    if (!resolve_components(spelled, native) || !exists(*native)) {
        return STAT_NOTHING;
    }
    // The entry exists by lstat, so a failing stat here means its link cannot be followed.
    return stat(native->c_str(), st) == 0 ? STAT_DONE : STAT_DANGLING;
}

bool lstat_existing(const char *dos_path, std::string *native, struct stat *st) {
    std::string spelled;
    if (!native_spelling(dos_path, &spelled)) {
        return false;
    }
    if (lstat(spelled.c_str(), st) == 0) {
        *native = std::move(spelled);
        return true;
    }
    return resolve_components(spelled, native) && lstat(native->c_str(), st) == 0;
}

namespace {

// Success means the directory exists, not that the name is free. With "out" on disk, "OUT\New.txt"
// gives "out/New.txt", or "out/NEW.TXT" if that entry exists and `look_up_name` is set.
bool resolve_new_entry(const char *dos_path, bool look_up_name, std::string *native) {
    std::string spelled;
    if (!native_spelling(dos_path, &spelled)) {
        return false;
    }
    if (look_up_name && exists(spelled)) {
        *native = spelled;
        return true;
    }
    std::string dir;
    size_t slash = spelled.rfind('/');
    std::string name = slash == std::string::npos ? spelled : spelled.substr(slash + 1);
    if (slash != std::string::npos) {
        // A slash at index 0 is the root itself; cutting before it would leave an empty directory.
        std::string spelled_dir = slash == 0 ? "/" : spelled.substr(0, slash);
        if (exists(spelled_dir)) {
            dir = spelled_dir;
        } else if (!resolve_components(spelled_dir, &dir) || !exists(dir)) {
            return false;
        }
    }
    std::string found;
    if (look_up_name && !name.empty() && !spelled_only(name) &&
        find_in_directory(dir.empty() ? "." : dir, name.c_str(), &found)) {
        name = found;
    }
    *native = dir.empty() ? name : join(dir, name);
    return true;
}

} // namespace

bool resolve_for_create(const char *dos_path, std::string *native) {
    return resolve_new_entry(dos_path, true, native);
}

bool resolve_as_spelled(const char *dos_path, std::string *native) {
    return resolve_new_entry(dos_path, false, native);
}
