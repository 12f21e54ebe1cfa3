#include "control/syntax.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "run/line_reader.h"
#include "run/messages.h"
#include "run/run_state.h"

#include <algorithm>
#include <cstring>

namespace {

// A header key: the option it sets and the numbers it accepts.
struct header_key {
    const char *key;
    int16_t *option;
    long lowest;
    long highest;
    bool needs_leading_digit;
};

const header_key HEADER_KEYS[] = {
    {KEY_VER_FIG, &opt_ver_fig, 1, 6, false},
    {KEY_COMP_MODE, &opt_comp_mode, 1, 3, false},
    {KEY_MSG_FILE, &opt_msg_file, 0, 1, true},
};

void print_invalid(const char *path, const char *key) {
    print_error(MSG_KEY_INVALID, {path, key});
}

bool valid_value(const header_key &k, const char *value) {
    long n = parse_decimal(value);
    return n >= k.lowest && n <= k.highest && (!k.needs_leading_digit || is_ascii_digit(*value));
}

// Writes the effective digit into the value of a key line. A single digit is replaced; a
// longer number (sign, leading zeros, more digits) is replaced whole; a value without a number
// gets the digit put in front, before the line feed when the value is empty. So the line
// always reads back as the effective setting.
void put_effective_digit(char *line, size_t value_at, int16_t option) {
    char *value = line + value_at;
    size_t number = 0;
    if (value[0] == '+' || value[0] == '-') {
        ++number;
    }
    while (is_ascii_digit(value[number])) {
        ++number;
    }
    char digit = static_cast<char>('0' + option);
    if (number == 1 && is_ascii_digit(value[0])) {
        value[0] = digit;
        return;
    }
    if (*value == 0) {
        while (value > line && (value[-1] == '\n' || value[-1] == '\r')) {
            --value;
        }
    }
    std::memmove(value + 1, value + number, std::strlen(value + number) + 1);
    value[0] = digit;
}

// Judges one key line; 0 after its message.
int take_key_line(const header_key &k, char *line, const char *path, header_mode mode) {
    const char *value = key_value(line, k.key);
    if (value == nullptr) {
        print_invalid(path, k.key);
        return 0;
    }
    bool is_ver_fig = k.option == &opt_ver_fig;
    if (is_ver_fig && mode == HEADER_CHECKING && run_flags.cfg_open &&
        parse_decimal(value) != opt_ver_fig) {
        print_error(MSG_VER_FIG_DISAGREES, {ctl_path});
        return 0;
    }
    if (*k.option == OPT_NOT_SET) {
        if (!valid_value(k, value)) {
            print_invalid(path, k.key);
            return 0;
        }
        *k.option = static_cast<int16_t>(parse_decimal(value));
    }
    put_effective_digit(line, static_cast<size_t>(value - line), *k.option);
    return 1;
}

const header_key *key_of_line(const char *line) {
    for (const header_key &k : HEADER_KEYS) {
        if (line_has_key(line, k.key)) {
            return &k;
        }
    }
    return nullptr;
}

int all_keys_settled(const char *path) {
    for (const header_key &k : HEADER_KEYS) {
        if (*k.option == OPT_NOT_SET) {
            print_error(MSG_KEY_UNSET, {path, k.key});
            return 0;
        }
    }
    return 1;
}

void print_missing_in(const char *path, const char *key) {
    print_error(MSG_KEY_MISSING, {path, key});
}

// Judges one header line that is neither blank nor a comment; 0 after its message.
int judge_header_line(char *line, const char *path, header_mode mode, bool *files_line) {
    if (const header_key *k = key_of_line(line)) {
        return take_key_line(*k, line, path, mode);
    }
    if (line_has_key(line, KEY_FILES)) {
        *files_line = true;
        return 1;
    }
    print_error(MSG_INVALID_LINE, {path, line});
    return 0;
}

// The files line is written with its line feed even when vorsa.cfg ends right after it or it
// is longer than a line can be read, so that the first entry written after it begins a line
// of its own and it reads back as one line. What it loses is text after "files", which no
// reader looks at.
int copy_header_line(const char *line, bool files_line) {
    char ended[PATH_CAP + 1];
    std::strcpy(ended, line);
    size_t length = std::strlen(ended);
    if (files_line && (length == 0 || ended[length - 1] != '\n')) {
        length = std::min(length, PATH_CAP - 2);
        ended[length] = '\n';
        ended[length + 1] = 0;
    }
    if (os.text_write(ctl_file, ended) != 1) {
        print_error(MSG_CANNOT_WRITE, {ctl_path});
        return 0;
    }
    return 1;
}

} // namespace

bool is_blank_or_comment(const char *line) {
    const char *p = skip_dos_space(line);
    return *p == 0 || *p == ';';
}

bool line_has_key(const char *line, const char *key) {
    const char *p = skip_dos_space(line);
    return *p != ';' && equal_ignoring_case_n(p, key, std::strlen(key));
}

const char *key_value(const char *line, const char *key) {
    const char *p = skip_dos_space(line) + std::strlen(key);
    p = skip_dos_space(p);
    if (*p != '=') {
        return nullptr;
    }
    p = skip_dos_space(p + 1);
    return *p == ';' ? nullptr : p;
}

int read_through_key(const char *key, text_file *copy_to, const char *copy_path) {
    for (;;) {
        int got = next_line(ctl_file, ctl_path, line_buf);
        if (got == READ_FAULT) {
            return 0;
        }
        if (got == READ_END) {
            print_missing_in(ctl_path, key);
            return 0;
        }
        if (copy_to != nullptr && os.text_write(copy_to, line_buf) != 1) {
            print_error(MSG_CANNOT_WRITE, {copy_path});
            return 0;
        }
        if (line_has_key(line_buf, key)) {
            return 1;
        }
    }
}

int read_ver_fig(text_file *file, const char *path) {
    if (opt_ver_fig != OPT_NOT_SET) {
        return 1;
    }
    char line[PATH_CAP];
    for (;;) {
        int got = next_line(file, path, line);
        if (got == READ_FAULT) {
            return 0;
        }
        if (got == READ_END) {
            print_missing_in(path, KEY_VER_FIG);
            return 0;
        }
        if (line_has_key(line, KEY_VER_FIG)) {
            break;
        }
    }
    const char *value = key_value(line, KEY_VER_FIG);
    if (value == nullptr || !valid_value(HEADER_KEYS[0], value)) {
        print_invalid(path, KEY_VER_FIG);
        return 0;
    }
    opt_ver_fig = static_cast<int16_t>(parse_decimal(value));
    if (os.text_rewind(file) != 1) {
        print_error(MSG_CANNOT_READ, {path});
        return 0;
    }
    return 1;
}

int read_header(text_file *file, const char *path, header_mode mode) {
    // Room for the digit that a value without a number gets.
    char line[PATH_CAP + 1];
    for (;;) {
        int got = next_line(file, path, line);
        if (got == READ_FAULT) {
            return 0;
        }
        if (got == READ_END) {
            print_missing_in(path, KEY_FILES);
            return 0;
        }
        bool files_line = false;
        if (!is_blank_or_comment(line) && judge_header_line(line, path, mode, &files_line) != 1) {
            return 0;
        }
        if (mode == HEADER_COPYING && copy_header_line(line, files_line) != 1) {
            return 0;
        }
        if (files_line) {
            return all_keys_settled(path);
        }
    }
}
