#include "driver/entry.h"

#include "driver/clean_up.h"
#include "driver/command_line.h"
#include "driver/runs.h"
#include "run/console.h"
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

void print_failed(unsigned made, const char *name, const char *nothing_made) {
    if (made) {
        print_fixed(MSG_FINAL_OPEN);
        print_bytes(name);
        print_fixed(MSG_FINAL_CLOSE);
    } else {
        print_fixed(nothing_made);
    }
    print_fixed(MSG_FINAL_FAILED);
}

// -1: go on with the difference run; otherwise the exit status. `made` tells whether this
// process made the control file.
int creation_step(bool *made) {
    int r = creation_run();
    if (r == 1) {
        print_fixed(MSG_FINAL_OPEN);
        print_bytes(ctl_path);
        print_fixed(MSG_FINAL_MADE);
        print_fixed(MSG_FINAL_END);
    }
    if (r == 1 || r == -1) {
        clean_up();
        *made = r == 1;
        return opt_immediate == 1 ? -1 : EXIT_SUCCESS_STATUS;
    }
    print_failed(run_flags.ctl_made, ctl_path, MSG_FINAL_NO_VRS);
    clean_up();
    print_fixed(MSG_FINAL_END);
    return EXIT_FAILURE_STATUS;
}

int difference_step(bool ctl_from_creation) {
    int status = EXIT_SUCCESS_STATUS;
    if (difference_run(ctl_from_creation) == 1) {
        print_fixed(MSG_FINAL_OPEN);
        print_bytes(vdp_name);
        if (run_flags2.doc_made) {
            print_fixed(MSG_FINAL_AND);
            print_bytes(doc_name);
        }
        print_fixed(MSG_FINAL_MADE);
    } else {
        print_failed(run_flags.vdp_made, vdp_name, MSG_FINAL_NO_VDP);
        status = EXIT_FAILURE_STATUS;
    }
    clean_up();
    print_fixed(MSG_FINAL_END);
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
