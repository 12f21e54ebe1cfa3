/*
 * Expands the readme lines of the control file into the document and, during a rewrite, copies
 * them unexpanded into the new control file. copy_readme_section drives this: a line lands in
 * line_buf, expand_line builds its text in doc_line, and expand_variable adds to that text or
 * hands a list to write_file_list, which puts it before every row. The control file must already
 * stand just after its readme line and the outputs in use must be open; closing them is left to
 * the caller.
 */
#include "output/document.h"

#include "archive/file_table.h"
#include "control/readme_variables.h"
#include "control/syntax.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "run/file_names.h"
#include "run/line_reader.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr const char *USER_VARIABLE = "USER";
constexpr size_t LIST_NAME_WIDTH = 14;
constexpr size_t LIST_SIZE_WIDTH = 8;

// The expanded text of the line being read. It grows as needed, so no expansion is ever cut.
std::string doc_line;

void print_doc_unwritable() {
    print_error(MSG_CANNOT_WRITE, {doc_name});
}

// A position above 0 picks one character, counted from 1, and adds nothing when the version is
// shorter. Otherwise the whole version is added: "123" becomes "1.23", or just "1" when
// opt_ver_fig is 1.
void append_version(const char *version, int position) {
    size_t length = std::strlen(version);
    if (position > 0) {
        if (static_cast<size_t>(position) <= length) {
            doc_line.push_back(version[position - 1]);
        }
        return;
    }
    // Without this, version + 1 below would point past the terminator of an empty version.
    if (length == 0) {
        return;
    }
    doc_line.push_back(version[0]);
    if (opt_ver_fig > 1) {
        doc_line.push_back('.');
        doc_line.append(version + 1);
    }
}

// Two decimal digits with a leading zero, for 0 to 99.
std::string two_digits(unsigned number) {
    char text[3] = {static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10),
                    0};
    return text;
}

std::string padded_left(const std::string &text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padded_right(const std::string &text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string list_line(const std::string &lead, std::string name, const dir_entry &entry) {
    // A DOS date counts years from 1980 in its upper bits: 0x5862 holds 44, 3 and 2, and (44 + 80)
    // % 100 gives "24-03-02".
    std::string date = two_digits(((entry.date >> 9) + 80) % 100) + "-" +
                       two_digits((entry.date >> 5) % 16) + "-" + two_digits(entry.date % 32);
    // DOS time stores seconds in steps of two, so a stored 29 prints as 58.
    std::string time = two_digits(entry.time >> 11) + ":" + two_digits((entry.time >> 5) % 64) +
                       ":" + two_digits((entry.time % 32) * 2);
    return lead + padded_right(name, LIST_NAME_WIDTH) + date + " " + time + " " +
           padded_left(std::to_string(entry.size), LIST_SIZE_WIDTH) + "\n";
}

// One document line per file of the column; `letter` is the variable's first letter as
// written, whose case decides the case of the names.
int write_file_list(int column, char letter) {
    const archive_spec &spec = column == COL_ORG_FOUND ? org_arc : new_arc;
    for (int row = 0; row < TABLE_MAX && !file_table[row][column].end; ++row) {
        const char *name = file_table[row][column].name;
        char path[PATH_CAP];
        size_t dir_length = name_part(spec.work_dir);
        // Copies the directory part without a terminator; the strcpy of the name supplies it.
        std::memcpy(path, spec.work_dir, dir_length);
        std::strcpy(path + dir_length, name);
        dir_listing found;
        // Size and time stamp come from a fresh search, so a file gone since the table was filled
        // ends the run here, after earlier rows were already written.
        if (os.search(path, SEARCH_EXACT, &found) != SEARCH_FOUND) {
            print_error(MSG_VANISHED, {path});
            return 0;
        }
        bool lower = letter >= 'a' && letter <= 'z';
        std::string line =
            list_line(doc_line, lower ? lower_case_name(name) : name, found.entries[0]);
        if (os.text_write(doc_file, line.c_str()) != 1) {
            print_doc_unwritable();
            return 0;
        }
    }
    return 1;
}

const char *name_of_path(const char *path) {
    return path + name_part(path);
}

// Expands the variable that starts after the "%" at `*pos`: 1 expanded, 0 not a valid
// variable, -1 failure after its message. A list ends the line.
int expand_variable(const char **pos, bool *line_done) {
    variable_ref ref;
    const char *after = parse_variable(*pos, &ref);
    if (after == nullptr) {
        return 0;
    }
    switch (ref.kind) {
    case VAR_ORG_VER:
        append_version(org_arc.version, ref.position);
        break;
    case VAR_NEW_VER:
        append_version(new_arc.version, ref.position);
        break;
    case VAR_ORG_LIST:
    case VAR_NEW_LIST:
        // `*pos` has not moved yet, so it still points at the variable's first letter.
        if (write_file_list(ref.kind == VAR_ORG_LIST ? COL_ORG_FOUND : COL_NEW_FOUND, **pos) != 1) {
            return -1;
        }
        // The rows already carried this text, so expand_line must not write it again. With no rows
        // it is dropped, as is whatever follows the variable on the line.
        doc_line.clear();
        *line_done = true;
        return 1;
    case VAR_VDP:
        doc_line.append(vdp_name);
        break;
    case VAR_ORG:
        doc_line.append(name_of_path(org_arc.path));
        break;
    case VAR_NEW:
        doc_line.append(name_of_path(new_arc.path));
        break;
    case VAR_USER:
        if (const char *user = os.get_env(USER_VARIABLE)) {
            doc_line.append(user);
        }
        break;
    case VAR_PERCENT:
        doc_line.push_back('%');
        break;
    }
    *pos = after;
    return 1;
}

// Plain text is written only once the whole line has expanded, so an invalid variable leaves no
// half line in the document.
int expand_line() {
    doc_line.clear();
    bool line_done = false;
    for (const char *p = line_buf; *p != 0 && !line_done;) {
        if (*p != '%') {
            doc_line.push_back(*p++);
            continue;
        }
        ++p;
        int expanded = expand_variable(&p, &line_done);
        if (expanded == -1) {
            return 0;
        }
        if (expanded == 0) {
            print_error(MSG_INVALID_LINE, {ctl_path, line_buf});
            return 0;
        }
    }
    if (!doc_line.empty() && os.text_write(doc_file, doc_line.c_str()) != 1) {
        print_doc_unwritable();
        return 0;
    }
    return 1;
}

} // namespace

int copy_readme_section() {
    for (;;) {
        int got = next_line(ctl_file, ctl_path, line_buf);
        if (got != READ_LINE) {
            return got == READ_END ? 1 : 0;
        }
        if (opt_msg_file == 1 && expand_line() != 1) {
            return 0;
        }
        // Writes line_buf as read, not doc_line, so the variables stay in place for the next run.
        if (run_flags.set_changed && os.text_write(tmp_ctl_file, line_buf) != 1) {
            print_error(MSG_CANNOT_WRITE, {tmp_ctl_path});
            return 0;
        }
    }
}
