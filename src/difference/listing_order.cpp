#include "archive/file_table.h"
#include "archive/versions.h"
#include "difference/builders.h"
#include "difference/compare.h"
#include "difference/renames.h"
#include "difference/vdp_call.h"
#include "difference/work_paths.h"
#include "platform/dos_names.h"
#include "run/file_names.h"

#include <cstring>

namespace {

int removed_file(int row, char *versioned, const char *old_path) {
    if (equal_ignoring_case(versioned, old_path)) {
        replace_ext(versioned, PATH_CAP, REMOVAL_EXT);
    }
    if (call_vdp(VDP_REMOVAL, versioned, old_path) != 1) {
        return 0;
    }
    file_table[row][COL_PATTERN].erased = 1;
    run_flags.set_changed = 1;
    run_flags.vdp_made = 1;
    return 1;
}

// The old file goes to the difference tool under its versioned name.
int changed_file(const char *old_path, const char *versioned, const char *new_path) {
    char call_path[PATH_CAP];
    if (give_versioned_name(old_path, versioned, call_path) != 1) {
        return 0;
    }
    int called = call_vdp(VDP_CHANGE, call_path, new_path);
    if (called == 1) {
        run_flags.vdp_made = 1;
    }
    return take_versioned_name_back(old_path, call_path) == 1 && called == 1 ? 1 : 0;
}

int present_file(int row, int new_row, const char *old_path, const char *versioned,
                 const char *new_path) {
    if (!file_table[row][COL_PATTERN].no_diff) {
        int same = compare_files(old_path, new_path, opt_comp_mode);
        if (same == -1) {
            return 0;
        }
        if (same == 0 && changed_file(old_path, versioned, new_path) != 1) {
            return 0;
        }
    }
    file_table[new_row][COL_NEW_FOUND].paired = 1;
    return 1;
}

int files_section_row(const column_index &new_files, int row) {
    const char *member = file_table[row][COL_MEMBER].name;
    int new_row = find_indexed(new_files, member);
    char old_path[PATH_CAP], versioned[PATH_CAP], new_path[PATH_CAP];
    work_path(old_path, org_arc.work_dir, member);
    versioned_path(versioned, row);
    work_path(new_path, new_arc.work_dir, member);
    if (new_row == NOT_FOUND_ROW) {
        return removed_file(row, versioned, old_path);
    }
    return present_file(row, new_row, old_path, versioned, new_path);
}

int added_files() {
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_NEW_FOUND].end; ++row) {
        if (file_table[row][COL_NEW_FOUND].paired) {
            continue;
        }
        char new_path[PATH_CAP];
        work_path(new_path, new_arc.work_dir, file_table[row][COL_NEW_FOUND].name);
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
    for (int row = 0; row < TABLE_MAX && !file_table[row][COL_PATTERN].end; ++row) {
        if (files_section_row(new_files, row) != 1) {
            return 0;
        }
    }
    return added_files();
}
