#include "driver/command_line.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/version.h"
#include "run/file_names.h"
#include "run/messages.h"
#include "run/run_state.h"

#include <cstring>

namespace {

constexpr int EXIT_HELP = 0;
constexpr int EXIT_VERSION = 0;
constexpr int EXIT_USAGE = 1;

enum letter_result { LETTER_OK, LETTER_HELP, LETTER_BAD };

// A letter that takes one digit: -c n, -v n (or -c=n, -v=n).
struct valued_letter {
    char letter;
    int16_t *option;
    int lowest;
    int highest;
};

const valued_letter VALUED_LETTERS[] = {
    {'c', &opt_comp_mode, 1, 3},
    {'v', &opt_ver_fig, 1, 6},
};

struct flag_letter {
    char letter;
    int16_t *option;
};

const flag_letter FLAG_LETTERS[] = {
    {'o', &opt_dir_order},
    {'i', &opt_immediate},
    {'r', &opt_no_rewrite},
};

letter_result take_value(const valued_letter &v, const char **p) {
    const char *q = *p;
    if (*q == '=') {
        ++q;
    }
    if (!is_ascii_digit(*q) || *q - '0' < v.lowest || *q - '0' > v.highest) {
        return LETTER_BAD;
    }
    *v.option = static_cast<int16_t>(*q - '0');
    *p = q + 1;
    return LETTER_OK;
}

// Reads the letter at `*p` and what belongs to it, moving `*p` past them.
letter_result take_letter(const char **p) {
    char letter = ascii_lower(*(*p)++);
    if (letter == '?' || letter == 'h') {
        return LETTER_HELP;
    }
    if (letter == 'm') {
        opt_msg_file = **p == '-' ? 0 : 1;
        *p += opt_msg_file == 0 ? 1 : 0;
        return LETTER_OK;
    }
    for (const valued_letter &v : VALUED_LETTERS) {
        if (letter == v.letter) {
            return take_value(v, p);
        }
    }
    for (const flag_letter &f : FLAG_LETTERS) {
        if (letter == f.letter) {
            *f.option = 1;
            return LETTER_OK;
        }
    }
    return LETTER_BAD;
}

letter_result take_option_group(const char *group) {
    for (const char *p = group + 1; *p != 0;) {
        letter_result r = take_letter(&p);
        if (r != LETTER_OK) {
            return r;
        }
    }
    return LETTER_OK;
}

// "/" is the DOS option mark and the Linux root: an argument that goes on to a second
// separator, or names something that exists, is a path.
bool is_option_group(const char *arg) {
    if (arg[0] == '-') {
        return true;
    }
    if (arg[0] != '/') {
        return false;
    }
    if (std::strpbrk(arg + 1, "/\\") != nullptr || file_exists(arg) || is_directory(arg)) {
        return false;
    }
    char with_ext[PATH_CAP];
    std::strcpy(with_ext, arg);
    return !(default_ext(with_ext, ".lzh") == 1 && file_exists(with_ext));
}

bool creation_slots_only() {
    return opt_ver_fig != OPT_NOT_SET && opt_immediate != 1;
}

// 1 placed (or ignored), 0 a surplus control-file argument in creation mode.
int place_positional(const char *arg) {
    if (org_arc.path[0] == 0) {
        std::strcpy(org_arc.path, arg);
    } else if (ctl_path[0] == 0 && creation_slots_only()) {
        std::strcpy(ctl_path, arg);
    } else if (creation_slots_only()) {
        return 0;
    } else if (new_arc.path[0] == 0) {
        std::strcpy(new_arc.path, arg);
    } else if (ctl_path[0] == 0) {
        std::strcpy(ctl_path, arg);
    }
    return 1;
}

int end_with(int status, int *exit_status) {
    print_usage();
    *exit_status = status;
    return 0;
}

// The long forms of the GNU tools, looked at before the DOS option rules: 1 when `arg` is one
// of them and the process ends with `*exit_status`.
int take_long_option(const char *arg, int *exit_status) {
    if (equal_ignoring_case(arg, "--help")) {
        end_with(EXIT_HELP, exit_status);
        return 1;
    }
    if (equal_ignoring_case(arg, "--version")) {
        print_output(MSG_VERSION, {VORSA_VERSION});
        *exit_status = EXIT_VERSION;
        return 1;
    }
    return 0;
}

} // namespace

void print_banner() {
    print_error(MSG_BANNER);
}

void print_usage() {
    print_output(MSG_USAGE);
}

int parse_command_line(int argc, char **argv, int *exit_status) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strlen(arg) >= PATH_CAP) {
            return end_with(EXIT_USAGE, exit_status);
        }
        if (take_long_option(arg, exit_status) == 1) {
            return 0;
        }
        if (!is_option_group(arg)) {
            if (place_positional(arg) != 1) {
                return end_with(EXIT_USAGE, exit_status);
            }
            continue;
        }
        letter_result r = take_option_group(arg);
        if (r == LETTER_HELP) {
            return end_with(EXIT_HELP, exit_status);
        }
        if (r == LETTER_BAD) {
            return end_with(EXIT_USAGE, exit_status);
        }
    }
    return 1;
}
