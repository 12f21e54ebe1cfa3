/*
 * Scans the readme text line by line and stops at the first line with a "%" that
 * parse_variable_for refuses. check_readme first moves ctl_file past the readme line, whereas
 * check_readme_text expects it there already. Both read through line_buf and use up ctl_file, so
 * reading the text again needs a rewind.
 */
#include "control/readme_check.h"

#include "control/readme_variables.h"
#include "control/syntax.h"
#include "platform/console.h"
#include "run/line_reader.h"
#include "run/messages.h"
#include "run/run_state.h"

#include <cstring>

namespace {

bool line_variables_valid(const char *line, size_t org_length, size_t new_length) {
    for (const char *p = line; *p != 0;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        variable_ref ref;
        // Resumes after the closing "%", so that one is not taken for the opening of another
        // variable; "%%" is consumed as a pair.
        p = parse_variable_for(p + 1, &ref, org_length, new_length);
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
    if (read_through_key(KEY_README, nullptr, nullptr) != 1) {
        return 0;
    }
    return check_readme_text(std::strlen(org_arc.version), std::strlen(new_arc.version));
}

int check_readme_text(size_t org_length, size_t new_length) {
    for (;;) {
        int got = next_line(ctl_file, ctl_path, line_buf);
        if (got != READ_LINE) {
            return got == READ_END ? 1 : 0;
        }
        if (!line_variables_valid(line_buf, org_length, new_length)) {
            print_error(MSG_INVALID_LINE, {ctl_path, line_buf});
            return 0;
        }
    }
}
