#include "vdp/listing.h"

#include "platform/platform.h"
#include "vdp/messages.h"
#include "vdp/patch_file.h"

#include <string>

namespace {

constexpr size_t NUMBER_WIDTH = 10;

const char *kind_word(uint8_t kind) {
    switch (kind) {
    case KIND_REMOVAL:
        return LIST_REMOVAL;
    case KIND_CHANGE:
        return LIST_CHANGE;
    case KIND_ADDITION:
        return LIST_ADDITION;
    default:
        return LIST_RENAME;
    }
}

// A size right-aligned in its column, or "-" where the entry has no such content.
std::string column(bool present, uint64_t value) {
    std::string text = present ? std::to_string(value) : "-";
    return "  " + std::string(NUMBER_WIDTH - text.size(), ' ') + text;
}

void put_raw(const std::string &bytes) {
    os.put_output_raw(bytes.data(), bytes.size());
}

void list_entry(const vdp_entry &entry) {
    os.put_output(kind_word(entry.kind));
    put_raw(column(reads_old_content(entry.kind), entry.old_size) +
            column(writes_new_content(entry.kind), entry.new_size) +
            column(true, entry.payload_size) + "  " + entry.name);
    if (entry.kind == KIND_RENAME) {
        put_raw(" -> " + entry.new_name);
    }
    if (!entry.backup_name.empty()) {
        os.put_output(LIST_BACKUP);
        put_raw(entry.backup_name);
    }
    put_raw("\n");
}

} // namespace

int list_patch(const char *patch) {
    std::vector<patch_entry> entries;
    if (read_patch(patch, &entries) != 1) {
        return 0;
    }
    os.put_output(LIST_TITLE);
    for (const patch_entry &entry : entries) {
        list_entry(entry.fields);
    }
    return 1;
}
