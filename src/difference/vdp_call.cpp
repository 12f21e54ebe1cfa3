#include "difference/vdp_call.h"

#include "run/run_state.h"

namespace {

constexpr const char *DIFFERENCE_TOOL = "VDP.exe";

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
};

} // namespace

int call_vdp(vdp_form form, const char *first, const char *second) {
    const form_row &row = FORMS[form];
    const char *argv[6];
    int n = 0;
    argv[n++] = DIFFERENCE_TOOL;
    if (row.flag != nullptr) {
        argv[n++] = row.flag;
    }
    argv[n++] = first;
    if (row.paths == 2) {
        argv[n++] = second;
    }
    argv[n++] = vdp_name;
    argv[n] = nullptr;
    return os.run_program(DIFFERENCE_TOOL, argv) == 0 ? 1 : 0;
}
