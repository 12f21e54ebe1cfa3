// While VDP.exe runs for one row, the comparisons of the rows after it are made, one after
// another in row order, up to the next row that needs a call of its own; their results and
// the messages of those that failed are held until each row comes, as if it were compared
// then. What no call leaves time for is compared when its row comes.
#pragma once

#include "difference/vdp_call.h"
#include "platform/platform.h"

// What a row of a builder does before the next call.
enum row_kind {
    ROW_COMPARED, // its files are compared; a call follows when they differ
    ROW_PASSED,   // nothing: no comparison, no call
    ROW_CALLS,    // a call without a comparison
    ROW_END,      // past the last row
};

struct row_plan {
    row_kind kind;
    char org_path[PATH_CAP]; // the files of a compared row
    char new_path[PATH_CAP];
};

// The builder's own account of the row `row`.
using row_planner = void (*)(int row, row_plan *plan, const void *context);

// From now on the rows are planned by `planner`; nothing is held.
void begin_rows(row_planner planner, const void *context);

// The comparison of a compared row, made now or held since: 1 same, 0 different, -1 failure
// after its message.
int compare_row(int row, const char *org_path, const char *new_path);

// call_vdp for the row `row`, comparing the rows after it meanwhile. `renamed` is the row's
// original file while it is under its versioned name for the call (nullptr: none).
int call_vdp_for_row(int row, vdp_form form, const char *first, const char *second,
                     const char *renamed);
