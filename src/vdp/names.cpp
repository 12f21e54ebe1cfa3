/*
 * Reduces paths to bare file names, checks and folds those names for matching, and prints outside
 * bytes through printable.
 */
#include "vdp/names.h"

#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/platform.h"

const char *name_part(const char *path) {
    size_t cut = is_ascii_letter(path[0]) && path[1] == ':' ? 2 : 0;
    for (size_t i = 0; path[i] != 0; ++i) {
        if (is_separator_at(path, i)) {
            // The last separator wins: "C:\W\A.TXT" moves cut from 2 to 3, then 5.
            cut = i + 1;
        }
    }
    return path + cut;
}

bool is_plain_dos_name(const char *name, size_t size) {
    return check_dos_name(std::string(name, size)) == NAME_FITS;
}

std::string name_key(const std::string &name) {
    std::string key = name;
    for (char &c : key) {
        c = ascii_upper(c);
    }
    return key;
}

void put_error_safe(const char *bytes, size_t size) {
    std::string shown = printable(std::string(bytes, size));
    os.put_error_raw(shown.data(), shown.size());
}
