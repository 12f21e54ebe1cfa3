#include "vdp/journal.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/raw_file_owner.h"
#include "vdp/content.h"
#include "vdp/messages.h"
#include "vdp/plan.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <xxhash.h>

namespace {

constexpr uint8_t JOURNAL_MAGIC[4] = {'V', 'D', 'P', 'J'};
constexpr uint8_t JOURNAL_VERSION = 1;
constexpr size_t JOURNAL_HEADER_SIZE = 10;
constexpr size_t JOURNAL_CHECKSUM_SIZE = 8;
constexpr uint64_t JOURNAL_SIZE_LIMIT = 64ULL << 20;
constexpr size_t WORK_NUMBER_DIGITS = 6;

bool exists(const std::string &path) {
    file_info info;
    return os.get_file_info(path.c_str(), &info) == 1;
}

void put_name(std::vector<uint8_t> *out, const std::string &name) {
    out->push_back(static_cast<uint8_t>(name.size()));
    out->insert(out->end(), name.begin(), name.end());
}

std::vector<uint8_t> encode_journal(const journal &state) {
    std::vector<uint8_t> out(JOURNAL_MAGIC, JOURNAL_MAGIC + sizeof JOURNAL_MAGIC);
    out.push_back(JOURNAL_VERSION);
    out.push_back(state.stage);
    uint32_t count = static_cast<uint32_t>(state.steps.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(count >> (8 * i)));
    }
    for (const switch_step &step : state.steps) {
        out.push_back(step.kind);
        put_name(&out, step.from);
        put_name(&out, step.to);
    }
    uint64_t checksum = XXH3_64bits(out.data(), out.size());
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
    }
    return out;
}

bool is_work_name(const std::string &name) {
    if (name.size() != 4 + WORK_NUMBER_DIGITS + 4 || name.compare(0, 4, ".VDP") != 0) {
        return false;
    }
    for (size_t i = 4; i < 4 + WORK_NUMBER_DIGITS; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    std::string suffix = name.substr(4 + WORK_NUMBER_DIGITS);
    return suffix == NEW_SUFFIX || suffix == OLD_SUFFIX;
}

// Names in a journal stay inside the directory like the names of a patch.
bool is_step_name(const std::string &name) {
    return is_work_name(name) || check_dos_name(name) == NAME_FITS;
}

struct byte_reader {
    const uint8_t *data;
    size_t size;
    size_t at;
};

int take_name(byte_reader *in, std::string *name) {
    if (in->at >= in->size || in->size - in->at - 1 < in->data[in->at]) {
        return 0;
    }
    size_t length = in->data[in->at];
    name->assign(reinterpret_cast<const char *>(in->data + in->at + 1), length);
    in->at += 1 + length;
    return is_step_name(*name) ? 1 : 0;
}

int decode_journal(const uint8_t *data, size_t size, journal *state) {
    if (size < JOURNAL_HEADER_SIZE + JOURNAL_CHECKSUM_SIZE ||
        memcmp(data, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC) != 0 || data[4] != JOURNAL_VERSION) {
        return 0;
    }
    size_t body = size - JOURNAL_CHECKSUM_SIZE;
    uint64_t checksum = 0;
    for (int i = 7; i >= 0; --i) {
        checksum = (checksum << 8) | data[body + static_cast<size_t>(i)];
    }
    if (checksum != XXH3_64bits(data, body)) {
        return 0;
    }
    state->stage = data[5];
    uint32_t count = 0;
    for (int i = 3; i >= 0; --i) {
        count = (count << 8) | data[6 + i];
    }
    byte_reader in{data, body, JOURNAL_HEADER_SIZE};
    state->steps.clear();
    for (uint32_t i = 0; i < count; ++i) {
        switch_step step;
        if (in.at >= in.size) {
            return 0;
        }
        step.kind = data[in.at++];
        if (step.kind < STEP_SET_ASIDE || step.kind > STEP_PUT || take_name(&in, &step.from) != 1 ||
            take_name(&in, &step.to) != 1) {
            return 0;
        }
        state->steps.push_back(step);
    }
    return in.at == body && state->stage >= STAGE_WRITING && state->stage <= STAGE_COMMITTED ? 1
                                                                                             : 0;
}

// Deletes a file when it is there; `*deleted` counts the files deleted.
int delete_if_there(const std::string &path, unsigned *deleted = nullptr) {
    if (!exists(path)) {
        return 1;
    }
    if (os.delete_file(path.c_str()) != 1) {
        print_error(VDP_CANNOT_DELETE, {path});
        return 0;
    }
    if (deleted != nullptr) {
        ++*deleted;
    }
    return 1;
}

int move(const std::string &dir, const std::string &from, const std::string &to) {
    std::string from_path = path_in(dir, from);
    std::string to_path = path_in(dir, to);
    if (os.rename_file(from_path.c_str(), to_path.c_str()) != 1) {
        print_error(VDP_RENAME_FAILED, {from_path, to_path});
        return 0;
    }
    return 1;
}

// The journal goes once every change before it is on the disk: the directory is synced
// first, unless it is known to hold nothing new since its last sync (`synced`). Whether the
// removal reaches the disk before a stop need not be waited for: a journal that comes back is
// completed or rolled back again, which finds its work done.
int remove_journal(const std::string &dir, bool synced = false) {
    return (synced || sync_dir(dir) == 1) &&
                   delete_if_there(path_in(dir, JOURNAL_NEXT_NAME)) == 1 &&
                   delete_if_there(path_in(dir, JOURNAL_NAME)) == 1
               ? 1
               : 0;
}

int delete_temporaries(const std::string &dir, const journal &state) {
    for (const switch_step &step : state.steps) {
        if (step.kind == STEP_PUT && delete_if_there(path_in(dir, step.from)) != 1) {
            return 0;
        }
    }
    return 1;
}

// Reverses one step when it was made. A step found half made is no state this program
// leaves, so the directory was changed by someone else.
int undo_step(const std::string &dir, const switch_step &step) {
    bool made =
        step.kind == STEP_PUT ? !exists(path_in(dir, step.from)) : exists(path_in(dir, step.to));
    if (!made) {
        return 1;
    }
    bool back_free =
        step.kind == STEP_PUT ? exists(path_in(dir, step.to)) : !exists(path_in(dir, step.from));
    if (!back_free) {
        print_error(VDP_JOURNAL_MISMATCH, {path_in(dir, JOURNAL_NAME)});
        return 0;
    }
    return move(dir, step.to, step.from);
}

// The file a state is written ahead into. The one that the state before left under the name
// is written over when it has the size of this one (the states of an apply have), so that its
// blocks are neither freed nor taken again: on some disks every freed block costs a round
// trip. Otherwise a new file.
raw_file *open_next(const std::string &next, size_t size) {
    file_info info;
    if (os.get_file_info(next.c_str(), &info) != 1) {
        return os.create_raw(next.c_str());
    }
    raw_file *reused = info.is_file && info.size == size ? os.rewrite_raw(next.c_str()) : nullptr;
    if (reused != nullptr || os.delete_file(next.c_str()) != 1) {
        return reused;
    }
    return os.create_raw(next.c_str());
}

// Puts the state at `next` in place of the one at `path`. Where there is one, the two names are
// swapped in one step, and the state that goes stays at `next`, part of no state, to be
// written over by the next one.
bool put_in_place(const std::string &next, const std::string &path) {
    file_info info;
    bool state_there = os.get_file_info(path.c_str(), &info) == 1 && info.is_file;
    return (state_there && os.exchange_files(next.c_str(), path.c_str()) == 1) ||
           os.replace_file(next.c_str(), path.c_str()) == 1;
}

// 1 journal read, 0 none there, -1 damaged (message printed).
int read_journal(const std::string &dir, journal *state) {
    std::string path = path_in(dir, JOURNAL_NAME);
    file_info info;
    if (os.get_file_info(path.c_str(), &info) != 1) {
        return 0;
    }
    content data;
    int ok = !info.is_dir && info.size <= JOURNAL_SIZE_LIMIT && load_file(path, &data) == 1 &&
                     decode_journal(data.data, data.size, state) == 1
                 ? 1
                 : -1;
    if (ok != 1) {
        print_error(VDP_JOURNAL_DAMAGED, {path});
    }
    return ok;
}

} // namespace

std::string work_name(unsigned n, const char *suffix) {
    char digits[16];
    snprintf(digits, sizeof digits, "%0*u", static_cast<int>(WORK_NUMBER_DIGITS), n);
    return std::string(".VDP") + digits + suffix;
}

int sync_dir(const std::string &dir) {
    if (os.sync_directory(dir.c_str()) != 1) {
        print_error(VDP_CANNOT_WRITE, {dir.empty() ? "." : dir});
        return 0;
    }
    return 1;
}

bool journal_exists(const std::string &dir) {
    return exists(path_in(dir, JOURNAL_NAME));
}

int write_journal_ahead(const std::string &dir, const journal &state, raw_file_owner *ahead) {
    std::string next = path_in(dir, JOURNAL_NEXT_NAME);
    std::vector<uint8_t> bytes = encode_journal(state);
    raw_file_owner file(open_next(next, bytes.size()));
    if (file.file == nullptr) {
        return 0;
    }
    if (os.raw_write(file.file, bytes.data(), bytes.size()) != 1) {
        file.close();
        os.delete_file(next.c_str());
        return 0;
    }
    os.raw_write_out(file.file);
    *ahead = std::move(file);
    return 1;
}

int place_journal(const std::string &dir, const journal &state, raw_file_owner ahead) {
    std::string next = path_in(dir, JOURNAL_NEXT_NAME);
    std::string path = path_in(dir, JOURNAL_NAME);
    int ok = 1;
    if (ahead.file == nullptr) {
        if (delete_if_there(next) != 1) {
            return JOURNAL_NOT_WRITTEN;
        }
        ahead = raw_file_owner(os.create_raw(next.c_str()));
        if (ahead.file == nullptr) {
            print_error(VDP_CANNOT_CREATE, {next});
            return JOURNAL_NOT_WRITTEN;
        }
        std::vector<uint8_t> bytes = encode_journal(state);
        ok = os.raw_write(ahead.file, bytes.data(), bytes.size());
    }
    // Only a state's content is ever read back.
    ok = ok == 1 && os.raw_sync_data(ahead.file) == 1 ? 1 : 0;
    if (ahead.close() != 1) {
        ok = 0;
    }
    if (ok != 1) {
        os.delete_file(next.c_str());
        print_error(VDP_CANNOT_WRITE, {next});
        return JOURNAL_NOT_WRITTEN;
    }
    if (!put_in_place(next, path)) {
        os.delete_file(next.c_str());
        print_error(VDP_RENAME_FAILED, {next, path});
        return JOURNAL_NOT_WRITTEN;
    }
    return JOURNAL_WRITTEN;
}

int write_journal(const std::string &dir, const journal &state) {
    int placed = place_journal(dir, state, raw_file_owner());
    if (placed != JOURNAL_WRITTEN) {
        return placed;
    }
    return sync_dir(dir) == 1 ? JOURNAL_WRITTEN : JOURNAL_UNSURE;
}

int roll_back(const std::string &dir, const journal &state) {
    if (state.stage == STAGE_SWITCHING) {
        for (size_t i = state.steps.size(); i-- > 0;) {
            if (undo_step(dir, state.steps[i]) != 1) {
                return 0;
            }
        }
        // Once the temporary files start to go, a missing one no longer means a rename was
        // made: the journal says so first. Where there is no room for it, the journal goes
        // first instead: with every step undone, what a stop then leaves is at worst some
        // temporary files, never a journal that reads wrong.
        journal undone{STAGE_WRITING, state.steps};
        if (sync_dir(dir) != 1) {
            return 0;
        }
        int written = write_journal(dir, undone);
        if (written == JOURNAL_NOT_WRITTEN) {
            // Here the journal must be gone for good before its temporary files go.
            if (remove_journal(dir) != 1) {
                return 0;
            }
            os.sync_directory(dir.c_str());
            return delete_temporaries(dir, state);
        }
    }
    if (delete_temporaries(dir, state) != 1) {
        return 0;
    }
    return remove_journal(dir);
}

int finish(const std::string &dir, const journal &state, bool just_committed) {
    unsigned deleted = 0;
    for (const switch_step &step : state.steps) {
        if (step.kind == STEP_SET_ASIDE && delete_if_there(path_in(dir, step.to), &deleted) != 1) {
            return 0;
        }
    }
    // The apply's own renames have moved every temporary file.
    if (!just_committed && delete_temporaries(dir, state) != 1) {
        return 0;
    }
    return remove_journal(dir, just_committed && deleted == 0);
}

int recover(const std::string &dir, const std::string &shown) {
    journal state;
    int found = read_journal(dir, &state);
    if (found == 0) {
        // A journal update that was never put in place is no part of any state.
        return delete_if_there(path_in(dir, JOURNAL_NEXT_NAME));
    }
    if (found < 0) {
        return 0;
    }
    if (state.stage == STAGE_COMMITTED) {
        if (finish(dir, state, false) != 1) {
            return 0;
        }
        print_error(VDP_COMPLETED, {shown});
        return 1;
    }
    if (roll_back(dir, state) != 1) {
        return 0;
    }
    print_error(VDP_ROLLED_BACK, {shown});
    return 1;
}
