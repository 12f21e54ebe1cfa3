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

int call_and_mark(vdp_form form, const char *first, const char *second, bool changes_set) {
    if (call_vdp(form, first, second) != 1) {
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
    if (versioned) {
        versioned_path(versioned_name, section_row);
    }
    int same = compare_files(old_path, new_path, opt_comp_mode);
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
    int called = call_vdp(VDP_CHANGE, call_path, new_path);
    if (called == 1) {
        run_flags.vdp_made = 1;
    }
    if (versioned && take_versioned_name_back(old_path, call_path) != 1) {
        return 0;
    }
    return called;
}

} // namespace

int build_directory_order() {
    column_index members = index_column(COL_MEMBER);
    bool org_ended = false;
    bool new_ended = false;
    for (int row = 0; row < TABLE_MAX; ++row) {
        org_ended = org_ended || file_table[row][COL_ORG_FOUND].end;
        new_ended = new_ended || file_table[row][COL_NEW_FOUND].end;
        if (org_ended && new_ended) {
            return 1;
        }
        const char *org_name = file_table[row][COL_ORG_FOUND].name;
        const char *new_name = file_table[row][COL_NEW_FOUND].name;
        char old_path[PATH_CAP], new_path[PATH_CAP];
        work_path(old_path, org_arc.work_dir, org_name);
        work_path(new_path, new_arc.work_dir, new_name);
        int ok;
        if (org_ended) {
            ok = call_and_mark(VDP_ADDITION, new_path, nullptr, true);
        } else if (new_ended) {
            char removal_name[PATH_CAP];
            std::strcpy(removal_name, org_name);
            replace_ext(removal_name, PATH_CAP, REMOVAL_EXT);
            ok = call_and_mark(VDP_REMOVAL, removal_name, old_path, true);
        } else if (!equal_ignoring_case(org_name, new_name)) {
            ok = call_and_mark(VDP_RENAME, old_path, new_path, false);
        } else {
            ok = same_name_row(members, row, old_path, new_path);
        }
        if (ok != 1) {
            return 0;
        }
    }
    return 1;
}
