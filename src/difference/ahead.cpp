#include "difference/ahead.h"

#include "difference/compare.h"
#include "platform/dos_names.h"
#include "run/file_names.h"
#include "run/run_state.h"

#include <deque>

namespace {

struct held_comparison {
    int row;
    comparison found;
};

struct rows_ahead {
    row_planner planner = nullptr;
    const void *context = nullptr;
    std::deque<held_comparison> held;
    int next_row = 0; // the next row to look at while a call runs
    // The names of files that the running call writes or that are renamed for it: a row
    // that names one of them waits for its turn.
    const char *touched[4] = {};
};

rows_ahead ahead;

bool names_touched(const char *path) {
    const char *name = path + name_part(path);
    for (const char *touched : ahead.touched) {
        if (touched != nullptr && equal_ignoring_case(name, touched + name_part(touched))) {
            return true;
        }
    }
    return false;
}

// One comparison, or none when the rows before the next call are done.
int compare_next_row(void *) {
    row_plan plan;
    for (ahead.planner(ahead.next_row, &plan, ahead.context); plan.kind == ROW_PASSED;
         ahead.planner(ahead.next_row, &plan, ahead.context)) {
        ++ahead.next_row;
    }
    if (plan.kind != ROW_COMPARED || names_touched(plan.org_path) || names_touched(plan.new_path)) {
        return 0;
    }
    comparison found = compare_quietly(plan.org_path, plan.new_path, opt_comp_mode);
    ahead.held.push_back({ahead.next_row, found});
    ++ahead.next_row;
    return found.same == 1 ? 1 : 0;
}

} // namespace

void begin_rows(row_planner planner, const void *context) {
    ahead = rows_ahead{};
    ahead.planner = planner;
    ahead.context = context;
}

int compare_row(int row, const char *org_path, const char *new_path) {
    if (ahead.held.empty() || ahead.held.front().row != row) {
        return compare_files(org_path, new_path, opt_comp_mode);
    }
    comparison found = ahead.held.front().found;
    ahead.held.pop_front();
    return report_comparison(found);
}

int call_vdp_for_row(int row, vdp_form form, const char *first, const char *second,
                     const char *renamed) {
    // Whatever was held belongs to rows before this one.
    ahead.held.clear();
    ahead.next_row = row + 1;
    ahead.touched[0] = first;
    ahead.touched[1] = second;
    ahead.touched[2] = renamed;
    ahead.touched[3] = vdp_name;
    work_meanwhile meanwhile = {compare_next_row, nullptr};
    int called = call_vdp(form, first, second, &meanwhile);
    ahead.touched[0] = ahead.touched[1] = ahead.touched[2] = nullptr;
    return called;
}
