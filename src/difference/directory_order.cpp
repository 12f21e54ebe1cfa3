/*
 * Pairs the two directory listings position by position and turns each pair into at most one call
 * of VDP.exe. plan_position decides what a row is, both for the walk itself and for the
 * comparisons made ahead while a call runs, so the two agree. Pairs of equal names are compared
 * and sent only when they differ; the rest are sent without a comparison. The first failure stops
 * the walk.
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

// Where each listing ends.
struct listing_ends {
    int org_row;
    int new_row;
};

// A column without an end mark counts as full and gives TABLE_MAX.
int end_row(int column) {
    int row = 0;
    while (row < TABLE_MAX && !file_table[row][column].end) {
        ++row;
    }
    return row;
}

// A row pairs the files at one position of the two listings: equal names are the same file,
// perhaps changed; past the end of one listing the other's file is added or removed, and
// other names are a rename.
void plan_position(int row, row_plan *plan, const void *context) {
    const listing_ends &ends = *static_cast<const listing_ends *>(context);
    // Looking ahead can ask for rows past both listings, so the bound is tested before the table
    // is read.
    if (row >= TABLE_MAX || (row >= ends.org_row && row >= ends.new_row)) {
        plan->kind = ROW_END;
        return;
    }
    const char *org_name = file_table[row][COL_ORG_FOUND].name;
    const char *new_name = file_table[row][COL_NEW_FOUND].name;
    work_path(plan->org_path, org_arc.work_dir, org_name);
    work_path(plan->new_path, new_arc.work_dir, new_name);
    // With 3 original and 5 new files, rows 0 to 2 have both names, while rows 3 and 4 are
    // additions.
    bool both = row < ends.org_row && row < ends.new_row;
    plan->kind = both && equal_ignoring_case(org_name, new_name) ? ROW_COMPARED : ROW_CALLS;
}

int call_and_mark(int row, vdp_form form, const char *first, const char *second, bool changes_set) {
    if (call_vdp_for_row(row, form, first, second, nullptr) != 1) {
        return 0;
    }
    run_flags.vdp_made = 1;
    if (changes_set) {
        run_flags.set_changed = 1;
    }
    return 1;
}

// A pair of equal names: the same file, perhaps changed.
int same_name_row(const column_index &members, int row, const char *old_path,
                  const char *new_path) {
    const char *name = file_table[row][COL_ORG_FOUND].name;
    int section_row = find_indexed(members, name);
    bool versioned = section_row != NOT_FOUND_ROW;
    char versioned_name[PATH_CAP];
    std::strcpy(versioned_name, old_path);
    // A file that no row of the files section names goes to the call under its own path, with no
    // renaming.
    if (versioned) {
        versioned_path(versioned_name, section_row);
    }
    // This has to come before the call for the row, which drops any result still held.
    int same = compare_row(row, old_path, new_path);
    if (same == -1) {
        return 0;
    }
    if (same != 0) {
        return 1;
    }
    char call_path[PATH_CAP];
    std::strcpy(call_path, versioned_name);
    if (versioned && give_versioned_name(old_path, versioned_name, call_path) != 1) {
        return 0;
    }
    // old_path is passed along so that a later row naming the same file is not compared while the
    // file may be away under its versioned name.
    int called =
        call_vdp_for_row(row, VDP_CHANGE, call_path, new_path, versioned ? old_path : nullptr);
    if (called == 1) {
        run_flags.vdp_made = 1;
    }
    // Done even when the call failed, so that the original gets its name back before the failure
    // is returned.
    if (versioned && take_versioned_name_back(old_path, call_path) != 1) {
        return 0;
    }
    return called;
}

int position_row(const column_index &members, const listing_ends &ends, int row) {
    row_plan plan;
    plan_position(row, &plan, &ends);
    if (plan.kind == ROW_COMPARED) {
        return same_name_row(members, row, plan.org_path, plan.new_path);
    }
    if (row >= ends.org_row) {
        return call_and_mark(row, VDP_ADDITION, plan.new_path, nullptr, true);
    }
    if (row >= ends.new_row) {
        // The backup name is the bare file name with its extension replaced, without the work
        // directory in front.
        char removal_name[PATH_CAP];
        std::strcpy(removal_name, file_table[row][COL_ORG_FOUND].name);
        replace_ext(removal_name, PATH_CAP, REMOVAL_EXT);
        return call_and_mark(row, VDP_REMOVAL, removal_name, plan.org_path, true);
    }
    return call_and_mark(row, VDP_RENAME, plan.org_path, plan.new_path, false);
}

} // namespace

int build_directory_order() {
    column_index members = index_column(COL_MEMBER);
    listing_ends ends = {end_row(COL_ORG_FOUND), end_row(COL_NEW_FOUND)};
    // The planner keeps only a pointer to ends, which therefore has to live until the walk is
    // over.
    begin_rows(plan_position, &ends);
    for (int row = 0; row < TABLE_MAX && (row < ends.org_row || row < ends.new_row); ++row) {
        if (position_row(members, ends, row) != 1) {
            return 0;
        }
    }
    return 1;
}
