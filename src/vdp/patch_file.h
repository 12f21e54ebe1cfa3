// Reading a .vdp: the file header, the framing of its entries, their checksums and fields.
#pragma once

#include "vdp/content.h"
#include "vdp/format.h"

#include <vector>

struct raw_file;

// One entry as read, with where it lies in the file.
struct patch_entry {
    vdp_entry fields;
    uint64_t offset;   // of its checksum
    uint64_t checksum; // as the entry claims it, already found right
};

// Reads and checks a whole patch: its header, and for every entry its framing, checksum,
// fields and names. 1 when all is well; otherwise 0 after a message naming the patch and
// what is wrong with it.
int read_patch(const char *path, std::vector<patch_entry> *entries);

// Checks the header and the framing of an open patch (no checksums), for appending to it:
// 1 when its entries end exactly at `size`; otherwise 0 after a message. `version` gets the
// header's format version.
int check_patch_framing(raw_file *file, const char *path, uint64_t size, uint16_t *version);

// Loads entry `number` (from 1) after its checksum into a new `block`, checks the checksum
// again on the bytes loaded, and points `payload` at the payload inside the block. 1 on
// success; otherwise 0 after a message, with `block` as it was.
int load_payload(const char *path, const patch_entry &entry, size_t number, content *block,
                 const uint8_t **payload);
