/*
 * Turns the file header and the entries into bytes and back, and checks what an entry may hold.
 * encode_entry picks one of two head layouts by version, appends the payload and puts the checksum
 * in last; decode_entry_head resets the entry and picks the layout by the same test, so both sides
 * must be given the same version. The decoders report only input that is cut short or cannot be
 * read. Whether the fields agree with each other is left to entry_fields_valid, and the names to
 * refused_name. The small predicates on the kind decide both which fields are stored and which are
 * valid, so changing one changes the stored form too.
 */
#include "vdp/format.h"

#include "platform/dos_names.h"

#include <cstring>
#include <xxhash.h>

namespace {

// The put_ and get_ helpers work byte by byte, low byte first, so the stored form depends neither
// on the host's byte order nor on the alignment of `p`: 0x1234 is stored as 34 12.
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

// Starts at the highest byte, so that each shift makes room for the next lower one.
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

// Version 1: offsets of the fixed part of an entry, which the names follow.
inline constexpr size_t FIRST_FIXED_SIZE = 66;
// Each offset is the one before plus that field's size, and the last field ends the fixed part: 58
// + 8 = 66. Moving one breaks the reading of version 1 entries. AT_CHECKSUM serves both versions.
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

// Unpacks the packed DOS fields: time 0xBF7D is hour 23, minute 59 and 29 * 2 = 58 seconds. An
// all-zero date is refused, as its month and day are both 0.
bool is_dos_stamp(uint16_t date, uint16_t time) {
    int month = (date >> 5) & 0x0F;
    int day = date & 0x1F;
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    // Five bits can hold up to 31, so the values 30 and 31 give 60 and 62, which the last test
    // refuses.
    int second = (time & 0x1F) * 2;
    return month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && second < 60;
}

bool is_zero(const content_hash &hash) {
    return hash == content_hash{};
}

bool has_backup_name(uint8_t kind) {
    return kind == KIND_REMOVAL || kind == KIND_CHANGE;
}

// The canonical form of xxHash has a fixed byte order, so the hash bytes can be stored and
// compared as they are on any host.
content_hash canonical_hash(XXH128_hash_t value) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, value);
    content_hash hash;
    memcpy(hash.bytes, canonical.digest, sizeof hash.bytes);
    return hash;
}

} // namespace

content_hash hash_content(const uint8_t *data, size_t size) {
    return canonical_hash(XXH3_128bits(data, size));
}

content_hasher::content_hasher() : state(XXH3_createState()) {
    // XXH3_createState gives null when memory runs out. A new state has to be reset before its
    // first update.
    if (state != nullptr) {
        XXH3_128bits_reset(static_cast<XXH3_state_t *>(state));
    }
}

content_hasher::~content_hasher() {
    XXH3_freeState(static_cast<XXH3_state_t *>(state));
}

void hasher_add(content_hasher *hasher, const uint8_t *data, size_t size) {
    XXH3_128bits_update(static_cast<XXH3_state_t *>(hasher->state), data, size);
}

// Taking the digest leaves the state as it was, so more data may follow. The result equals
// hash_content over all added pieces joined, however they were split.
content_hash hasher_digest(const content_hasher &hasher) {
    return canonical_hash(XXH3_128bits_digest(static_cast<XXH3_state_t *>(hasher.state)));
}

// A rename counts here and in writes_new_content, since its content may change along with its
// name; a removal only reads and an addition only writes.
bool reads_old_content(uint8_t kind) {
    return kind == KIND_REMOVAL || kind == KIND_CHANGE || kind == KIND_RENAME;
}

bool writes_new_content(uint8_t kind) {
    return kind == KIND_CHANGE || kind == KIND_ADDITION || kind == KIND_RENAME;
}

// The reference points into `entry` and lives no longer than it does.
const std::string &target_name(const vdp_entry &entry) {
    return entry.kind == KIND_RENAME ? entry.new_name : entry.name;
}

void encode_file_header(uint8_t *out, uint16_t version) {
    memcpy(out, FILE_MAGIC, sizeof FILE_MAGIC);
    put_u16(out + 4, version);
    put_u16(out + 6, 0);
}

// Reads 8 bytes, which the caller must have. The version is handed on without being judged, and it
// is set even when the two bytes after it are not zero and the result is 0.
int decode_file_header(const uint8_t *bytes, uint16_t *version) {
    if (memcmp(bytes, FILE_MAGIC, sizeof FILE_MAGIC) != 0) {
        return 0;
    }
    *version = get_u16(bytes + 4);
    return get_u16(bytes + 6) == 0 ? 1 : 0;
}

namespace {

// Hashes everything behind the checksum field up to the end of `out`, so it has to run after the
// head and the payload are in place; any byte added or changed later makes the stored value stale.
void put_checksum(std::vector<uint8_t> *out) {
    put_u64(out->data() + AT_CHECKSUM,
            XXH3_64bits(out->data() + ENTRY_CHECKSUM_SIZE, out->size() - ENTRY_CHECKSUM_SIZE));
}

// The checksum bytes stay zero here until put_checksum fills them. Each name size gets one byte,
// so a name may have at most 255 bytes.
std::vector<uint8_t> encode_first_head(const vdp_entry &entry) {
    std::vector<uint8_t> out(FIRST_FIXED_SIZE);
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
    // The names follow without separators; the decoder splits them by the three sizes, so this
    // order must match the one in decode_first_head.
    for (const std::string *name : {&entry.name, &entry.new_name, &entry.backup_name}) {
        out.insert(out.end(), name->begin(), name->end());
    }
    return out;
}

head_status decode_first_head(const uint8_t *bytes, size_t size, vdp_entry *entry,
                              size_t *head_size) {
    if (size < FIRST_FIXED_SIZE) {
        return HEAD_CUT;
    }
    entry->kind = bytes[AT_KIND];
    entry->method = bytes[AT_METHOD];
    entry->flags = bytes[AT_FLAGS];
    size_t name_sizes[3] = {bytes[AT_NAME_SIZE], bytes[AT_NEW_NAME_SIZE],
                            bytes[AT_BACKUP_NAME_SIZE]};
    entry->new_time = get_u16(bytes + AT_NEW_TIME);
    entry->new_date = get_u16(bytes + AT_NEW_DATE);
    entry->old_size = get_u32(bytes + AT_OLD_SIZE);
    entry->new_size = get_u32(bytes + AT_NEW_SIZE);
    memcpy(entry->old_hash.bytes, bytes + AT_OLD_HASH, sizeof entry->old_hash.bytes);
    memcpy(entry->new_hash.bytes, bytes + AT_NEW_HASH, sizeof entry->new_hash.bytes);
    entry->payload_size = get_u64(bytes + AT_PAYLOAD_SIZE);
    size_t at = FIRST_FIXED_SIZE;
    // `size` is at least FIRST_FIXED_SIZE here, so the subtraction cannot wrap. The three sizes
    // add up to at most 765, so the sum cannot overflow either.
    if (size - at < name_sizes[0] + name_sizes[1] + name_sizes[2]) {
        return HEAD_CUT;
    }
    std::string *names[] = {&entry->name, &entry->new_name, &entry->backup_name};
    for (size_t i = 0; i < 3; ++i) {
        names[i]->assign(reinterpret_cast<const char *>(bytes + at), name_sizes[i]);
        at += name_sizes[i];
    }
    *head_size = at;
    return HEAD_READ;
}

// Version 2: the head byte holds the kind less one in bits 0-1, the flags in bits 2-3 and the
// size of the name in bits 4-7; a removal or change whose backup name is its name stores it
// once.
constexpr uint8_t KIND_BITS = 0x03;
constexpr int FLAGS_SHIFT = 2;
constexpr uint8_t FLAGS_BITS = 0x03;
constexpr int NAME_SIZE_SHIFT = 4;
constexpr uint8_t FLAG_BACKUP_IS_NAME = 0x02;
// Varints of content sizes take at most 5 bytes, of payload sizes at most 10.
constexpr size_t CONTENT_VARINT_MAX = 5;
constexpr size_t PAYLOAD_VARINT_MAX = 10;

// Seven bits a byte, lowest group first, with the top bit set on each byte but the last: 300
// becomes AC 02. Zero takes one byte. This is the shortest form, the only one take_varint accepts.
void put_varint(std::vector<uint8_t> *out, uint64_t v) {
    while (v >= 0x80) {
        out->push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out->push_back(static_cast<uint8_t>(v));
}

void put_u16_at_end(std::vector<uint8_t> *out, uint16_t v) {
    out->resize(out->size() + 2);
    put_u16(out->data() + out->size() - 2, v);
}

void put_name(std::vector<uint8_t> *out, const std::string &name) {
    out->push_back(static_cast<uint8_t>(name.size()));
    out->insert(out->end(), name.begin(), name.end());
}

void put_hash(std::vector<uint8_t> *out, const content_hash &hash) {
    out->insert(out->end(), hash.bytes, hash.bytes + sizeof hash.bytes);
}

bool backup_is_name(const vdp_entry &entry) {
    return has_backup_name(entry.kind) && entry.backup_name == entry.name;
}

// A change or rename without a payload keeps its old content: its new size and hash are the
// old ones and are not stored.
bool stores_new_content(const vdp_entry &entry) {
    // An addition without a method stores none of these fields either. The decoder asks this too,
    // so it must have set the kind and the method before.
    return writes_new_content(entry.kind) && entry.method != METHOD_NONE;
}

std::vector<uint8_t> encode_second_head(const vdp_entry &entry) {
    std::vector<uint8_t> out;
    out.reserve(ENTRY_HEAD_MAX);
    out.resize(ENTRY_CHECKSUM_SIZE);
    uint8_t flags = entry.flags | (backup_is_name(entry) ? FLAG_BACKUP_IS_NAME : 0);
    // The name size has four bits, so the name may have at most 15 bytes. A head byte of 0x89
    // reads as kind 1 + 1 = 2, flags 2 and a name of 8 bytes.
    out.push_back(static_cast<uint8_t>(((entry.kind - 1) & KIND_BITS) |
                                       (flags & FLAGS_BITS) << FLAGS_SHIFT |
                                       entry.name.size() << NAME_SIZE_SHIFT));
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    if (entry.kind == KIND_RENAME) {
        put_name(&out, entry.new_name);
    }
    if (has_backup_name(entry.kind) && !backup_is_name(entry)) {
        put_name(&out, entry.backup_name);
    }
    // From here on the fields depend only on the kind and the method, which are already written
    // once they are needed; decode_second_head has to ask for them in the same order.
    if (reads_old_content(entry.kind)) {
        put_varint(&out, entry.old_size);
        put_hash(&out, entry.old_hash);
    }
    if (writes_new_content(entry.kind)) {
        out.push_back(entry.method);
        put_u16_at_end(&out, entry.new_time);
        put_u16_at_end(&out, entry.new_date);
    }
    if (stores_new_content(entry)) {
        put_varint(&out, entry.new_size);
        put_hash(&out, entry.new_hash);
        put_varint(&out, entry.payload_size);
    }
    return out;
}

// Reads the fields of a version 2 entry in order; `cut` once a field runs past the end,
// `damaged` once one cannot be read.
struct field_reader {
    const uint8_t *bytes;
    size_t size;
    // Never passes `size` while `cut` is false.
    size_t at;
    bool cut;
    bool damaged;
};

// The single way to move forward. Once a read has failed or a field was found damaged, every later
// call fails too, even for zero bytes, so callers can read on and look at the flags once at the
// end.
bool take(field_reader *r, size_t n, const uint8_t **field) {
    if (r->cut || r->damaged || r->size - r->at < n) {
        // Running out of bytes sets `cut` only if nothing was damaged before, so the first trouble
        // met decides the result.
        r->cut = r->cut || !r->damaged;
        return false;
    }
    *field = r->bytes + r->at;
    r->at += n;
    return true;
}

// Gives 0 on failure as well as for a real zero byte; only the reader's flags tell them apart.
uint8_t take_byte(field_reader *r) {
    const uint8_t *field = nullptr;
    return take(r, 1, &field) ? *field : 0;
}

// A varint of at most `most_bytes` bytes, in its shortest form.
uint64_t take_varint(field_reader *r, size_t most_bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < most_bytes; ++i) {
        const uint8_t *byte = nullptr;
        if (!take(r, 1, &byte)) {
            return 0;
        }
        uint64_t group = *byte & 0x7F;
        // The last group of ten may hold one bit of the 64.
        r->damaged = r->damaged || ((group << (7 * i)) >> (7 * i)) != group;
        v |= group << (7 * i);
        if ((*byte & 0x80) == 0) {
            // A last byte of zero adds nothing, so 80 00 is refused as a longer form of 00. This
            // way each value has one encoding.
            r->damaged = r->damaged || (i > 0 && *byte == 0);
            return v;
        }
    }
    // The last byte allowed still had its top bit set.
    r->damaged = true;
    return 0;
}

uint32_t take_content_size(field_reader *r) {
    uint64_t v = take_varint(r, CONTENT_VARINT_MAX);
    // Five groups can hold 35 bits, so the limit is tested on the 64-bit value, before the cast
    // can drop any.
    r->damaged = r->damaged || v >= CONTENT_SIZE_LIMIT;
    return static_cast<uint32_t>(v);
}

void take_bytes(field_reader *r, size_t n, std::string *name) {
    const uint8_t *field = nullptr;
    if (take(r, n, &field)) {
        name->assign(reinterpret_cast<const char *>(field), n);
    }
}

void take_name(field_reader *r, std::string *name) {
    // When the size byte cannot be read, the 0 it yields does no harm: the failed reader refuses
    // the next read as well, and the name stays as it was.
    take_bytes(r, take_byte(r), name);
}

void take_hash(field_reader *r, content_hash *hash) {
    const uint8_t *field = nullptr;
    if (take(r, sizeof hash->bytes, &field)) {
        memcpy(hash->bytes, field, sizeof hash->bytes);
    }
}

uint16_t take_u16(field_reader *r) {
    const uint8_t *field = nullptr;
    return take(r, 2, &field) ? get_u16(field) : 0;
}

head_status decode_second_head(const uint8_t *bytes, size_t size, vdp_entry *entry,
                               size_t *head_size) {
    // Input too short for the checksum starts out as cut, which keeps `size - at` in take from
    // wrapping below zero.
    field_reader r{bytes, size, ENTRY_CHECKSUM_SIZE, size < ENTRY_CHECKSUM_SIZE, false};
    uint8_t head = take_byte(&r);
    entry->kind = static_cast<uint8_t>((head & KIND_BITS) + 1);
    entry->flags = (head >> FLAGS_SHIFT) & FLAGS_BITS;
    // The flag has a meaning only where there is a backup name; elsewhere it stays among the
    // flags, which refuse it.
    bool backup_same = has_backup_name(entry->kind) && (entry->flags & FLAG_BACKUP_IS_NAME) != 0;
    if (backup_same) {
        entry->flags &= static_cast<uint8_t>(~FLAG_BACKUP_IS_NAME);
    }
    take_bytes(&r, head >> NAME_SIZE_SHIFT, &entry->name);
    if (entry->kind == KIND_RENAME) {
        take_name(&r, &entry->new_name);
    }
    if (backup_same) {
        entry->backup_name = entry->name;
    } else if (has_backup_name(entry->kind)) {
        take_name(&r, &entry->backup_name);
    }
    if (reads_old_content(entry->kind)) {
        entry->old_size = take_content_size(&r);
        take_hash(&r, &entry->old_hash);
    }
    // A removal has no method byte, so it gets the value that entry_fields_valid demands of it.
    entry->method = METHOD_NONE;
    if (writes_new_content(entry->kind)) {
        entry->method = take_byte(&r);
        entry->new_time = take_u16(&r);
        entry->new_date = take_u16(&r);
        // Stands for a change or rename that keeps its content, and is overwritten below when new
        // content is stored. For an addition the old fields are still those of the reset entry.
        entry->new_size = entry->old_size;
        entry->new_hash = entry->old_hash;
    }
    if (stores_new_content(*entry)) {
        entry->new_size = take_content_size(&r);
        take_hash(&r, &entry->new_hash);
        entry->payload_size = take_varint(&r, PAYLOAD_VARINT_MAX);
    }
    *head_size = r.at;
    // The two flags are never both set. On HEAD_CUT or HEAD_DAMAGED the entry is only partly
    // filled, and *head_size tells just where reading stopped.
    return r.cut ? HEAD_CUT : r.damaged ? HEAD_DAMAGED : HEAD_READ;
}

} // namespace

std::vector<uint8_t> encode_entry(const vdp_entry &entry, const uint8_t *payload,
                                  uint16_t version) {
    std::vector<uint8_t> out =
        version == FORMAT_VERSION_FIRST ? encode_first_head(entry) : encode_second_head(entry);
    // `payload` must hold entry.payload_size bytes.
    out.insert(out.end(), payload, payload + entry.payload_size);
    put_checksum(&out);
    return out;
}

// The stored checksum is handed out without being compared, since it covers the payload as well,
// which is not read here.
head_status decode_entry_head(const uint8_t *bytes, size_t size, uint16_t version, vdp_entry *entry,
                              size_t *head_size, uint64_t *checksum) {
    *entry = vdp_entry{};
    if (size < ENTRY_CHECKSUM_SIZE) {
        return HEAD_CUT;
    }
    *checksum = get_u64(bytes + AT_CHECKSUM);
    return version == FORMAT_VERSION_FIRST ? decode_first_head(bytes, size, entry, head_size)
                                           : decode_second_head(bytes, size, entry, head_size);
}

// Runs on a whole decoded entry of either version. Version 1 stores every field whatever the kind,
// so fields that a kind does not use have to be tested for zero here.
int entry_fields_valid(const vdp_entry &e) {
    if (e.kind < KIND_REMOVAL || e.kind > KIND_RENAME || (e.flags & ~FLAG_READ_ONLY) != 0) {
        return 0;
    }
    // Each comparison is true when a name is missing though the kind needs it, or present though
    // the kind has no use for it.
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
    // A removal ends here: everything about new content has to be zero, and with METHOD_NONE the
    // payload is already known to be empty.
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

// Gives the first name that does not pass, as a pointer into `entry`, or null when all pass.
const std::string *refused_name(const vdp_entry &entry) {
    const std::string *names[] = {&entry.name, &entry.new_name, &entry.backup_name};
    const bool required[] = {true, entry.kind == KIND_RENAME, has_backup_name(entry.kind)};
    for (size_t i = 0; i < 3; ++i) {
        // A name the kind needs is checked even when empty; one it does not need is skipped only
        // when empty, so a stray name is still checked.
        bool checked = required[i] || !names[i]->empty();
        if (checked && check_dos_name(*names[i]) != NAME_FITS) {
            return names[i];
        }
    }
    return nullptr;
}
