#include "vdp/format.h"

#include "platform/dos_names.h"

#include <cstring>
#include <xxhash.h>

namespace {

void put_u16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void put_u64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint16_t get_u16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get_u32(const uint8_t *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

uint64_t get_u64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Offsets of the fixed part of an entry.
enum entry_field : size_t {
    AT_CHECKSUM = 0,
    AT_KIND = 8,
    AT_METHOD = 9,
    AT_FLAGS = 10,
    AT_NAME_SIZE = 11,
    AT_NEW_NAME_SIZE = 12,
    AT_BACKUP_NAME_SIZE = 13,
    AT_NEW_TIME = 14,
    AT_NEW_DATE = 16,
    AT_OLD_SIZE = 18,
    AT_NEW_SIZE = 22,
    AT_OLD_HASH = 26,
    AT_NEW_HASH = 42,
    AT_PAYLOAD_SIZE = 58,
};

bool is_dos_stamp(uint16_t date, uint16_t time) {
    int month = (date >> 5) & 0x0F;
    int day = date & 0x1F;
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    int second = (time & 0x1F) * 2;
    return month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && second < 60;
}

bool is_zero(const content_hash &hash) {
    return hash == content_hash{};
}

bool has_backup_name(uint8_t kind) {
    return kind == KIND_REMOVAL || kind == KIND_CHANGE;
}

} // namespace

content_hash hash_content(const uint8_t *data, size_t size) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(data, size));
    content_hash hash;
    memcpy(hash.bytes, canonical.digest, sizeof hash.bytes);
    return hash;
}

bool reads_old_content(uint8_t kind) {
    return kind == KIND_REMOVAL || kind == KIND_CHANGE || kind == KIND_RENAME;
}

bool writes_new_content(uint8_t kind) {
    return kind == KIND_CHANGE || kind == KIND_ADDITION || kind == KIND_RENAME;
}

const std::string &target_name(const vdp_entry &entry) {
    return entry.kind == KIND_RENAME ? entry.new_name : entry.name;
}

void encode_file_header(uint8_t *out) {
    memcpy(out, FILE_MAGIC, sizeof FILE_MAGIC);
    put_u16(out + 4, FORMAT_VERSION);
    put_u16(out + 6, 0);
}

int decode_file_header(const uint8_t *bytes, uint16_t *version) {
    if (memcmp(bytes, FILE_MAGIC, sizeof FILE_MAGIC) != 0) {
        return 0;
    }
    *version = get_u16(bytes + 4);
    return get_u16(bytes + 6) == 0 ? 1 : 0;
}

std::vector<uint8_t> encode_entry(const vdp_entry &entry, const uint8_t *payload) {
    std::vector<uint8_t> out(ENTRY_HEADER_SIZE);
    uint8_t *p = out.data();
    p[AT_KIND] = entry.kind;
    p[AT_METHOD] = entry.method;
    p[AT_FLAGS] = entry.flags;
    p[AT_NAME_SIZE] = static_cast<uint8_t>(entry.name.size());
    p[AT_NEW_NAME_SIZE] = static_cast<uint8_t>(entry.new_name.size());
    p[AT_BACKUP_NAME_SIZE] = static_cast<uint8_t>(entry.backup_name.size());
    put_u16(p + AT_NEW_TIME, entry.new_time);
    put_u16(p + AT_NEW_DATE, entry.new_date);
    put_u32(p + AT_OLD_SIZE, entry.old_size);
    put_u32(p + AT_NEW_SIZE, entry.new_size);
    memcpy(p + AT_OLD_HASH, entry.old_hash.bytes, sizeof entry.old_hash.bytes);
    memcpy(p + AT_NEW_HASH, entry.new_hash.bytes, sizeof entry.new_hash.bytes);
    put_u64(p + AT_PAYLOAD_SIZE, entry.payload_size);
    for (const std::string *name : {&entry.name, &entry.new_name, &entry.backup_name}) {
        out.insert(out.end(), name->begin(), name->end());
    }
    out.insert(out.end(), payload, payload + entry.payload_size);
    put_u64(out.data() + AT_CHECKSUM,
            XXH3_64bits(out.data() + ENTRY_CHECKSUM_SIZE, out.size() - ENTRY_CHECKSUM_SIZE));
    return out;
}

uint64_t decode_entry_header(const uint8_t *bytes, vdp_entry *entry, size_t name_sizes[3]) {
    entry->kind = bytes[AT_KIND];
    entry->method = bytes[AT_METHOD];
    entry->flags = bytes[AT_FLAGS];
    name_sizes[0] = bytes[AT_NAME_SIZE];
    name_sizes[1] = bytes[AT_NEW_NAME_SIZE];
    name_sizes[2] = bytes[AT_BACKUP_NAME_SIZE];
    entry->new_time = get_u16(bytes + AT_NEW_TIME);
    entry->new_date = get_u16(bytes + AT_NEW_DATE);
    entry->old_size = get_u32(bytes + AT_OLD_SIZE);
    entry->new_size = get_u32(bytes + AT_NEW_SIZE);
    memcpy(entry->old_hash.bytes, bytes + AT_OLD_HASH, sizeof entry->old_hash.bytes);
    memcpy(entry->new_hash.bytes, bytes + AT_NEW_HASH, sizeof entry->new_hash.bytes);
    entry->payload_size = get_u64(bytes + AT_PAYLOAD_SIZE);
    return get_u64(bytes + AT_CHECKSUM);
}

int entry_fields_valid(const vdp_entry &e) {
    if (e.kind < KIND_REMOVAL || e.kind > KIND_RENAME || (e.flags & ~FLAG_READ_ONLY) != 0) {
        return 0;
    }
    if (e.new_name.empty() == (e.kind == KIND_RENAME) ||
        e.backup_name.empty() == has_backup_name(e.kind)) {
        return 0;
    }
    // An empty new content may be stored as an empty payload; no payload means method 0.
    if (e.method == METHOD_NONE && e.payload_size != 0) {
        return 0;
    }
    if (!reads_old_content(e.kind) && (e.old_size != 0 || !is_zero(e.old_hash))) {
        return 0;
    }
    if (!writes_new_content(e.kind)) {
        return e.new_size == 0 && is_zero(e.new_hash) && e.new_time == 0 && e.new_date == 0 &&
                       e.flags == 0 && e.method == METHOD_NONE
                   ? 1
                   : 0;
    }
    if (!is_dos_stamp(e.new_date, e.new_time)) {
        return 0;
    }
    if (e.method == METHOD_NONE) {
        // Only an unchanged content goes without a payload.
        return e.kind != KIND_ADDITION && e.old_size == e.new_size && e.old_hash == e.new_hash ? 1
                                                                                               : 0;
    }
    return 1;
}

const std::string *refused_name(const vdp_entry &entry) {
    const std::string *names[] = {&entry.name, &entry.new_name, &entry.backup_name};
    const bool required[] = {true, entry.kind == KIND_RENAME, has_backup_name(entry.kind)};
    for (size_t i = 0; i < 3; ++i) {
        bool checked = required[i] || !names[i]->empty();
        if (checked && check_dos_name(*names[i]) != NAME_FITS) {
            return names[i];
        }
    }
    return nullptr;
}
