#include "control/files_section.h"

#include "archive/file_table.h"
#include "control/syntax.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "run/file_names.h"
#include "run/line_reader.h"
#include "run/messages.h"

#include <cstring>
#include <string_view>

namespace {

constexpr char NO_DIFF_MARK = '!';
constexpr char COMMENT_MARK = ';';
constexpr size_t NAME_MAX_BYTES = NAME_CAP - 1;

bool ends_section(const char *line) {
    return line[0] == '\n' || line[0] == '\r';
}

size_t word_length(const char *p) {
    size_t n = 0;
    while (p[n] != 0 && !is_dos_space(p[n])) {
        ++n;
    }
    return n;
}

void print_bad_line(const char *line) {
    print_error(MSG_FILES_INVALID_LINE, {ctl_path, line});
}

void print_too_long(const char *word, size_t length, bool is_pattern) {
    print_error(is_pattern ? MSG_PATTERN_TOO_LONG : MSG_MEMBER_TOO_LONG,
                {ctl_path, std::string_view(word, length)});
}

const char *extension_of(const char *name) {
    const char *dot = std::strrchr(name, '.');
    return dot ? dot : "";
}

// Patterns collide when they would give the same name once the version is put in.
bool patterns_collide(int earlier, int later) {
    const file_slot &p = file_table[earlier][COL_PATTERN];
    const file_slot &q = file_table[later][COL_PATTERN];
    size_t kept = BASE_MAX - std::strlen(org_arc.version);
    if (!equal_ignoring_case_n(p.name, q.name, kept)) {
        return false;
    }
    if (!equal_ignoring_case(extension_of(p.name), extension_of(q.name))) {
        return false;
    }
    return opt_dir_order != 1 || equal_ignoring_case(p.name, file_table[earlier][COL_MEMBER].name);
}

void print_collision(int earlier, int later) {
    print_error(MSG_PATTERNS_COLLIDE,
                {ctl_path, file_table[earlier][COL_PATTERN].name,
                 file_table[later][COL_PATTERN].name, org_arc.version, ctl_path});
}

// Takes one word of an entry line into a slot; 0 after its message.
int take_name(const char **p, const char *line, file_slot *slot, bool is_pattern) {
    *p = skip_dos_space(*p);
    if (**p == 0) {
        print_bad_line(line);
        return 0;
    }
    size_t length = word_length(*p);
    if (length > NAME_MAX_BYTES) {
        print_too_long(*p, length, is_pattern);
        return 0;
    }
    std::memcpy(slot->name, *p, length);
    slot->name[length] = 0;
    *p += length;
    return 1;
}

int read_entry_line(int row) {
    const char *p = line_buf;
    if (*p == COMMENT_MARK) {
        print_error(MSG_FILES_COMMENT, {ctl_path});
        return 0;
    }
    if (*p == NO_DIFF_MARK) {
        file_table[row][COL_PATTERN].no_diff = 1;
        ++p;
    }
    if (take_name(&p, line_buf, &file_table[row][COL_PATTERN], true) != 1 ||
        take_name(&p, line_buf, &file_table[row][COL_MEMBER], false) != 1) {
        return 0;
    }
    for (int earlier = 0; earlier < row; ++earlier) {
        if (patterns_collide(earlier, row)) {
            print_collision(earlier, row);
            return 0;
        }
    }
    return 1;
}

bool all_matched(int column) {
    for (int row = 0; row < TABLE_MAX && !file_table[row][column].end; ++row) {
        if (!file_table[row][column].matched) {
            return false;
        }
    }
    return true;
}

} // namespace

int read_files_section() {
    int row = 0;
    for (; row < TABLE_MAX; ++row) {
        int got = next_line(ctl_file, ctl_path, line_buf);
        if (got == READ_FAULT) {
            return 0;
        }
        if (got == READ_END || ends_section(line_buf)) {
            break;
        }
        if (read_entry_line(row) != 1) {
            return 0;
        }
    }
    file_table[row][COL_PATTERN].end = 1;
    file_table[row][COL_MEMBER].end = 1;
    return 1;
}

int match_members() {
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_MEMBER].end; ++row) {
        int found = find_name(COL_ORG_FOUND, file_table[row][COL_MEMBER].name);
        if (found != NOT_FOUND_ROW) {
            file_table[row][COL_MEMBER].matched = 1;
            file_table[found][COL_ORG_FOUND].matched = 1;
        }
    }
    if (all_matched(COL_MEMBER) && all_matched(COL_ORG_FOUND)) {
        return 1;
    }
    print_error(MSG_MEMBERS_DIFFER, {ctl_path, org_arc.path});
    return 0;
}
