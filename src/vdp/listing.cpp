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

// A field of the tab-separated form: the value, or "-" where the entry has none.
std::string field(bool present, uint64_t value) {
    return present ? std::to_string(value) : "-";
}

std::string field(const std::string &name) {
    return name.empty() ? "-" : name;
}

struct kind_word {
    uint8_t kind;
    const char *word;
};

const kind_word KIND_WORDS[] = {
    {KIND_REMOVAL, "removal"},
    {KIND_CHANGE, "change"},
    {KIND_ADDITION, "addition"},
    {KIND_RENAME, "rename"},
};

struct method_word {
    uint8_t method;
    const char *word;
};

const method_word METHOD_WORDS[] = {
    {METHOD_NONE, "none"},
    {METHOD_ZSTD_PREFIX, "zstd-prefix"},
    {METHOD_COVERS, "covers"},
    {METHOD_LZMA2, "lzma2"},
    {METHOD_STORED, "stored"},
    {METHOD_ZSTD_PREFIX_BARE, "zstd-prefix-bare"},
    {METHOD_COVERS_BARE, "covers-bare"},
    {METHOD_BROTLI, "brotli"},
};

const char *word_of_kind(uint8_t kind) {
    for (const kind_word &k : KIND_WORDS) {
        if (k.kind == kind) {
            return k.word;
        }
    }
    return "-";
}

// A method this version has no word for is shown as its number.
std::string word_of_method(uint8_t method) {
    for (const method_word &m : METHOD_WORDS) {
        if (m.method == method) {
            return m.word;
        }
    }
    return std::to_string(method);
}

void list_entry_tabbed(const vdp_entry &entry) {
    print_output(VDP_LIST_TABBED,
                 {word_of_kind(entry.kind), field(reads_old_content(entry.kind), entry.old_size),
                  field(writes_new_content(entry.kind), entry.new_size),
                  field(true, entry.payload_size), word_of_method(entry.method), field(entry.name),
                  field(entry.new_name), field(entry.backup_name)});
}

void list_entry(const vdp_entry &entry) {
    const std::string &last_name = entry.kind == KIND_RENAME ? entry.new_name : entry.backup_name;
    print_output(line_of(entry.kind), {column(reads_old_content(entry.kind), entry.old_size),
                                       column(writes_new_content(entry.kind), entry.new_size),
                                       column(true, entry.payload_size), entry.name, last_name});
}

} // namespace

int list_patch(const char *patch, listing_form form) {
    std::vector<patch_entry> entries;
    if (read_patch(patch, &entries) != 1) {
        return 0;
    }
    if (form == LIST_TAB_SEPARATED) {
        for (const patch_entry &entry : entries) {
            list_entry_tabbed(entry.fields);
        }
        return 1;
    }
    print_output(VDP_LIST_TITLE);
    for (const patch_entry &entry : entries) {
        list_entry(entry.fields);
    }
    return 1;
}
