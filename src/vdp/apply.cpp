#include "vdp/apply.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/progress.h"
#include "platform/raw_file_owner.h"
#include "vdp/content.h"
#include "vdp/delta/delta.h"
#include "vdp/journal.h"
#include "vdp/messages.h"
#include "vdp/patch_file.h"
#include "vdp/plan.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr unsigned WORK_NUMBER_LIMIT = 1000000;
// The longest name put after the directory: a work name.
constexpr size_t LONGEST_NAME = 14;

// The directory an apply or test works in, and how messages name it.
struct target_dir {
    std::string path;  // "" for the current directory
    std::string shown; // "." for the current directory
};

int check_dir(const char *dir, target_dir *target) {
    target->path = dir != nullptr ? dir : "";
    target->shown = dir != nullptr ? dir : ".";
    if (dir == nullptr) {
        return 1;
    }
    file_info info;
    if (strlen(dir) + 1 + LONGEST_NAME >= PATH_CAP || os.get_file_info(dir, &info) != 1 ||
        !info.is_dir) {
        print_error(VDP_NOT_FOUND, {dir});
        return 0;
    }
    return 1;
}

// One apply at a time in a directory, from before its journal is read to the end: a second
// one would take the first one's live journal for an interrupted apply.
int hold_dir(const target_dir &target, raw_file_owner *lock) {
    raw_file *held = nullptr;
    int got = os.lock_directory(target.path.c_str(), &held);
    *lock = raw_file_owner(held);
    if (got != DIR_LOCK_HELD) {
        print_error(got == DIR_LOCK_BUSY ? VDP_APPLY_RUNNING : VDP_CANNOT_LOCK, {target.shown});
        return 0;
    }
    return 1;
}

bool holds_content(const content &data, uint32_t size, const content_hash &hash) {
    return data.size == size && hash_content(data.data, data.size) == hash;
}

// Loads a file of the directory and checks that it still holds what the plan saw.
int load_checked(const std::string &path, uint32_t size, const content_hash &hash, content *out) {
    if (load_file(path, out) != 1) {
        return 0;
    }
    if (!holds_content(*out, size, hash)) {
        print_error(VDP_CONTENT_DIFFERS, {path});
        return 0;
    }
    return 1;
}

int decode_payload(const char *patch, const patch_entry &writer, size_t number,
                   const content &source, content *out) {
    const vdp_entry &fields = writer.fields;
    content block;
    const uint8_t *payload = nullptr;
    if (load_payload(patch, writer, number, &block, &payload) != 1) {
        return 0;
    }
    // A declared size gets memory only once the payload's framing can fill it.
    if (delta_can_rebuild(fields.method, source.size, payload, fields.payload_size,
                          fields.new_size) != 1) {
        print_error(VDP_ENTRY_UNDECODABLE, {patch, std::to_string(number)});
        return 0;
    }
    content rebuilt;
    if (allocate_content(fields.new_size, &rebuilt) != 1) {
        print_error(VDP_ENTRY_NO_MEMORY, {patch, std::to_string(number)});
        return 0;
    }
    if (delta_decode(fields.method, source.data, source.size, payload, fields.payload_size,
                     rebuilt.data, rebuilt.size) != 1) {
        print_error(VDP_ENTRY_UNDECODABLE, {patch, std::to_string(number)});
        return 0;
    }
    if (!holds_content(rebuilt, fields.new_size, fields.new_hash)) {
        print_error(VDP_ENTRY_WRONG_RESULT, {patch, std::to_string(number)});
        return 0;
    }
    *out = std::move(rebuilt);
    return 1;
}

// The new content of a name that gets written, rebuilt in memory.
int rebuild(const char *patch, const std::vector<patch_entry> &entries, const apply_plan &plan,
            const std::string &dir, const name_plan &name, content *out) {
    const patch_entry &writer = entries[name.writer];
    const vdp_entry &fields = writer.fields;
    if (name.write_from_itself) {
        return load_checked(path_in(dir, name.real_name), fields.new_size, fields.new_hash, out);
    }
    content source;
    const name_plan *from = source_of(plan, fields);
    if (from != nullptr &&
        load_checked(path_in(dir, from->real_name), from->old_size, from->old_hash, &source) != 1) {
        return 0;
    }
    if (fields.method == METHOD_NONE) {
        *out = std::move(source);
        return 1;
    }
    return decode_payload(patch, writer, name.writer + 1, source, out);
}

int write_temporary(const std::string &dir, const std::string &temp, const name_plan &name,
                    const vdp_entry &writer, const content &data) {
    std::string path = path_in(dir, temp);
    std::string shown = path_in(dir, name.real_name);
    raw_file *file = os.create_raw(path.c_str());
    if (file == nullptr) {
        print_error(VDP_CANNOT_WRITE, {shown});
        return 0;
    }
    int ok =
        (data.size == 0 || os.raw_write(file, data.data, data.size) == 1) && os.raw_sync(file) == 1
            ? 1
            : 0;
    if (os.raw_close(file) != 1 || ok != 1) {
        print_error(VDP_CANNOT_WRITE, {shown});
        return 0;
    }
    if (os.set_file_time(path.c_str(), dos_to_unix_time(writer.new_date, writer.new_time)) != 1) {
        print_error(VDP_CANNOT_SET_TIME, {shown});
        return 0;
    }
    if ((writer.flags & FLAG_READ_ONLY) != 0 && os.set_read_only(path.c_str(), true) != 1) {
        print_error(VDP_CANNOT_SET_ATTR, {shown});
        return 0;
    }
    return 1;
}

// A work name free in the directory, counting on from `*next`.
int free_work_name(const std::string &dir, const char *suffix, unsigned *next, std::string *name) {
    file_info info;
    for (; *next < WORK_NUMBER_LIMIT; ++*next) {
        *name = work_name(*next, suffix);
        if (os.get_file_info(path_in(dir, *name).c_str(), &info) != 1) {
            ++*next;
            return 1;
        }
    }
    print_error(VDP_CANNOT_CREATE, {path_in(dir, *name)});
    return 0;
}

// The renames: first every old file that goes moves aside (or to its backup name), then every
// temporary file moves to its name. `temps` gets, per name, its temporary file.
int plan_steps(const std::string &dir, const apply_plan &plan, journal *state,
               std::vector<std::string> *temps) {
    unsigned next = 0;
    temps->assign(plan.names.size(), "");
    for (const name_plan &name : plan.names) {
        if (name.action == ACTION_NONE || name.now != NOW_FILE) {
            continue;
        }
        if (!name.backup.empty()) {
            state->steps.push_back({STEP_BACK_UP, name.real_name, name.backup});
            continue;
        }
        std::string aside;
        if (free_work_name(dir, OLD_SUFFIX, &next, &aside) != 1) {
            return 0;
        }
        state->steps.push_back({STEP_SET_ASIDE, name.real_name, aside});
    }
    for (size_t i = 0; i < plan.names.size(); ++i) {
        if (plan.names[i].action != ACTION_WRITE) {
            continue;
        }
        if (free_work_name(dir, NEW_SUFFIX, &next, &(*temps)[i]) != 1) {
            return 0;
        }
        state->steps.push_back({STEP_PUT, (*temps)[i], plan.names[i].real_name});
    }
    return 1;
}

// The names that get a new content: the steps a progress line counts.
size_t writes_in(const apply_plan &plan) {
    size_t writes = 0;
    for (const name_plan &name : plan.names) {
        writes += name.action == ACTION_WRITE ? 1 : 0;
    }
    return writes;
}

int write_temporaries(const char *patch, const std::vector<patch_entry> &entries,
                      const apply_plan &plan, const std::string &dir,
                      const std::vector<std::string> &temps) {
    size_t written = 0;
    size_t writes = writes_in(plan);
    progress_steps(written, writes);
    for (size_t i = 0; i < plan.names.size(); ++i) {
        const name_plan &name = plan.names[i];
        if (name.action != ACTION_WRITE) {
            continue;
        }
        content data;
        if (rebuild(patch, entries, plan, dir, name, &data) != 1 ||
            write_temporary(dir, temps[i], name, entries[name.writer].fields, data) != 1) {
            return 0;
        }
        progress_steps(++written, writes);
    }
    return sync_dir(dir);
}

int make_steps(const std::string &dir, const journal &state) {
    for (const switch_step &step : state.steps) {
        std::string from = path_in(dir, step.from);
        std::string to = path_in(dir, step.to);
        if (os.rename_file(from.c_str(), to.c_str()) != 1) {
            print_error(VDP_RENAME_FAILED, {from, to});
            return 0;
        }
    }
    return sync_dir(dir);
}

// Everything after the journal's first state is written: on failure, rolled back.
int carry_out(const char *patch, const std::vector<patch_entry> &entries, const apply_plan &plan,
              const target_dir &target, journal *state, const std::vector<std::string> &temps) {
    const std::string &dir = target.path;
    int ok = write_temporaries(patch, entries, plan, dir, temps);
    if (ok == 1) {
        state->stage = STAGE_SWITCHING;
        int written = write_journal(dir, *state);
        ok = written == JOURNAL_WRITTEN ? 1 : 0;
        if (written == JOURNAL_NOT_WRITTEN) {
            // Nothing was switched, and the journal still says so.
            state->stage = STAGE_WRITING;
        }
    }
    if (ok == 1) {
        ok = make_steps(dir, *state);
    }
    if (ok == 1) {
        state->stage = STAGE_COMMITTED;
        int written = write_journal(dir, *state);
        if (written == JOURNAL_UNSURE) {
            // The commit may or may not last: the next apply goes by the journal it finds.
            print_error(VDP_NOT_RECOVERED, {target.shown});
            return 0;
        }
        if (written == JOURNAL_NOT_WRITTEN) {
            state->stage = STAGE_SWITCHING;
            ok = 0;
        }
    }
    if (ok != 1) {
        print_error(roll_back(dir, *state) == 1 ? VDP_UNCHANGED : VDP_NOT_RECOVERED,
                    {target.shown});
        return 0;
    }
    if (finish(dir, *state) != 1) {
        print_error(VDP_NOT_RECOVERED, {target.shown});
        return 0;
    }
    return 1;
}

// Reads the patch and decides, for every name, what the apply does.
int prepare(const char *patch, const target_dir &target, bool keep_backups,
            std::vector<patch_entry> *entries, apply_plan *plan) {
    return read_patch(patch, entries) == 1 && collect_names(patch, *entries, plan) == 1 &&
                   decide_plan(*entries, target.path, keep_backups, plan) == 1
               ? 1
               : 0;
}

int dry_run(const char *patch, const std::vector<patch_entry> &entries, const apply_plan &plan,
            const std::string &dir) {
    int ok = 1;
    size_t rebuilt = 0;
    size_t writes = writes_in(plan);
    progress_steps(rebuilt, writes);
    for (const name_plan &name : plan.names) {
        if (name.action != ACTION_WRITE) {
            continue;
        }
        content data;
        if (rebuild(patch, entries, plan, dir, name, &data) != 1) {
            ok = 0;
        }
        progress_steps(++rebuilt, writes);
    }
    return ok;
}

} // namespace

int test_patch(const char *patch, const char *dir) {
    std::vector<patch_entry> entries;
    apply_plan plan;
    if (dir == nullptr) {
        if (read_patch(patch, &entries) != 1 || collect_names(patch, entries, &plan) != 1) {
            return 0;
        }
        print_error(VDP_TEST_OK, {patch});
        return 1;
    }
    target_dir target;
    if (check_dir(dir, &target) != 1) {
        return 0;
    }
    if (journal_exists(target.path)) {
        // The journal of a running apply is no interrupted one.
        raw_file_owner lock;
        if (hold_dir(target, &lock) == 1) {
            print_error(VDP_JOURNAL_PENDING, {path_in(target.path, JOURNAL_NAME)});
        }
        return 0;
    }
    if (prepare(patch, target, false, &entries, &plan) != 1 ||
        dry_run(patch, entries, plan, target.path) != 1) {
        return 0;
    }
    print_error(plan_is_done(plan) ? VDP_ALREADY_APPLIED : VDP_CAN_APPLY, {patch, target.shown});
    return 1;
}

int apply_patch(const char *patch, const char *dir, bool keep_backups) {
    target_dir target;
    raw_file_owner lock;
    if (check_dir(dir, &target) != 1 || hold_dir(target, &lock) != 1 ||
        recover(target.path, target.shown) != 1) {
        return 0;
    }
    std::vector<patch_entry> entries;
    apply_plan plan;
    if (prepare(patch, target, keep_backups, &entries, &plan) != 1) {
        print_error(VDP_UNCHANGED, {target.shown});
        return 0;
    }
    if (plan_is_done(plan)) {
        print_error(VDP_ALREADY_APPLIED, {patch, target.shown});
        return 1;
    }
    journal state{STAGE_WRITING, {}};
    std::vector<std::string> temps;
    if (plan_steps(target.path, plan, &state, &temps) != 1) {
        print_error(VDP_UNCHANGED, {target.shown});
        return 0;
    }
    if (write_journal(target.path, state) != JOURNAL_WRITTEN) {
        // The journal may be in place even though its write failed at the last sync.
        print_error(roll_back(target.path, state) == 1 ? VDP_UNCHANGED : VDP_NOT_RECOVERED,
                    {target.shown});
        return 0;
    }
    if (carry_out(patch, entries, plan, target, &state, temps) != 1) {
        return 0;
    }
    print_error(VDP_APPLIED, {patch, target.shown});
    return 1;
}
