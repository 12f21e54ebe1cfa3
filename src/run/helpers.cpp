/*
 * Runs one external program, with or without work done meanwhile, and folds its outcome into 1 or
 * 0, printing a message only when the program could not be started.
 */
#include "run/helpers.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "run/messages.h"

int run_helper(const char *name, const char *const *argv, const work_meanwhile *meanwhile) {
    int status = meanwhile != nullptr ? os.run_program_meanwhile(name, argv, meanwhile)
                                      : os.run_program(name, argv);
    if (status == PROGRAM_NOT_FOUND) {
        print_error(MSG_HELPER_NOT_FOUND, {name});
    } else if (status == PROGRAM_NOT_STARTED) {
        print_error(MSG_HELPER_NOT_STARTED, {name});
    }
    return status == 0 ? 1 : 0;
}
