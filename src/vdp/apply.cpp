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

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

constexpr size_t COPY_CHUNK = 1 << 16;
// The decoder hands on small pieces; the temporary file is written in blocks of this size.
constexpr size_t FILE_BLOCK = 1 << 18;

// Whether the file is still there with the size the plan saw (the plan has checked its hash;
// the rebuilt content's own hash is checked at the end).
int check_file(const std::string &path, uint32_t size) {
    file_info info;
    if (os.get_file_info(path.c_str(), &info) != 1 || info.is_dir) {
        print_error(VDP_NOT_FOUND, {path});
        return 0;
    }
    if (info.size != size) {
        print_error(VDP_CONTENT_DIFFERS, {path});
        return 0;
    }
    return 1;
}

// Puts a journal state in place from the file written ahead (if any), and then writes `next`
// ahead. Not before the directory is synced: a swap leaves the state before under the next
// file's name, and until the swap is on the disk the disk may still hold that file as the
// journal, which a write over it would change.
int advance_journal(const std::string &dir, const journal &state, raw_file_owner ahead,
                    const journal &next, raw_file_owner *next_ahead) {
    int placed = place_journal(dir, state, std::move(ahead));
    if (placed != JOURNAL_WRITTEN) {
        return placed;
    }
    if (sync_dir(dir) != 1) {
        return JOURNAL_UNSURE;
    }
    write_journal_ahead(dir, next, next_ahead);
    return JOURNAL_WRITTEN;
}

// The journal's first state, written ahead: put in place before the first temporary file is
// made, so that its syncs run beside the decode of that file's content. The next state is
// then written ahead in turn.
struct journal_gate {
    const std::string *dir;
    const journal *state;
    raw_file_owner ahead;
    bool placed;
    const journal *next;
    raw_file_owner *next_ahead;
};

// 1 when the state is in place and on the disk; 0 after a message (the apply then rolls
// back: the journal may be in place even though its write failed at the last sync).
int open_gate(journal_gate *gate) {
    if (gate->placed) {
        return 1;
    }
    gate->placed = true;
    return advance_journal(*gate->dir, *gate->state, std::move(gate->ahead), *gate->next,
                           gate->next_ahead) == JOURNAL_WRITTEN
               ? 1
               : 0;
}

// Where a rebuilt content goes as it is made: into a temporary file (none when only tested)
// and into its hash. A temporary file that waits for the journal (`gate`) is made when the
// content is complete or a block of it (FILE_BLOCK) is held.
struct content_out {
    raw_file *file;
    content_hasher hasher;
    uint64_t size;
    int write_failed;
    std::vector<uint8_t> pending; // bytes not yet written to the file
    journal_gate *gate;
    raw_file_owner *made; // where the temporary file goes, when it waits for the journal
    std::string path;
    int journal_failed;
};

// Each block goes out to the disk while the next is made, so that the file's sync at the end
// has little left to wait for.
int write_block(content_out *out, const uint8_t *data, size_t n) {
    if (os.raw_write(out->file, data, n) != 1) {
        out->write_failed = 1;
        return 0;
    }
    os.raw_write_out(out->file);
    return 1;
}

int make_waiting_file(content_out *out) {
    if (open_gate(out->gate) != 1) {
        out->journal_failed = 1;
        return 0;
    }
    out->gate = nullptr;
    *out->made = raw_file_owner(os.create_raw(out->path.c_str()));
    out->file = out->made->file;
    if (out->file == nullptr) {
        out->write_failed = 1;
        return 0;
    }
    return 1;
}

int flush_out(content_out *out) {
    if (out->gate != nullptr && make_waiting_file(out) != 1) {
        return 0;
    }
    if (out->file != nullptr && !out->pending.empty() &&
        write_block(out, out->pending.data(), out->pending.size()) != 1) {
        return 0;
    }
    out->pending.clear();
    return 1;
}

int put_new(void *self, const uint8_t *data, size_t n) {
    auto *out = static_cast<content_out *>(self);
    hasher_add(&out->hasher, data, n);
    out->size += n;
    if (out->file == nullptr && out->gate == nullptr) {
        return 1;
    }
    if (out->pending.size() + n > FILE_BLOCK && !flush_out(out)) {
        return 0;
    }
    if (n >= FILE_BLOCK && out->gate == nullptr) {
        return write_block(out, data, n);
    }
    if (out->pending.capacity() < FILE_BLOCK) {
        out->pending.reserve(FILE_BLOCK);
    }
    out->pending.insert(out->pending.end(), data, data + n);
    return 1;
}

// The decoder asks for each cover's old bytes, and for the stretches around literals, in one
// piece each: mostly a few dozen bytes, anywhere in the old content, often near a piece asked
// for a little before. Small pieces come from a cache of old blocks, read a run of missing
// blocks at a time; large ones are read as they are asked for.
constexpr size_t OLD_BLOCK = 4096;
constexpr size_t OLD_SLOTS = 256;
constexpr size_t OLD_DIRECT_READ = 4 * OLD_BLOCK;
constexpr uint64_t NO_POSITION = UINT64_MAX;

struct old_cache {
    // OLD_SLOTS blocks, block b in slot b % OLD_SLOTS; left unset, so that only the pages of
    // slots in use are ever touched.
    std::unique_ptr<uint8_t[]> bytes;
    std::vector<uint64_t> held; // per slot, the block it holds plus one; 0 for none
    uint64_t file_at;           // where the file is positioned, or NO_POSITION
};

// What a payload is decoded from (the old file, read where the payload points) and into.
struct decode_ends {
    raw_file *old_file;
    uint64_t old_size;
    int read_failed;
    content_out *out;
    old_cache cache;
};

int read_at(decode_ends *ends, uint64_t pos, uint8_t *dst, size_t n) {
    old_cache &cache = ends->cache;
    if (cache.file_at != pos && os.raw_seek(ends->old_file, pos) != 1) {
        cache.file_at = NO_POSITION;
        return 0;
    }
    cache.file_at = NO_POSITION;
    if (os.raw_read_block(ends->old_file, dst, n) != 1) {
        return 0;
    }
    cache.file_at = pos + n;
    return 1;
}

bool is_held(const old_cache &cache, uint64_t block) {
    return cache.held[block % OLD_SLOTS] == block + 1;
}

// Reads the blocks [first, last] into their slots, a run of neighbouring slots at a time.
int fill_blocks(decode_ends *ends, uint64_t first, uint64_t last) {
    old_cache &cache = ends->cache;
    for (uint64_t b = first; b <= last;) {
        uint64_t run_end = std::min(last + 1, b + OLD_SLOTS - b % OLD_SLOTS);
        uint64_t from = b * OLD_BLOCK;
        uint64_t to = std::min(run_end * OLD_BLOCK, ends->old_size);
        for (uint64_t k = b; k < run_end; ++k) {
            cache.held[k % OLD_SLOTS] = 0;
        }
        if (read_at(ends, from, cache.bytes.get() + (b % OLD_SLOTS) * OLD_BLOCK,
                    static_cast<size_t>(to - from)) != 1) {
            return 0;
        }
        for (uint64_t k = b; k < run_end; ++k) {
            cache.held[k % OLD_SLOTS] = k + 1;
        }
        b = run_end;
    }
    return 1;
}

int read_cached(decode_ends *ends, uint64_t pos, uint8_t *dst, size_t n) {
    old_cache &cache = ends->cache;
    if (cache.bytes == nullptr) {
        cache.bytes.reset(new uint8_t[OLD_SLOTS * OLD_BLOCK]);
        cache.held.assign(OLD_SLOTS, 0);
    }
    uint64_t first = pos / OLD_BLOCK;
    uint64_t last = (pos + n - 1) / OLD_BLOCK;
    uint64_t missing_first = first;
    while (missing_first <= last && is_held(cache, missing_first)) {
        ++missing_first;
    }
    if (missing_first <= last) {
        uint64_t missing_last = last;
        while (is_held(cache, missing_last)) {
            --missing_last;
        }
        if (fill_blocks(ends, missing_first, missing_last) != 1) {
            return 0;
        }
    }
    for (uint64_t b = first; b <= last; ++b) {
        uint64_t from = std::max(pos, b * OLD_BLOCK);
        uint64_t to = std::min(pos + n, (b + 1) * OLD_BLOCK);
        std::memcpy(dst + (from - pos),
                    cache.bytes.get() + (b % OLD_SLOTS) * OLD_BLOCK + from % OLD_BLOCK,
                    static_cast<size_t>(to - from));
    }
    return 1;
}

int read_old(void *self, uint64_t pos, uint8_t *dst, size_t n) {
    auto *ends = static_cast<decode_ends *>(self);
    if (n == 0) {
        return 1;
    }
    int ok =
        ends->old_file != nullptr && pos <= ends->old_size && n <= ends->old_size - pos
            ? (n >= OLD_DIRECT_READ ? read_at(ends, pos, dst, n) : read_cached(ends, pos, dst, n))
            : 0;
    if (ok != 1) {
        ends->read_failed = 1;
    }
    return ok;
}

int put_decoded(void *self, const uint8_t *data, size_t n) {
    return put_new(static_cast<decode_ends *>(self)->out, data, n);
}

// Copies a file that holds the wanted content.
int copy_content(const std::string &path, content_out *out) {
    raw_file_owner file(os.open_raw_read(path.c_str()));
    if (file.file == nullptr) {
        print_error(VDP_CANNOT_READ, {path});
        return 0;
    }
    uint8_t chunk[COPY_CHUNK];
    long n = 0;
    while ((n = os.raw_read(file.file, chunk, sizeof chunk)) > 0) {
        if (put_new(out, chunk, static_cast<size_t>(n)) != 1) {
            return 0;
        }
    }
    if (n != 0) {
        print_error(VDP_CANNOT_READ, {path});
        return 0;
    }
    return 1;
}

// Decodes the payload against the old content in `source` (empty: none).
int decode_into(const char *patch, const patch_entry &writer, size_t number,
                const std::string &source, uint32_t source_size, content_out *out) {
    const vdp_entry &fields = writer.fields;
    content block;
    const uint8_t *payload = nullptr;
    if (load_payload(patch, writer, number, &block, &payload) != 1) {
        return 0;
    }
    raw_file_owner file(source.empty() ? nullptr : os.open_raw_read(source.c_str()));
    if (!source.empty() && file.file == nullptr) {
        print_error(VDP_CANNOT_READ, {source});
        return 0;
    }
    decode_ends ends{file.file, source_size, 0, out, {nullptr, {}, NO_POSITION}};
    delta_io io{&ends, read_old, put_decoded};
    if (delta_decode_stream(fields.method, source_size, payload, fields.payload_size,
                            fields.new_size, io) == 1) {
        return 1;
    }
    if (ends.read_failed) {
        print_error(VDP_CANNOT_READ, {source});
    } else if (!out->write_failed) {
        print_error(VDP_ENTRY_UNDECODABLE, {patch, std::to_string(number)});
    }
    return 0;
}

// The new content of a name that gets written, made into `out` and checked against its hash.
int rebuild(const char *patch, const std::vector<patch_entry> &entries, const apply_plan &plan,
            const std::string &dir, const name_plan &name, content_out *out) {
    const patch_entry &writer = entries[name.writer];
    const vdp_entry &fields = writer.fields;
    int ok = 1;
    if (name.write_from_itself) {
        std::string path = path_in(dir, name.real_name);
        ok = check_file(path, fields.new_size) == 1 && copy_content(path, out) == 1;
    } else {
        const name_plan *from = source_of(plan, fields);
        std::string source = from != nullptr ? path_in(dir, from->real_name) : "";
        if (from != nullptr && check_file(source, from->old_size) != 1) {
            return 0;
        }
        ok = fields.method == METHOD_NONE ? copy_content(source, out)
                                          : decode_into(patch, writer, name.writer + 1, source,
                                                        from != nullptr ? from->old_size : 0, out);
    }
    if (ok != 1 || flush_out(out) != 1) {
        return 0;
    }
    if (out->size != fields.new_size || !(hasher_digest(out->hasher) == fields.new_hash)) {
        print_error(VDP_ENTRY_WRONG_RESULT, {patch, std::to_string(name.writer + 1)});
        return 0;
    }
    return 1;
}

// Makes the temporary file of a name: its new content, synced, with its time and attribute.
// While `gate` is not open, the file is made only once it is.
int write_temporary(const char *patch, const std::vector<patch_entry> &entries,
                    const apply_plan &plan, const std::string &dir, const std::string &temp,
                    const name_plan &name, journal_gate *gate) {
    const vdp_entry &writer = entries[name.writer].fields;
    std::string path = path_in(dir, temp);
    std::string shown = path_in(dir, name.real_name);
    raw_file_owner file;
    content_out out{nullptr, {}, 0, 0, {}, nullptr, &file, path, 0};
    if (gate->placed) {
        file = raw_file_owner(os.create_raw(path.c_str()));
        if (file.file == nullptr) {
            print_error(VDP_CANNOT_WRITE, {shown});
            return 0;
        }
        out.file = file.file;
    } else {
        out.gate = gate;
    }
    if (out.hasher.state == nullptr) {
        print_error(VDP_NO_MEMORY, {shown});
        return 0;
    }
    int made = rebuild(patch, entries, plan, dir, name, &out);
    if (made != 1 && (out.journal_failed || !out.write_failed)) {
        return 0;
    }
    if (made != 1) {
        print_error(VDP_CANNOT_WRITE, {shown});
        return 0;
    }
    // Time and attribute before the sync, so that a crash cannot leave the content without them.
    if (os.set_file_time(path.c_str(), dos_to_unix_time(writer.new_date, writer.new_time)) != 1) {
        print_error(VDP_CANNOT_SET_TIME, {shown});
        return 0;
    }
    if ((writer.flags & FLAG_READ_ONLY) != 0 && os.set_read_only(path.c_str(), true) != 1) {
        print_error(VDP_CANNOT_SET_ATTR, {shown});
        return 0;
    }
    if (os.raw_sync(file.file) != 1 || file.close() != 1) {
        print_error(VDP_CANNOT_WRITE, {shown});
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
                      const std::vector<std::string> &temps, journal_gate *gate) {
    size_t written = 0;
    size_t writes = writes_in(plan);
    progress_steps(written, writes);
    for (size_t i = 0; i < plan.names.size(); ++i) {
        const name_plan &name = plan.names[i];
        if (name.action != ACTION_WRITE) {
            continue;
        }
        if (write_temporary(patch, entries, plan, dir, temps[i], name, gate) != 1) {
            return 0;
        }
        progress_steps(++written, writes);
    }
    return open_gate(gate) == 1 && sync_dir(dir) == 1 ? 1 : 0;
}

// Every name a step goes to was found free, in any case, by the plan (or moved aside since),
// and every name it comes from has its own spelling: none is looked up again.
int make_steps(const std::string &dir, const journal &state) {
    for (const switch_step &step : state.steps) {
        std::string from = path_in(dir, step.from);
        std::string to = path_in(dir, step.to);
        if (os.rename_as_spelled(from.c_str(), to.c_str()) != 1) {
            print_error(VDP_RENAME_FAILED, {from, to});
            return 0;
        }
    }
    return sync_dir(dir);
}

// Everything from the journal's first state on: on failure, rolled back. Each state is
// written ahead, so that its sync runs beside the work before it: the first one beside the
// decode of the first new content, the switching one beside the temporary files, the
// committed one beside the renames.
int carry_out(const char *patch, const std::vector<patch_entry> &entries, const apply_plan &plan,
              const target_dir &target, journal *state, const std::vector<std::string> &temps) {
    const std::string &dir = target.path;
    journal switching{STAGE_SWITCHING, state->steps};
    journal committed{STAGE_COMMITTED, state->steps};
    raw_file_owner switching_ahead;
    raw_file_owner committed_ahead;
    journal_gate gate{&dir, state, {}, false, &switching, &switching_ahead};
    write_journal_ahead(dir, *state, &gate.ahead);
    int ok = write_temporaries(patch, entries, plan, dir, temps, &gate);
    if (ok == 1) {
        state->stage = STAGE_SWITCHING;
        int written = advance_journal(dir, switching, std::move(switching_ahead), committed,
                                      &committed_ahead);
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
        int written = place_journal(dir, committed, std::move(committed_ahead));
        if (written == JOURNAL_WRITTEN && sync_dir(dir) != 1) {
            written = JOURNAL_UNSURE;
        }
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
        gate.ahead.close();
        switching_ahead.close();
        committed_ahead.close();
        print_error(roll_back(dir, *state) == 1 ? VDP_UNCHANGED : VDP_NOT_RECOVERED,
                    {target.shown});
        return 0;
    }
    if (finish(dir, *state, true) != 1) {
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
        content_out out{nullptr, {}, 0, 0, {}, nullptr, nullptr, {}, 0};
        if (out.hasher.state == nullptr) {
            print_error(VDP_NO_MEMORY, {path_in(dir, name.real_name)});
            ok = 0;
        } else if (rebuild(patch, entries, plan, dir, name, &out) != 1) {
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
    if (carry_out(patch, entries, plan, target, &state, temps) != 1) {
        return 0;
    }
    print_error(VDP_APPLIED, {patch, target.shown});
    return 1;
}
