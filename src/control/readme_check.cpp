#include "control/readme_check.h"

#include "control/readme_variables.h"
#include "control/syntax.h"
#include "platform/console.h"
#include "run/line_reader.h"
#include "run/messages.h"
#include "run/run_state.h"

namespace {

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
    if (read_through_key(KEY_README, nullptr, nullptr) != 1) {
        return 0;
    }
    for (;;) {
        int got = next_line(ctl_file, ctl_path, line_buf);
        if (got != READ_LINE) {
            return got == READ_END ? 1 : 0;
        }
        if (!line_variables_valid(line_buf)) {
            print_error(MSG_INVALID_LINE, {ctl_path, line_buf});
            return 0;
        }
    }
}
