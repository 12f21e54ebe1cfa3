#include "vdp/build.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/raw_file_owner.h"
#include "vdp/cli.h"
#include "vdp/content.h"
#include "vdp/delta/delta.h"
#include "vdp/delta/walked_pages.h"
#include "vdp/format.h"
#include "vdp/messages.h"
#include "vdp/patch_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int THREADS_MAX = 256;

// The entry a building call appends: its fields and its payload.
struct new_entry {
    vdp_entry fields;
    std::vector<uint8_t> payload;
};

// What one building call was given.
struct build_request {
    uint8_t kind;
    const char *backup_path; // removal and change: its file name is the backup name
    const char *old_path;
    const char *new_path;
    const char *patch;
};

int take_name(const char *path, std::string *name) {
    const char *part = path + file_name_at(path);
    if (check_dos_name(part) != NAME_FITS) {
        print_error(VDP_NOT_DOS_NAME, {path});
        return 0;
    }
    name->assign(part);
    return 1;
}

int take_names(const build_request &request, vdp_entry *entry) {
    const char *named = request.kind == KIND_CHANGE || request.kind == KIND_ADDITION
                            ? request.new_path
                            : request.old_path;
    if (take_name(named, &entry->name) != 1) {
        return 0;
    }
    if (request.kind == KIND_RENAME && take_name(request.new_path, &entry->new_name) != 1) {
        return 0;
    }
    if (request.backup_path != nullptr &&
        take_name(request.backup_path, &entry->backup_name) != 1) {
        return 0;
    }
    return 1;
}

// The new content's time stamp and read-only attribute.
int take_new_facts(const char *new_path, vdp_entry *entry) {
    file_info info;
    if (os.get_file_info(new_path, &info) != 1) {
        print_error(VDP_NOT_FOUND, {new_path});
        return 0;
    }
    unix_to_dos_time(info.mtime, &entry->new_date, &entry->new_time);
    entry->flags = info.read_only ? FLAG_READ_ONLY : 0;
    return 1;
}

// The patch as the file system has it (links followed), and the temporary file beside it in
// which each call puts together the patch it leaves: hidden, and never a DOS name.
struct patch_place {
    const char *given; // as the call names it, for messages
    std::string file;
    std::string temporary;
};

constexpr const char *TEMPORARY_SUFFIX = ".VDPNEW";
constexpr size_t COPY_CHUNK = 65536;

int find_place(const char *patch, patch_place *place) {
    char real[PATH_CAP];
    place->given = patch;
    if (os.real_path(patch, real, sizeof real) != 1) {
        print_error(VDP_CANNOT_CREATE, {patch});
        return 0;
    }
    place->file = real;
    size_t name_at = file_name_at(real);
    place->temporary = place->file.substr(0, name_at) + "." + (real + name_at) + TEMPORARY_SUFFIX;
    if (place->temporary.size() >= PATH_CAP) {
        print_error(VDP_CANNOT_CREATE, {patch});
        return 0;
    }
    return 1;
}

// The patch there is now, opened with its size and format version; none (`file` stays
// closed) on the first call. An empty file counts as a patch without entries: a caller may
// take the name first. A new patch gets the newest version; an existing one keeps its own, so
// that what reads it now reads it on.
int open_patch(const patch_place &place, raw_file_owner *file, uint64_t *size, uint16_t *version) {
    file_info info;
    *size = 0;
    *version = FORMAT_VERSION;
    if (os.get_file_info(place.file.c_str(), &info) != 1) {
        return 1;
    }
    if (!info.is_file) {
        print_error(VDP_NOT_A_FILE, {place.given});
        return 0;
    }
    *file = raw_file_owner(os.open_raw_read(place.file.c_str()));
    if (info.read_only || file->file == nullptr || os.raw_size(file->file, size) != 1) {
        print_error(info.read_only ? VDP_CANNOT_WRITE : VDP_CANNOT_READ, {place.given});
        return 0;
    }
    return *size == 0 ? 1 : check_patch_framing(file->file, place.given, *size, version);
}

int write_bytes(raw_file *file, const std::vector<uint8_t> &bytes) {
    return os.raw_write(file, bytes.data(), bytes.size());
}

// The chunk is no larger than the patch: a fresh page costs more than copying it.
int copy_patch(raw_file *from, uint64_t size, raw_file *to) {
    std::vector<uint8_t> chunk(size < COPY_CHUNK ? static_cast<size_t>(size) : COPY_CHUNK);
    if (os.raw_seek(from, 0) != 1) {
        return 0;
    }
    while (size > 0) {
        size_t n = size < COPY_CHUNK ? static_cast<size_t>(size) : COPY_CHUNK;
        if (os.raw_read_block(from, chunk.data(), n) != 1 ||
            os.raw_write(to, chunk.data(), n) != 1) {
            return 0;
        }
        size -= n;
    }
    return 1;
}

// A caller that syncs the finished patch itself, once after all its calls, sets VDP_SYNC=0:
// a sync at every call would then keep nothing more.
bool syncs_patch() {
    const char *value = os.get_env("VDP_SYNC");
    return value == nullptr || std::strcmp(value, "0") != 0;
}

// The patch as it was with the entry after it (none for an empty patch) in the layout of its
// version, written to the temporary file and synced unless the caller syncs; it takes the
// patch's mode.
int fill_temporary(const patch_place &place, raw_file *temporary, const new_entry *entry,
                   bool *replaces) {
    raw_file_owner patch;
    uint64_t size = 0;
    uint16_t version = 0;
    if (open_patch(place, &patch, &size, &version) != 1) {
        return 0;
    }
    *replaces = patch.file != nullptr;
    std::vector<uint8_t> header(FILE_HEADER_SIZE);
    encode_file_header(header.data(), version);
    std::vector<uint8_t> entry_bytes;
    if (entry != nullptr) {
        entry_bytes = encode_entry(entry->fields, entry->payload.data(), version);
    }
    int ok = size > 0 ? copy_patch(patch.file, size, temporary) : write_bytes(temporary, header);
    if (ok == 1 && *replaces) {
        ok = os.copy_mode(place.file.c_str(), place.temporary.c_str());
    }
    if (ok != 1 || write_bytes(temporary, entry_bytes) != 1 ||
        (syncs_patch() && os.raw_sync(temporary) != 1)) {
        print_error(VDP_CANNOT_WRITE, {place.given});
        return 0;
    }
    return 1;
}

// The temporary file takes the patch's place; the first call's fails when a file came to
// the patch's name meanwhile.
int put_in_place(const patch_place &place, bool replaces) {
    const char *from = place.temporary.c_str();
    const char *to = place.file.c_str();
    if (replaces ? os.replace_file(from, to) != 1 : os.rename_file(from, to) != 1) {
        file_info info;
        bool taken = !replaces && os.get_file_info(to, &info) == 1;
        print_error(taken ? VDP_ALREADY_EXISTS : VDP_CANNOT_WRITE, {place.given});
        return 0;
    }
    // The directory is not synced: the rename is atomic, so after a crash the patch is the
    // synced new one or the old one, whole either way. A caller that set VDP_SYNC=0 syncs
    // both itself.
    return 1;
}

// The patch is never written itself: the temporary file becomes it, held under its lock from
// before the patch is read until it is in place, so that calls on one patch take turns and
// one killed at any moment leaves the patch as it was. The temporary file is closed only once
// synced (or left to the caller to sync in place), so closing it can lose nothing.
int write_patch(const patch_place &place, const new_entry *entry) {
    raw_file_owner temporary(os.create_raw_locked(place.temporary.c_str()));
    if (temporary.file == nullptr) {
        print_error(VDP_CANNOT_CREATE, {place.given});
        return 0;
    }
    bool replaces = false;
    if (fill_temporary(place, temporary.file, entry, &replaces) != 1 ||
        put_in_place(place, replaces) != 1) {
        os.delete_file(place.temporary.c_str());
        return 0;
    }
    return 1;
}

// Threads of the delta engine: VDP_THREADS when it holds a positive number, else every core
// this program may use. The difference file is the same whatever the count.
int delta_threads() {
    const char *value = os.get_env("VDP_THREADS");
    if (value != nullptr && *value >= '1' && *value <= '9') {
        int n = 0;
        for (const char *p = value; *p >= '0' && *p <= '9' && n < THREADS_MAX; ++p) {
            n = n * 10 + (*p - '0');
        }
        return std::min(n, THREADS_MAX);
    }
    return available_cores();
}

// A file of the first version gets only payloads that its readers know.
int encode_payload(const build_request &request, uint16_t version, const content &old_data,
                   const content &new_data, vdp_entry *entry, std::vector<uint8_t> *payload) {
    entry->method = METHOD_NONE;
    payload->clear();
    if (!writes_new_content(request.kind)) {
        return 1;
    }
    if (reads_old_content(request.kind) && entry->old_hash == entry->new_hash &&
        entry->old_size == entry->new_size) {
        return 1;
    }
    if (delta_encode(old_data.data, old_data.size, new_data.data, new_data.size, delta_threads(),
                     payload, &entry->method) != 1 ||
        (version == FORMAT_VERSION_FIRST &&
         delta_checked_form(old_data.size, new_data.data, new_data.size, &entry->method, payload) !=
             1)) {
        print_error(VDP_NO_MEMORY, {request.new_path});
        return 0;
    }
    return 1;
}

// The contents a payload is being made of: their pages go while the engine walks on, and a
// file that another program cuts short meanwhile ends the call with a message.
struct walked_contents {
    content old_data;
    content new_data;
    mapping_cut_report cuts[2];
    size_t cut_count = 0;
};

// From now on a cut of the mapped content ends the call with the message that names `path`,
// made here: where the cut is found, nothing may be converted any more.
void watch_for_cut(walked_contents *walked, const content &c, const char *path) {
    if (c.mapped) {
        walked->cuts[walked->cut_count++] = {c.data, c.data + c.size,
                                             error_message(VDP_CHANGED_WHILE_READ, {path})};
        os.on_mapping_cut(walked->cuts, walked->cut_count, EXIT_FAILED);
    }
}

// Loads the contents the entry describes, mapped where they can be, and fills in their sizes
// and hashes.
int load_contents(const build_request &request, vdp_entry *entry, walked_contents *walked) {
    if (reads_old_content(request.kind)) {
        if (map_file(request.old_path, &walked->old_data) != 1) {
            return 0;
        }
        watch_for_cut(walked, walked->old_data, request.old_path);
        entry->old_size = static_cast<uint32_t>(walked->old_data.size);
        if (hash_walked(walked->old_data, &entry->old_hash) != 1) {
            print_error(VDP_NO_MEMORY, {request.old_path});
            return 0;
        }
    }
    if (writes_new_content(request.kind)) {
        if (take_new_facts(request.new_path, entry) != 1 ||
            map_file(request.new_path, &walked->new_data) != 1) {
            return 0;
        }
        watch_for_cut(walked, walked->new_data, request.new_path);
        entry->new_size = static_cast<uint32_t>(walked->new_data.size);
        if (hash_walked(walked->new_data, &entry->new_hash) != 1) {
            print_error(VDP_NO_MEMORY, {request.new_path});
            return 0;
        }
    }
    return 1;
}

void let_go_of_contents(void *self) {
    const auto *walked = static_cast<const walked_contents *>(self);
    let_go_of_pages(walked->old_data);
    let_go_of_pages(walked->new_data);
}

// The bytes the payload was made of are those that were hashed: a file that another program
// changed meanwhile fails the call rather than give a payload that rebuilds something else.
int check_unchanged(const char *path, const content &c, const content_hash &hash) {
    content_hash again{};
    if (hash_walked(c, &again) != 1) {
        print_error(VDP_NO_MEMORY, {path});
        return 0;
    }
    if (again != hash) {
        print_error(VDP_CHANGED_WHILE_READ, {path});
        return 0;
    }
    return 1;
}

// The payload made of contents that are walked where they are mapped, checked to be made of
// the bytes that were hashed. The contents are let go once the payload is made, before the
// entry is put together.
int make_payload(const build_request &request, uint16_t version, vdp_entry *entry,
                 std::vector<uint8_t> *payload) {
    walked_contents walked;
    page_keeper keeper{&walked, let_go_of_contents};
    set_page_keeper(&keeper);
    const content &old_data = walked.old_data;
    const content &new_data = walked.new_data;
    int ok = load_contents(request, entry, &walked) == 1;
    // Contents small enough to be read whole have their coders set up and dropped in less
    // time than the pages take to fault in afresh each time; large, mapped ones keep malloc's
    // own rules, which suit their large buffers better.
    if (ok && !old_data.mapped && !new_data.mapped) {
        keep_freed_memory();
    }
    ok = ok && encode_payload(request, version, old_data, new_data, entry, payload) == 1;
    if (ok && entry->method != METHOD_NONE) {
        ok = (!old_data.mapped || check_unchanged(request.old_path, old_data, entry->old_hash)) &&
             (!new_data.mapped || check_unchanged(request.new_path, new_data, entry->new_hash));
    }
    set_page_keeper(nullptr);
    os.on_mapping_cut(nullptr, 0, 0);
    return ok ? 1 : 0;
}

int make_entry(const build_request &request, uint16_t version, new_entry *entry) {
    entry->fields = vdp_entry{};
    entry->fields.kind = request.kind;
    if (take_names(request, &entry->fields) != 1 ||
        make_payload(request, version, &entry->fields, &entry->payload) != 1) {
        return 0;
    }
    entry->fields.payload_size = entry->payload.size();
    return 1;
}

// An existing patch is checked before the long work of making the entry, and again under
// the lock, since other calls may add to it meanwhile.
int build(const build_request &request) {
    patch_place place;
    raw_file_owner existing;
    uint64_t size = 0;
    uint16_t version = 0;
    if (find_place(request.patch, &place) != 1 ||
        open_patch(place, &existing, &size, &version) != 1) {
        return 0;
    }
    existing.close();
    new_entry entry;
    if (make_entry(request, version, &entry) != 1) {
        return 0;
    }
    return write_patch(place, &entry);
}

} // namespace

int add_removal(const char *backup_path, const char *old_path, const char *patch) {
    return build({KIND_REMOVAL, backup_path, old_path, nullptr, patch});
}

int add_change(const char *old_path, const char *new_path, const char *patch) {
    return build({KIND_CHANGE, old_path, old_path, new_path, patch});
}

int add_addition(const char *new_path, const char *patch) {
    return build({KIND_ADDITION, nullptr, nullptr, new_path, patch});
}

int add_rename(const char *old_path, const char *new_path, const char *patch) {
    return build({KIND_RENAME, nullptr, old_path, new_path, patch});
}

// The name may already hold the empty file of a caller that claimed it; a patch with entries
// is never made empty again.
int make_empty_patch(const char *patch) {
    patch_place place;
    raw_file_owner existing;
    uint64_t size = 0;
    uint16_t version = 0;
    if (find_place(patch, &place) != 1 || open_patch(place, &existing, &size, &version) != 1) {
        return 0;
    }
    if (size > 0) {
        print_error(VDP_ALREADY_EXISTS, {patch});
        return 0;
    }
    existing.close();
    return write_patch(place, nullptr);
}
