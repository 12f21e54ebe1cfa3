#include "vdp/plan.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/raw_file_owner.h"
#include "vdp/messages.h"

#include <set>
#include <string>
#include <xxhash.h>

namespace {

constexpr size_t CHUNK_SIZE = 65536;

name_plan *find_name(apply_plan *plan, const std::string &name) {
    auto found = plan->index.find(name_key(name));
    return found == plan->index.end() ? nullptr : &plan->names[found->second];
}

name_plan *add_name(apply_plan *plan, const std::string &name) {
    name_plan *known = find_name(plan, name);
    if (known != nullptr) {
        return known;
    }
    plan->index[name_key(name)] = plan->names.size();
    name_plan fresh{};
    fresh.spelling = name;
    fresh.fate = FATE_ABSENT;
    plan->names.push_back(fresh);
    return &plan->names.back();
}

// The backup name of an entry's old file: a rename keeps it under its own old name.
const std::string &backup_name_of(const vdp_entry &entry) {
    return entry.kind == KIND_RENAME ? entry.name : entry.backup_name;
}

// A backup is kept only under a name the patch leaves alone (or a renamed file's own old
// name); when two entries share a backup name, the first keeps it.
void choose_backups(const std::vector<patch_entry> &entries, apply_plan *plan) {
    std::set<std::string> taken;
    for (const patch_entry &item : entries) {
        const vdp_entry &entry = item.fields;
        if (!reads_old_content(entry.kind)) {
            continue;
        }
        const std::string &backup = backup_name_of(entry);
        name_plan *source = find_name(plan, entry.name);
        if (name_key(backup) == name_key(entry.name)) {
            if (source->fate == FATE_ABSENT) {
                source->fate = FATE_KEPT;
            }
            continue;
        }
        if (find_name(plan, backup) != nullptr || !taken.insert(name_key(backup)).second) {
            continue;
        }
        source->backup = backup;
    }
}

// The XXH3-128 of a file, read a chunk at a time.
int hash_file(const std::string &path, content_hash *hash) {
    raw_file_owner file(os.open_raw_read(path.c_str()));
    XXH3_state_t *state = XXH3_createState();
    int ok = file.file != nullptr && state != nullptr ? 1 : 0;
    if (ok == 1) {
        XXH3_128bits_reset(state);
        uint8_t chunk[CHUNK_SIZE];
        long n = 0;
        while ((n = os.raw_read(file.file, chunk, sizeof chunk)) > 0) {
            XXH3_128bits_update(state, chunk, static_cast<size_t>(n));
        }
        ok = n == 0 ? 1 : 0;
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state));
        for (size_t i = 0; i < sizeof hash->bytes; ++i) {
            hash->bytes[i] = canonical.digest[i];
        }
    }
    if (state != nullptr) {
        XXH3_freeState(state);
    }
    return ok;
}

// The file's own spelling in its directory, which may differ in case from the patch's.
std::string own_spelling(const std::string &path, const std::string &spelling) {
    dir_listing found;
    if (os.search(path.c_str(), 0, &found) == SEARCH_FOUND && found.entries[0].name[0] != 0) {
        return found.entries[0].name;
    }
    return spelling;
}

int look_at(const std::string &dir, name_plan *name) {
    std::string path = path_in(dir, name->spelling);
    file_info info;
    name->now = NOW_ABSENT;
    name->real_name = name->spelling;
    if (os.get_file_info(path.c_str(), &info) != 1) {
        return 1;
    }
    // A directory, device or FIFO is no state of a name; it is never opened.
    if (!info.is_file) {
        name->now = NOW_OTHER;
        return 1;
    }
    name->now = NOW_FILE;
    if (info.size >= CONTENT_SIZE_LIMIT) {
        // No entry holds such a content; it fits neither state.
        name->size = UINT32_MAX;
        name->hash = content_hash{};
        return 1;
    }
    name->real_name = own_spelling(path, name->spelling);
    name->size = static_cast<uint32_t>(info.size);
    name->read_only = info.read_only;
    unix_to_dos_time(info.mtime, &name->date, &name->time);
    if (hash_file(path, &name->hash) != 1) {
        print_error(VDP_CANNOT_READ, {path});
        return 0;
    }
    return 1;
}

bool holds(const name_plan &name, uint32_t size, const content_hash &hash) {
    return name.now == NOW_FILE && name.size == size && name.hash == hash;
}

void compare_states(const std::vector<patch_entry> &entries, name_plan *name) {
    name->matches_old =
        name->had_old ? holds(*name, name->old_size, name->old_hash) : name->now == NOW_ABSENT;
    switch (name->fate) {
    case FATE_CONTENT: {
        const vdp_entry &writer = entries[name->writer].fields;
        name->matches_new = holds(*name, writer.new_size, writer.new_hash);
        break;
    }
    case FATE_ABSENT:
        name->matches_new = name->now == NOW_ABSENT;
        break;
    case FATE_KEPT:
        // Whether or not its backup was asked for before, the name is right.
        name->matches_new = name->matches_old || name->now == NOW_ABSENT;
        break;
    }
}

// The message for a name that holds neither its original nor its new state.
void report_misfit(const std::string &dir, const name_plan &name) {
    std::string path = path_in(dir, name.spelling);
    if (name.now == NOW_OTHER) {
        print_error(VDP_NOT_A_FILE, {path});
    } else if (name.had_old && name.now == NOW_ABSENT) {
        print_error(VDP_NOT_FOUND, {path});
    } else if (!name.had_old && name.now == NOW_FILE) {
        print_error(VDP_ALREADY_EXISTS, {path});
    } else {
        print_error(VDP_CONTENT_DIFFERS, {path});
    }
}

bool stamp_matches(const name_plan &name, const vdp_entry &writer) {
    return name.date == writer.new_date && name.time == writer.new_time &&
           name.read_only == ((writer.flags & FLAG_READ_ONLY) != 0);
}

void choose_action(const std::vector<patch_entry> &entries, name_plan *name) {
    name->action = ACTION_NONE;
    name->write_from_itself = false;
    if (name->fate == FATE_CONTENT) {
        const vdp_entry &writer = entries[name->writer].fields;
        if (!name->matches_new) {
            name->action = ACTION_WRITE;
        } else if (!stamp_matches(*name, writer)) {
            name->action = ACTION_WRITE;
            name->write_from_itself = true;
        }
    } else if (name->fate == FATE_ABSENT && name->now != NOW_ABSENT) {
        name->action = ACTION_REMOVE;
    }
}

// A name that gets its new content from another name's old content needs that old content
// still there.
int check_source(const apply_plan &plan, const std::vector<patch_entry> &entries,
                 const std::string &dir, const name_plan &name) {
    if (name.action != ACTION_WRITE || name.write_from_itself) {
        return 1;
    }
    const name_plan *source = source_of(plan, entries[name.writer].fields);
    // A source that fits neither state, or is missing, has its message already.
    if (source == nullptr || source->matches_old || !source->matches_new ||
        source->now == NOW_ABSENT) {
        return 1;
    }
    print_error(VDP_CONTENT_DIFFERS, {path_in(dir, source->spelling)});
    return 0;
}

// The old file of a name moves to its backup name only when it really is the old content and
// the backup name is free.
int check_backup(const std::string &dir, name_plan *name) {
    bool moves_away = name->action != ACTION_NONE && name->now == NOW_FILE;
    if (name->backup.empty() || !moves_away || !name->matches_old) {
        name->backup.clear();
        return 1;
    }
    file_info info;
    std::string path = path_in(dir, name->backup);
    if (os.get_file_info(path.c_str(), &info) == 1) {
        print_error(VDP_ALREADY_EXISTS, {path});
        return 0;
    }
    return 1;
}

} // namespace

std::string path_in(const std::string &dir, const std::string &name) {
    if (dir.empty()) {
        return name;
    }
    if (ends_in_separator(dir) || (dir.size() == 2 && dir[1] == ':')) {
        return dir + name;
    }
    return dir + SEPARATOR + name;
}

int collect_names(const char *patch, const std::vector<patch_entry> &entries, apply_plan *plan) {
    int ok = 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const vdp_entry &entry = entries[i].fields;
        const std::string *overlap = nullptr;
        if (reads_old_content(entry.kind)) {
            name_plan *name = add_name(plan, entry.name);
            if (name->had_old) {
                overlap = &entry.name;
            }
            name->had_old = true;
            name->reader = i;
            name->old_size = entry.old_size;
            name->old_hash = entry.old_hash;
        }
        if (writes_new_content(entry.kind)) {
            const std::string &target = target_name(entry);
            name_plan *name = add_name(plan, target);
            if (name->fate == FATE_CONTENT && overlap == nullptr) {
                overlap = &target;
            }
            name->fate = FATE_CONTENT;
            name->writer = i;
        }
        if (overlap != nullptr) {
            print_error(VDP_NAME_OVERLAPS, {patch, std::to_string(i + 1), printable(*overlap)});
            ok = 0;
        }
    }
    return ok;
}

int decide_plan(const std::vector<patch_entry> &entries, const std::string &dir, bool keep_backups,
                apply_plan *plan) {
    if (keep_backups) {
        choose_backups(entries, plan);
    }
    int ok = 1;
    for (name_plan &name : plan->names) {
        if (look_at(dir, &name) != 1) {
            ok = 0;
            continue;
        }
        compare_states(entries, &name);
        if (!name.matches_old && !name.matches_new) {
            report_misfit(dir, name);
            ok = 0;
        }
        choose_action(entries, &name);
    }
    bool done = plan_is_done(*plan);
    for (name_plan &name : plan->names) {
        if (!done && name.had_old && name.now == NOW_ABSENT && name.matches_new) {
            // A file that goes may be missing only once the whole patch is in place.
            print_error(VDP_NOT_FOUND, {path_in(dir, name.spelling)});
            ok = 0;
            continue;
        }
        if (check_source(*plan, entries, dir, name) != 1 || check_backup(dir, &name) != 1) {
            ok = 0;
        }
    }
    return ok;
}

const name_plan *source_of(const apply_plan &plan, const vdp_entry &writer) {
    if (!reads_old_content(writer.kind)) {
        return nullptr;
    }
    return &plan.names[plan.index.at(name_key(writer.name))];
}

bool plan_is_done(const apply_plan &plan) {
    for (const name_plan &name : plan.names) {
        if (name.action != ACTION_NONE) {
            return false;
        }
    }
    return true;
}
