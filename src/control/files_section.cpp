#include "control/files_section.h"

#include "archive/file_table.h"
#include "archive/versions.h"
#include "control/syntax.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "run/file_names.h"
#include "run/line_reader.h"
#include "run/messages.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// How many bytes of a pattern's base name stay in front of a version text.
size_t kept_bytes(const char *version) {
    return BASE_MAX - std::strlen(version);
}

// The first `kept` bytes and the extension: what of a pattern is left in its versioned name.
bool same_versioned_form(const char *p, const char *q, size_t kept) {
    return equal_ignoring_case_n(p, q, kept) &&
           equal_ignoring_case(extension_of(p), extension_of(q));
}

bool is_plain_row(int row) {
    return equal_ignoring_case(file_table[row][COL_PATTERN].name, file_table[row][COL_MEMBER].name);
}

enum pair_verdict { PAIR_APART, PAIR_COLLIDES, PAIR_BOTH_PLAIN };

pair_verdict judge_pair(int earlier, int later, size_t kept, bool dir_order) {
    if (!same_versioned_form(file_table[earlier][COL_PATTERN].name,
                             file_table[later][COL_PATTERN].name, kept)) {
        return PAIR_APART;
    }
    if (is_plain_row(earlier) && is_plain_row(later)) {
        return PAIR_BOTH_PLAIN;
    }
    return dir_order && !is_plain_row(earlier) ? PAIR_APART : PAIR_COLLIDES;
}

void print_collision(int earlier, int later, const char *version) {
    print_error(MSG_PATTERNS_COLLIDE, {ctl_path, file_table[earlier][COL_PATTERN].name,
                                       file_table[later][COL_PATTERN].name, version, ctl_path});
}

// What the rows read so far hold, so that each new row meets only the earlier rows that can
// clash with it: the keys of the members, and the rows by the versioned form of their
// patterns (pairs of other forms are always apart).
struct rows_read {
    std::unordered_set<std::string> members;
    std::unordered_map<std::string, std::vector<int>> by_form;
};

// Equal for two patterns exactly when same_versioned_form holds for them.
std::string versioned_form_key(const char *pattern, size_t kept) {
    return name_key(std::string_view(pattern).substr(0, kept)) + '\0' +
           name_key(extension_of(pattern));
}

// The row against every earlier one of its form, in order; 0 after the message of a collision.
int check_against_earlier_rows(int row, const char *version, bool dir_order, rows_read *read) {
    size_t kept = kept_bytes(version);
    std::vector<int> &same_form =
        read->by_form[versioned_form_key(file_table[row][COL_PATTERN].name, kept)];
    for (int earlier : same_form) {
        pair_verdict verdict = judge_pair(earlier, row, kept, dir_order);
        if (verdict == PAIR_COLLIDES) {
            print_collision(earlier, row, version);
            return 0;
        }
        if (verdict == PAIR_BOTH_PLAIN) {
            file_table[earlier][COL_PATTERN].own_name = 1;
            file_table[row][COL_PATTERN].own_name = 1;
        }
    }
    same_form.push_back(row);
    return 1;
}

void make_plain(int row) {
    std::strcpy(file_table[row][COL_PATTERN].name, file_table[row][COL_MEMBER].name);
}

// One pass over every pair; true when a row was made plain.
bool make_colliding_rows_plain(size_t kept) {
    bool changed = false;
    for (int later = 0; later < TABLE_MAX && !file_table[later][COL_PATTERN].end; ++later) {
        for (int earlier = 0; earlier < later; ++earlier) {
            if (judge_pair(earlier, later, kept, false) == PAIR_COLLIDES) {
                make_plain(earlier);
                make_plain(later);
                changed = true;
            }
        }
    }
    return changed;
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

// Names from a control file stay inside the release: the member, and the versioned name that
// the pattern gives, are DOS names of the bytes DOS allows, without a separator, a drive or
// "..".
bool usable_names(int row, const char *version) {
    char versioned[PATH_CAP];
    std::strcpy(versioned, file_table[row][COL_PATTERN].name);
    insert_version(versioned, version);
    return check_dos_name(versioned) != NAME_UNUSABLE &&
           check_dos_name(file_table[row][COL_MEMBER].name) != NAME_UNUSABLE;
}

bool member_repeated(int row, rows_read *read) {
    return !read->members.insert(name_key(file_table[row][COL_MEMBER].name)).second;
}

int read_entry_line(int row, const char *version, bool dir_order, rows_read *read) {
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
    if (!usable_names(row, version) || member_repeated(row, read)) {
        print_bad_line(line_buf);
        return 0;
    }
    return check_against_earlier_rows(row, version, dir_order, read);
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
    return read_files_section_for(org_arc.version, opt_dir_order == 1);
}

int read_files_section_for(const char *version, bool dir_order) {
    rows_read read;
    int row = 0;
    for (; row < TABLE_MAX; ++row) {
        int got = next_line(ctl_file, ctl_path, line_buf);
        if (got == READ_FAULT) {
            return 0;
        }
        if (got == READ_END || ends_section(line_buf)) {
            break;
        }
        if (read_entry_line(row, version, dir_order, &read) != 1) {
            return 0;
        }
    }
    file_table[row][COL_PATTERN].end = 1;
    file_table[row][COL_MEMBER].end = 1;
    return 1;
}

int match_members() {
    column_index found_files = index_column(COL_ORG_FOUND);
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_MEMBER].end; ++row) {
        int found = find_indexed(found_files, file_table[row][COL_MEMBER].name);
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

void settle_row_forms(const char *version) {
    // A row made plain can meet a pattern it did not meet before, so until nothing changes;
    // every pass leaves fewer rows with a mask, and two plain rows never collide.
    while (make_colliding_rows_plain(kept_bytes(version))) {
    }
}

int skip_files_section() {
    for (;;) {
        int got = next_line(ctl_file, ctl_path, line_buf);
        if (got == READ_FAULT) {
            return 0;
        }
        if (got == READ_END) {
            print_error(MSG_FILES_UNENDED, {ctl_path});
            return 0;
        }
        if (ends_section(line_buf)) {
            return 1;
        }
    }
}

int find_readme_line() {
    return read_through_key(KEY_FILES, nullptr, nullptr) == 1 && skip_files_section() == 1 &&
                   read_through_key(KEY_README, nullptr, nullptr) == 1
               ? 1
               : 0;
}
