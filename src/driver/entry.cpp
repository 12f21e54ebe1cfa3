#include "driver/entry.h"

#include "driver/clean_up.h"
#include "driver/command_line.h"
#include "driver/runs.h"
#include "driver/runs_common.h"
#include "platform/console.h"
#include "run/file_names.h"
#include "run/messages.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int EXIT_SUCCESS_STATUS = 0;
constexpr int EXIT_USAGE_STATUS = 1;
constexpr int EXIT_FAILURE_STATUS = 255;

// Which run an interruption stops.
enum run_phase { NO_RUN, CREATION, DIFFERENCE };

run_phase phase = NO_RUN;
// This process made the control file that the difference run uses.
bool ctl_from_creation = false;
// A signal came while no run could be stopped: the next run stops at once.
bool interrupted_meanwhile = false;

// vorsa.cfg stands beside the program itself, wherever it was started from. When that place
// cannot be named, there is no vorsa.cfg: never one of the current directory.
void locate_configuration() {
    if (os.own_path(cfg_path, PATH_CAP) != 1 || replace_name(cfg_path, CONFIG_NAME) != 1) {
        cfg_path[0] = 0;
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

void print_final_failure(run_phase which) {
    if (which == CREATION) {
        print_failed(run_flags.ctl_made, ctl_path, MSG_VRS_FAILED);
    } else {
        print_failed(run_flags.vdp_made, vdp_name, MSG_VDP_FAILED);
    }
}

// An interrupted run fails like any other, and everything it made goes, also the control
// file that an immediate run made for itself: the directory is left as it was.
[[noreturn]] void abandon_run() {
    print_error(MSG_INTERRUPTED);
    print_final_failure(phase);
    clean_up();
    if (phase == DIFFERENCE && ctl_from_creation) {
        os.delete_file(ctl_path);
    }
    std::exit(EXIT_FAILURE_STATUS);
}

// A run that has succeeded is not undone: its files are complete.
void on_interruption() {
    if (phase != NO_RUN && !run_flags.succeeded) {
        abandon_run();
    }
    interrupted_meanwhile = true;
}

void begin_run(run_phase which) {
    phase = which;
    if (interrupted_meanwhile) {
        abandon_run();
    }
}

// Once a run has its result, a signal no longer changes it.
void end_run() {
    phase = NO_RUN;
}

// -1: go on with the difference run; otherwise the exit status.
int creation_step() {
    begin_run(CREATION);
    int r = creation_run();
    end_run();
    if (r == 1) {
        print_error(MSG_MADE, {ctl_path});
    }
    if (r == 1 || r == -1) {
        clean_up();
        ctl_from_creation = r == 1;
        return opt_immediate == 1 ? -1 : EXIT_SUCCESS_STATUS;
    }
    print_final_failure(CREATION);
    clean_up();
    return EXIT_FAILURE_STATUS;
}

int difference_step() {
    begin_run(DIFFERENCE);
    int status = EXIT_SUCCESS_STATUS;
    if (difference_run(ctl_from_creation) != 1) {
        end_run();
        print_final_failure(DIFFERENCE);
        status = EXIT_FAILURE_STATUS;
    } else {
        end_run();
        if (run_flags2.doc_made) {
            print_error(MSG_BOTH_MADE, {vdp_name, doc_name});
        } else {
            print_error(MSG_MADE, {vdp_name});
        }
    }
    clean_up();
    return status;
}

} // namespace

int vorsa_main(int argc, char **argv) {
    os.catch_interruptions(on_interruption);
    print_banner();
    reset_run_state();
    ctl_path[0] = 0;
    org_arc.path[0] = 0;
    new_arc.path[0] = 0;
    int status = 0;
    if (parse_command_line(argc, argv, &status) != 1) {
        return status;
    }
    locate_configuration();
    if (org_arc.path[0] == 0 || (new_arc.path[0] == 0 && opt_immediate == 1)) {
        print_usage();
        return EXIT_USAGE_STATUS;
    }
    if (new_arc.path[0] == 0 || opt_immediate == 1) {
        int16_t given_ver_fig = opt_ver_fig;
        char given_ctl_path[PATH_CAP];
        std::strcpy(given_ctl_path, ctl_path);
        status = creation_step();
        if (status != -1) {
            return status;
        }
        reset_run_state();
        if (!ctl_from_creation) {
            // A control file that was there already is read as a plain difference run reads
            // it, its ver_fig checked against vorsa.cfg's, not taken on trust from it.
            opt_ver_fig = given_ver_fig;
            std::strcpy(ctl_path, given_ctl_path);
        }
    }
    return difference_step();
}
