#include "vdp/listing.h"

#include "platform/console.h"
#include "vdp/messages.h"
#include "vdp/patch_file.h"

#include <string>

namespace {

constexpr size_t NUMBER_WIDTH = 10;

// The line of an entry of each kind; its last name is the backup name of a removal or change
// and the new name of a rename (a patch that was read has exactly these).
const char *line_of(uint8_t kind) {
    switch (kind) {
    case KIND_REMOVAL:
        return VDP_LIST_REMOVAL;
    case KIND_CHANGE:
        return VDP_LIST_CHANGE;
    case KIND_ADDITION:
        return VDP_LIST_ADDITION;
    default:
        return VDP_LIST_RENAME;
    }
}

// A size right-aligned in its column, or "-" where the entry has no such content.
std::string column(bool present, uint64_t value) {
    std::string text = present ? std::to_string(value) : "-";
    return std::string(NUMBER_WIDTH - text.size(), ' ') + text;
}

void list_entry(const vdp_entry &entry) {
    const std::string &last_name = entry.kind == KIND_RENAME ? entry.new_name : entry.backup_name;
    print_output(line_of(entry.kind), {column(reads_old_content(entry.kind), entry.old_size),
                                       column(writes_new_content(entry.kind), entry.new_size),
                                       column(true, entry.payload_size), entry.name, last_name});
}

} // namespace

int list_patch(const char *patch) {
    std::vector<patch_entry> entries;
    if (read_patch(patch, &entries) != 1) {
        return 0;
    }
    print_output(VDP_LIST_TITLE);
    for (const patch_entry &entry : entries) {
        list_entry(entry.fields);
    }
    return 1;
}
