/*
 * Follows the files section row by row, then makes a second pass over the new files. The first
 * pass sends removals and changes and marks each new file it meets as paired; the second sends
 * whatever is left unmarked as an addition, so it can only run after the first is complete.
 * Renames are not recognised here: a file with a new name comes out as a removal and an addition.
 */
#include "archive/file_table.h"
#include "archive/versions.h"
#include "difference/ahead.h"
#include "difference/builders.h"
#include "difference/renames.h"
#include "difference/vdp_call.h"
#include "difference/work_paths.h"
#include "platform/dos_names.h"
#include "run/file_names.h"

#include <cstring>

namespace {

// A row of the files section: its member is compared with the new file of that name, or,
// gone from the new release, removed; a row that makes no difference is passed over.
void plan_listing_row(int row, row_plan *plan, const void *context) {
    if (row >= TABLE_MAX || file_table[row][COL_PATTERN].end) {
        plan->kind = ROW_END;
        return;
    }
    const column_index &new_files = *static_cast<const column_index *>(context);
    const char *member = file_table[row][COL_MEMBER].name;
    work_path(plan->org_path, org_arc.work_dir, member);
    work_path(plan->new_path, new_arc.work_dir, member);
    // Tested before no_diff, so a member that is gone is reported as removed even when its row
    // asks for no difference.
    if (find_indexed(new_files, member) == NOT_FOUND_ROW) {
        plan->kind = ROW_CALLS;
    } else {
        plan->kind = file_table[row][COL_PATTERN].no_diff ? ROW_PASSED : ROW_COMPARED;
    }
}

int removed_file(int row, char *versioned, const char *old_path) {
    // A row versioned as itself would give the backup the old file's own path, so its extension is
    // replaced in the caller's buffer.
    if (equal_ignoring_case(versioned, old_path)) {
        replace_ext(versioned, PATH_CAP, REMOVAL_EXT);
    }
    if (call_vdp_for_row(row, VDP_REMOVAL, versioned, old_path, nullptr) != 1) {
        return 0;
    }
    // Marked only after the call succeeded.
    file_table[row][COL_PATTERN].erased = 1;
    run_flags.set_changed = 1;
    run_flags.vdp_made = 1;
    return 1;
}

// The old file goes to the difference tool under its versioned name.
int changed_file(int row, const char *old_path, const char *versioned, const char *new_path) {
    char call_path[PATH_CAP];
    if (give_versioned_name(old_path, versioned, call_path) != 1) {
        return 0;
    }
    int called = call_vdp_for_row(row, VDP_CHANGE, call_path, new_path, old_path);
    if (called == 1) {
        run_flags.vdp_made = 1;
    }
    // Taking the name back stands first in the condition so that it also runs after a failed call;
    // both must succeed.
    return take_versioned_name_back(old_path, call_path) == 1 && called == 1 ? 1 : 0;
}

int files_section_row(const column_index &new_files, int row) {
    const char *member = file_table[row][COL_MEMBER].name;
    row_plan plan;
    plan_listing_row(row, &plan, &new_files);
    char versioned[PATH_CAP];
    versioned_path(versioned, row);
    if (plan.kind == ROW_CALLS) {
        return removed_file(row, versioned, plan.org_path);
    }
    if (plan.kind == ROW_COMPARED) {
        int same = compare_row(row, plan.org_path, plan.new_path);
        if (same == -1) {
            return 0;
        }
        if (same == 0 && changed_file(row, plan.org_path, versioned, plan.new_path) != 1) {
            return 0;
        }
    }
    // The lookup cannot miss: a member without a new file was planned as ROW_CALLS and has already
    // returned. Unchanged and passed rows are marked too, or added_files would send their files as
    // additions.
    file_table[find_indexed(new_files, member)][COL_NEW_FOUND].paired = 1;
    return 1;
}

int added_files() {
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_NEW_FOUND].end; ++row) {
        if (file_table[row][COL_NEW_FOUND].paired) {
            continue;
        }
        char new_path[PATH_CAP];
        work_path(new_path, new_arc.work_dir, file_table[row][COL_NEW_FOUND].name);
        // Called without work to do meanwhile, since no comparisons remain at this point.
        if (call_vdp(VDP_ADDITION, new_path, nullptr) != 1) {
            return 0;
        }
        run_flags.set_changed = 1;
        run_flags.vdp_made = 1;
    }
    return 1;
}

} // namespace

int build_listing_order() {
    column_index new_files = index_column(COL_NEW_FOUND);
    begin_rows(plan_listing_row, &new_files);
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_PATTERN].end; ++row) {
        if (files_section_row(new_files, row) != 1) {
            return 0;
        }
    }
    return added_files();
}
