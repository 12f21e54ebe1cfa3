#include "driver/entry.h"

#include "driver/clean_up.h"
#include "driver/command_line.h"
#include "driver/runs.h"
#include "platform/console.h"
#include "run/file_names.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr const char *CONFIG_NAME = "vorsa.cfg";
constexpr int EXIT_SUCCESS_STATUS = 0;
constexpr int EXIT_USAGE_STATUS = 1;
constexpr int EXIT_FAILURE_STATUS = 255;

// vorsa.cfg stands beside the program itself, wherever it was started from.
void locate_configuration(const char *argv0) {
    if (os.own_path(cfg_path, PATH_CAP) != 1) {
        std::strncpy(cfg_path, argv0, PATH_CAP - 1);
        cfg_path[PATH_CAP - 1] = 0;
    }
    if (replace_name(cfg_path, CONFIG_NAME) != 1) {
        std::strcpy(cfg_path, CONFIG_NAME);
    }
}

// The final line of a failed run names the file it was making, once that file exists.
void print_failed(unsigned made, const char *name, const char *nothing_made) {
    if (made) {
        print_error(MSG_MAKING_FAILED, {name});
    } else {
        print_error(nothing_made);
    }
}

// -1: go on with the difference run; otherwise the exit status. `made` tells whether this
// process made the control file.
int creation_step(bool *made) {
    int r = creation_run();
    if (r == 1) {
        print_error(MSG_MADE, {ctl_path});
    }
    if (r == 1 || r == -1) {
        clean_up();
        *made = r == 1;
        return opt_immediate == 1 ? -1 : EXIT_SUCCESS_STATUS;
    }
    print_failed(run_flags.ctl_made, ctl_path, MSG_VRS_FAILED);
    clean_up();
    return EXIT_FAILURE_STATUS;
}

int difference_step(bool ctl_from_creation) {
    int status = EXIT_SUCCESS_STATUS;
    if (difference_run(ctl_from_creation) != 1) {
        print_failed(run_flags.vdp_made, vdp_name, MSG_VDP_FAILED);
        status = EXIT_FAILURE_STATUS;
    } else if (run_flags2.doc_made) {
        print_error(MSG_BOTH_MADE, {vdp_name, doc_name});
    } else {
        print_error(MSG_MADE, {vdp_name});
    }
    clean_up();
    return status;
}

} // namespace

int vorsa_main(int argc, char **argv) {
    print_banner();
    reset_run_state();
    ctl_path[0] = 0;
    org_arc.path[0] = 0;
    new_arc.path[0] = 0;
    int status = 0;
    if (parse_command_line(argc, argv, &status) != 1) {
        return status;
    }
    locate_configuration(argc > 0 ? argv[0] : "");
    if (org_arc.path[0] == 0 || (new_arc.path[0] == 0 && opt_immediate == 1)) {
        print_usage();
        return EXIT_USAGE_STATUS;
    }
    bool ctl_from_creation = false;
    if (new_arc.path[0] == 0 || opt_immediate == 1) {
        status = creation_step(&ctl_from_creation);
        if (status != -1) {
            return status;
        }
        reset_run_state();
    }
    return difference_step(ctl_from_creation);
}
