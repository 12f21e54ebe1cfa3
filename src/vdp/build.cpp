#include "vdp/build.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/raw_file_owner.h"
#include "vdp/content.h"
#include "vdp/delta/delta.h"
#include "vdp/format.h"
#include "vdp/messages.h"
#include "vdp/patch_file.h"

namespace {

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

// An open patch to append to, or none yet (the first call creates it).
struct patch_target {
    raw_file_owner file;
    uint64_t size = 0;
    int64_t mtime = 0; // put back with the size, so a failed call leaves no trace at all
};

int open_patch(const char *patch, patch_target *target) {
    file_info info;
    if (os.get_file_info(patch, &info) != 1) {
        return 1;
    }
    target->mtime = info.mtime;
    target->file = raw_file_owner(os.open_raw_update(patch));
    if (target->file.file == nullptr || os.raw_size(target->file.file, &target->size) != 1) {
        print_error(VDP_CANNOT_WRITE, {patch});
        return 0;
    }
    return check_patch_framing(target->file.file, patch, target->size);
}

int write_and_sync(raw_file *file, const std::vector<uint8_t> &bytes) {
    return os.raw_write(file, bytes.data(), bytes.size()) == 1 && os.raw_sync(file) == 1 ? 1 : 0;
}

int create_patch(const char *patch, const std::vector<uint8_t> &entry_bytes) {
    raw_file *file = os.create_raw(patch);
    if (file == nullptr) {
        print_error(VDP_CANNOT_CREATE, {patch});
        return 0;
    }
    std::vector<uint8_t> bytes(FILE_HEADER_SIZE);
    encode_file_header(bytes.data());
    bytes.insert(bytes.end(), entry_bytes.begin(), entry_bytes.end());
    int ok = write_and_sync(file, bytes);
    if (os.raw_close(file) != 1) {
        ok = 0;
    }
    if (ok != 1) {
        os.delete_file(patch);
        print_error(VDP_CANNOT_WRITE, {patch});
    }
    return ok;
}

// Cuts the patch back to the size it had before the call.
void restore_size(const char *patch, uint64_t size) {
    raw_file *file = os.open_raw_update(patch);
    if (file != nullptr) {
        os.raw_truncate(file, size);
        os.raw_sync(file);
        os.raw_close(file);
    }
}

int append_to_patch(const char *patch, patch_target *target, const std::vector<uint8_t> &bytes) {
    raw_file *file = target->file.file;
    int ok = os.raw_seek(file, target->size) == 1 ? write_and_sync(file, bytes) : 0;
    if (ok != 1) {
        os.raw_truncate(file, target->size);
        os.raw_sync(file);
    }
    if (target->file.close() != 1 && ok == 1) {
        ok = 0;
        restore_size(patch, target->size);
    }
    if (ok != 1) {
        os.set_file_time(patch, target->mtime);
        print_error(VDP_CANNOT_WRITE, {patch});
    }
    return ok;
}

int encode_payload(const build_request &request, const content &old_data, const content &new_data,
                   vdp_entry *entry, std::vector<uint8_t> *payload) {
    entry->method = METHOD_NONE;
    payload->clear();
    if (!writes_new_content(request.kind)) {
        return 1;
    }
    if (reads_old_content(request.kind) && entry->old_hash == entry->new_hash &&
        entry->old_size == entry->new_size) {
        return 1;
    }
    if (delta_encode(old_data.data, old_data.size, new_data.data, new_data.size, payload,
                     &entry->method) != 1) {
        print_error(VDP_NO_MEMORY, {request.new_path});
        return 0;
    }
    return 1;
}

// Loads the contents the entry describes and fills in their sizes and hashes.
int load_contents(const build_request &request, vdp_entry *entry, content *old_data,
                  content *new_data) {
    if (reads_old_content(request.kind)) {
        if (load_file(request.old_path, old_data) != 1) {
            return 0;
        }
        entry->old_size = static_cast<uint32_t>(old_data->size);
        entry->old_hash = hash_content(old_data->data, old_data->size);
    }
    if (writes_new_content(request.kind)) {
        if (take_new_facts(request.new_path, entry) != 1 ||
            load_file(request.new_path, new_data) != 1) {
            return 0;
        }
        entry->new_size = static_cast<uint32_t>(new_data->size);
        entry->new_hash = hash_content(new_data->data, new_data->size);
    }
    return 1;
}

// The contents are let go once the payload is made, before the entry is put together.
int make_payload(const build_request &request, vdp_entry *entry, std::vector<uint8_t> *payload) {
    content old_data;
    content new_data;
    return load_contents(request, entry, &old_data, &new_data) == 1 &&
                   encode_payload(request, old_data, new_data, entry, payload) == 1
               ? 1
               : 0;
}

int make_entry(const build_request &request, std::vector<uint8_t> *bytes) {
    vdp_entry entry{};
    entry.kind = request.kind;
    std::vector<uint8_t> payload;
    if (take_names(request, &entry) != 1 || make_payload(request, &entry, &payload) != 1) {
        return 0;
    }
    entry.payload_size = payload.size();
    *bytes = encode_entry(entry, payload.data());
    return 1;
}

int build(const build_request &request) {
    patch_target target;
    if (open_patch(request.patch, &target) != 1) {
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (make_entry(request, &bytes) != 1) {
        return 0;
    }
    if (target.file.file == nullptr) {
        return create_patch(request.patch, bytes);
    }
    return append_to_patch(request.patch, &target, bytes);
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
