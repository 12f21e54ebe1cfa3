// The .vdp file (docs/vdp-format.md has the tables of fields): a file header, then one
// self-contained entry per building call, each in the layout of the header's format version.
// Numbers are little-endian.
#pragma once

#include "vdp/delta/delta.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint8_t FILE_MAGIC[4] = {'V', 'D', 'P', 0x1A};
// The version a new file gets; the reader reads every version from the first up to it.
inline constexpr uint16_t FORMAT_VERSION = 2;
// Version 1: fixed fields of fixed size, then the names.
inline constexpr uint16_t FORMAT_VERSION_FIRST = 1;
inline constexpr size_t FILE_HEADER_SIZE = 8;
// The checksum covers everything of an entry after the checksum itself.
inline constexpr size_t ENTRY_CHECKSUM_SIZE = 8;
// The most bytes an entry takes before its payload, in any version: its fields and up to three
// names of up to 255 bytes.
inline constexpr size_t ENTRY_HEAD_MAX =
    ENTRY_CHECKSUM_SIZE + 2 + 3 * (1 + 255) + 4 + 2 * (5 + 16) + 10;
// Contents stay below 4 GiB, as DOS files do.
inline constexpr uint64_t CONTENT_SIZE_LIMIT = 0x100000000ULL;

enum entry_kind : uint8_t {
    KIND_REMOVAL = 1,
    KIND_CHANGE = 2,
    KIND_ADDITION = 3,
    KIND_RENAME = 4,
};

// Method values, METHOD_NONE (no payload) among them, are the delta engine's
// (vdp/delta/delta.h).

inline constexpr uint8_t FLAG_READ_ONLY = 0x01;

struct content_hash {
    uint8_t bytes[16];
    bool operator==(const content_hash &) const = default;
};

struct vdp_entry {
    uint8_t kind;
    uint8_t method;
    uint8_t flags;
    // The file the entry is about as the original release names it (for an addition: the
    // name it is created under); the name a rename gives it; the name its old content is kept
    // under when backups are asked for (removal and change).
    std::string name;
    std::string new_name;
    std::string backup_name;
    uint16_t new_time;
    uint16_t new_date;
    uint32_t old_size;
    uint32_t new_size;
    content_hash old_hash;
    content_hash new_hash;
    uint64_t payload_size;
    // Where the payload begins in the patch file (known once read).
    uint64_t payload_offset;
};

// XXH3-128 of a content, in its canonical byte order.
content_hash hash_content(const uint8_t *data, size_t size);

// The same hash taken piece by piece; the owner frees its state when it goes. `state` is null
// when memory ran out.
struct content_hasher {
    void *state;
    content_hasher();
    content_hasher(const content_hasher &) = delete;
    content_hasher &operator=(const content_hasher &) = delete;
    ~content_hasher();
};
void hasher_add(content_hasher *hasher, const uint8_t *data, size_t size);
content_hash hasher_digest(const content_hasher &hasher);

bool reads_old_content(uint8_t kind);
bool writes_new_content(uint8_t kind);
// The name the new content is written under.
const std::string &target_name(const vdp_entry &entry);

void encode_file_header(uint8_t *out, uint16_t version);
// 1 when the header is ours; `version` is filled when the magic matches.
int decode_file_header(const uint8_t *bytes, uint16_t *version);

// The whole entry (checksum, fields, names, payload) in the layout of `version`, ready to be
// appended to a file of that version.
std::vector<uint8_t> encode_entry(const vdp_entry &entry, const uint8_t *payload, uint16_t version);

enum head_status : uint8_t {
    HEAD_READ,
    HEAD_CUT,     // the entry needs more bytes than there are
    HEAD_DAMAGED, // the fields cannot be read as an entry of this version
};

// Reads the fields and names of an entry in the layout of `version` from the `size` bytes at
// `bytes`, up to its payload (payload_offset stays for the caller). Gives the bytes they take
// and the checksum the entry claims; the payload size is not checked against the file.
head_status decode_entry_head(const uint8_t *bytes, size_t size, uint16_t version, vdp_entry *entry,
                              size_t *head_size, uint64_t *checksum);

// 1 when the fields agree with the entry's kind (the names are checked apart).
int entry_fields_valid(const vdp_entry &entry);
// The first of the names the entry's kind needs (or it carries) that is no plain DOS file
// name, or nullptr.
const std::string *refused_name(const vdp_entry &entry);
