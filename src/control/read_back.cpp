#include "control/read_back.h"

#include "control/files_section.h"
#include "control/readme_check.h"
#include "control/syntax.h"
#include "platform/console.h"
#include "run/messages.h"
#include "run/run_state.h"

namespace {

int read_as_next_run(const char *version) {
    if (read_header(ctl_file, ctl_path, HEADER_CHECKING) != 1 ||
        read_files_section_for(version, opt_dir_order == 1) != 1) {
        return 0;
    }
    if (os.text_rewind(ctl_file) != 1) {
        print_error(MSG_CANNOT_READ, {ctl_path});
        return 0;
    }
    if (find_readme_line() != 1) {
        return 0;
    }
    // The next run's versions are not known yet: a version variable fails only where no
    // version text of up to seven characters makes it valid.
    return opt_msg_file == 1 ? check_readme_text(VERSION_CAP - 1, VERSION_CAP - 1) : 1;
}

} // namespace

int read_back_control_file(const char *path, const char *version) {
    text_file *written = os.open_text_read(path);
    if (written == nullptr) {
        print_error(MSG_CANNOT_READ, {ctl_path});
        return 0;
    }
    // The readers read ctl_file; for this pass it is the written file.
    text_file *in_use = ctl_file;
    ctl_file = written;
    int read = read_as_next_run(version);
    ctl_file = in_use;
    os.text_close(written);
    return read;
}
