#include "difference/vdp_call.h"

#include "difference/builders.h"
#include "platform/console.h"
#include "platform/raw_file_owner.h"
#include "run/helpers.h"
#include "run/messages.h"
#include "run/run_state.h"

namespace {

constexpr const char *DIFFERENCE_TOOL = "VDP.exe";
// A difference file that is not whole is never kept (a failed run removes it, a crashed one
// stops the next), so VDP.exe is told to leave its syncs to the run, which syncs the whole.
constexpr const char *SYNC_VARIABLE = "VDP_SYNC";
constexpr const char *SYNC_LEFT_TO_CALLER = "0";

struct form_row {
    const char *flag; // nullptr: the form has none
    int paths;
};

// In the order of vdp_form.
const form_row FORMS[] = {
    {"-e", 2},    // removal: the backup name, the old file
    {nullptr, 2}, // change: the old file under its versioned name, the new file
    {"-c", 1},    // addition: the new file
    {"-r", 2},    // rename: the old file, the new file
    {"-n", 0},    // no entries: an update that changes nothing
};

} // namespace

int call_vdp(vdp_form form, const char *first, const char *second,
             const work_meanwhile *meanwhile) {
    const form_row &row = FORMS[form];
    const char *argv[6];
    int n = 0;
    argv[n++] = DIFFERENCE_TOOL;
    if (row.flag != nullptr) {
        argv[n++] = row.flag;
    }
    if (row.paths >= 1) {
        argv[n++] = first;
    }
    if (row.paths == 2) {
        argv[n++] = second;
    }
    argv[n++] = vdp_name;
    argv[n] = nullptr;
    // Where it cannot be set, the call syncs for itself: slower, nothing lost.
    os.set_env(SYNC_VARIABLE, SYNC_LEFT_TO_CALLER);
    return run_helper(DIFFERENCE_TOOL, argv, meanwhile);
}

int make_empty_difference_file() {
    if (run_flags.vdp_made) {
        return 1;
    }
    if (call_vdp(VDP_EMPTY, nullptr, nullptr) != 1) {
        return 0;
    }
    run_flags.vdp_made = 1;
    return 1;
}

int sync_difference_file() {
    raw_file_owner file(os.open_raw_read(vdp_name));
    if (file.file == nullptr || os.raw_sync(file.file) != 1 || os.sync_directory("") != 1) {
        print_error(MSG_CANNOT_WRITE, {vdp_name});
        return 0;
    }
    return 1;
}
