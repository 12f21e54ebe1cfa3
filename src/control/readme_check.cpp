#include "control/readme_check.h"

#include "control/messages.h"
#include "control/readme_variables.h"
#include "control/syntax.h"
#include "driver/console.h"
#include "driver/messages.h"
#include "driver/run_state.h"

namespace {

void print_unreadable() {
    print_bytes(ctl_path);
    print_fixed(MSG_CANNOT_READ);
}

int find_readme_line() {
    for (;;) {
        if (os.text_at_end(ctl_file)) {
            print_bytes(ctl_path);
            print_fixed(MSG_IN);
            print_fixed(KEY_README);
            print_fixed(MSG_ENTRY_MISSING);
            return 0;
        }
        int got = os.text_read_line(ctl_file, line_buf, sizeof line_buf);
        if (got == READ_FAULT) {
            print_unreadable();
            return 0;
        }
        if (got == READ_LINE && line_has_key(line_buf, KEY_README)) {
            return 1;
        }
    }
}

bool line_variables_valid(const char *line) {
    for (const char *p = line; *p != 0;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        variable_ref ref;
        p = parse_variable(p + 1, &ref);
        if (p == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

int check_readme() {
    if (opt_msg_file == 0) {
        return 1;
    }
    if (find_readme_line() != 1) {
        return 0;
    }
    while (!os.text_at_end(ctl_file)) {
        int got = os.text_read_line(ctl_file, line_buf, sizeof line_buf);
        if (got == READ_FAULT) {
            print_unreadable();
            return 0;
        }
        if (got == READ_END) {
            return 1;
        }
        if (!line_variables_valid(line_buf)) {
            print_bytes(ctl_path);
            print_fixed(MSG_INVALID_LINE);
            print_bytes(line_buf);
            return 0;
        }
    }
    return 1;
}
