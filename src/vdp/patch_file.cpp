/*
 * Walks a patch from its header through consecutive entries, decoding each head and bounding its
 * payload by the file size. A patch_cursor carries the position and format version:
 * check_file_header sets both before read_entry runs, and read_entry then moves the offset past
 * each entry. read_patch verifies checksums, names and fields with direct reads, while
 * check_patch_framing skips that verification and takes the heads from a read_ahead buffer.
 * load_payload opens the file anew and hashes an entry again before handing out its payload.
 */
#include "vdp/patch_file.h"

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/raw_file_owner.h"
#include "vdp/messages.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <xxhash.h>

namespace {

constexpr size_t CHUNK_SIZE = 65536;

// Outcome of reading one entry, each with its own message.
enum entry_status {
    ENTRY_OK,
    ENTRY_CUT,
    ENTRY_DAMAGED,
    ENTRY_INVALID,
    ENTRY_BAD_NAME,
    READ_FAILED,
    NO_MEMORY
};

// Bytes of the file read ahead, from `start`: the framing alone is read a chunk at a time
// instead of a seek and a read for each entry's head.
struct read_ahead {
    std::vector<uint8_t> bytes;
    uint64_t start = 0;
};

// Once the header is accepted, offset never passes size, so the unsigned size - offset cannot
// wrap.
struct patch_cursor {
    raw_file *file;
    const char *path;
    uint64_t size;
    uint64_t offset;
    uint16_t version;  // of the file header
    read_ahead *ahead; // none: each read goes to the file
};

int read_direct(patch_cursor *cursor, uint64_t offset, void *buf, size_t size) {
    return os.raw_seek(cursor->file, offset) == 1 && os.raw_read_block(cursor->file, buf, size) == 1
               ? 1
               : 0;
}

int read_at(patch_cursor *cursor, uint64_t offset, void *buf, size_t size) {
    read_ahead *ahead = cursor->ahead;
    if (ahead == nullptr) {
        return read_direct(cursor, offset, buf, size);
    }
    // Testing the start first keeps the unsigned differences from wrapping. With start 12 and 100
    // bytes held, 20 bytes at offset 90 fit, as 22 are left; at offset 95 only 17 are left, so the
    // buffer is refilled.
    bool held = offset >= ahead->start && offset - ahead->start <= ahead->bytes.size() &&
                size <= ahead->bytes.size() - (offset - ahead->start);
    if (!held) {
        uint64_t left = cursor->size - offset;
        ahead->bytes.resize(
            std::max(size, left < CHUNK_SIZE ? static_cast<size_t>(left) : CHUNK_SIZE));
        ahead->start = offset;
        if (read_direct(cursor, offset, ahead->bytes.data(), ahead->bytes.size()) != 1) {
            // Dropped so that a later call cannot take the leftovers of a failed read for file
            // data.
            ahead->bytes.clear();
            return 0;
        }
    }
    std::memcpy(buf, ahead->bytes.data() + (offset - ahead->start), size);
    return 1;
}

// Adds `size` bytes of the file from `offset` to the checksum, a chunk at a time.
int hash_range(patch_cursor *cursor, uint64_t offset, uint64_t size, XXH3_state_t *state) {
    uint8_t chunk[CHUNK_SIZE];
    // One seek is enough, as each block read goes on where the last ended: 70000 bytes are read as
    // 65536 and 4464.
    if (os.raw_seek(cursor->file, offset) != 1) {
        return 0;
    }
    while (size > 0) {
        size_t n = size < CHUNK_SIZE ? static_cast<size_t>(size) : CHUNK_SIZE;
        if (os.raw_read_block(cursor->file, chunk, n) != 1) {
            return 0;
        }
        XXH3_64bits_update(state, chunk, n);
        size -= n;
    }
    return 1;
}

entry_status read_entry(patch_cursor *cursor, bool verify, patch_entry *entry) {
    uint64_t remaining = cursor->size - cursor->offset;
    uint8_t head[ENTRY_HEAD_MAX];
    // The head's length is known only after decoding, so up to ENTRY_HEAD_MAX bytes are read,
    // fewer near the end of the file; bytes past head_size are not part of the head.
    size_t available = remaining < sizeof head ? static_cast<size_t>(remaining) : sizeof head;
    if (read_at(cursor, cursor->offset, head, available) != 1) {
        return READ_FAILED;
    }
    size_t head_size = 0;
    entry->offset = cursor->offset;
    vdp_entry &fields = entry->fields;
    switch (decode_entry_head(head, available, cursor->version, &fields, &head_size,
                              &entry->checksum)) {
    case HEAD_CUT:
        return ENTRY_CUT;
    case HEAD_DAMAGED:
        return ENTRY_DAMAGED;
    case HEAD_READ:
        break;
    }
    // Subtracting avoids a sum with a size claimed by the file. With 100 bytes remaining and a
    // 40-byte head, a payload of 60 passes and one of 61 is cut.
    if (fields.payload_size > remaining - head_size) {
        return ENTRY_CUT;
    }
    fields.payload_offset = cursor->offset + head_size;
    // The cursor moves on before verification, so after a later failure it already stands past the
    // bad entry; walk_entries stops there.
    cursor->offset += head_size + fields.payload_size;
    if (!verify) {
        return ENTRY_OK;
    }
    XXH3_state_t *state = XXH3_createState();
    if (state == nullptr) {
        return NO_MEMORY;
    }
    XXH3_64bits_reset(state);
    // The checksum covers the whole entry except itself: the rest of the head, then the payload.
    // load_payload hashes the same span in one call.
    XXH3_64bits_update(state, head + ENTRY_CHECKSUM_SIZE, head_size - ENTRY_CHECKSUM_SIZE);
    int read_ok = hash_range(cursor, fields.payload_offset, fields.payload_size, state);
    uint64_t checksum = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    if (read_ok != 1) {
        return READ_FAILED;
    }
    if (checksum != entry->checksum) {
        return ENTRY_DAMAGED;
    }
    // Names and fields are judged only once the checksum matches, so a corrupted entry is reported
    // as damaged, not as badly named.
    if (refused_name(fields) != nullptr) {
        return ENTRY_BAD_NAME;
    }
    return entry_fields_valid(fields) == 1 ? ENTRY_OK : ENTRY_INVALID;
}

void report_entry_status(const char *path, size_t number, entry_status status,
                         const vdp_entry &fields) {
    switch (status) {
    case ENTRY_CUT:
        print_error(VDP_ENTRY_CUT, {path, std::to_string(number)});
        break;
    case ENTRY_DAMAGED:
        print_error(VDP_ENTRY_DAMAGED, {path, std::to_string(number)});
        break;
    case ENTRY_INVALID:
        print_error(VDP_ENTRY_INVALID, {path, std::to_string(number)});
        break;
    // read_entry gives this status only when refused_name found a name in these same fields, so
    // the pointer is not null here.
    case ENTRY_BAD_NAME:
        print_error(VDP_NAME_REFUSED,
                    {path, std::to_string(number), printable(*refused_name(fields))});
        break;
    case READ_FAILED:
        print_error(VDP_CANNOT_READ, {path});
        break;
    case NO_MEMORY:
        print_error(VDP_NO_MEMORY, {path});
        break;
    case ENTRY_OK:
        break;
    }
}

int check_file_header(patch_cursor *cursor) {
    uint8_t header[FILE_HEADER_SIZE];
    uint16_t version = 0;
    if (cursor->size < FILE_HEADER_SIZE) {
        print_error(VDP_NOT_VDP, {cursor->path});
        return 0;
    }
    if (read_at(cursor, 0, header, sizeof header) != 1) {
        print_error(VDP_CANNOT_READ, {cursor->path});
        return 0;
    }
    if (decode_file_header(header, &version) != 1 || version == 0) {
        print_error(VDP_NOT_VDP, {cursor->path});
        return 0;
    }
    if (version > FORMAT_VERSION) {
        print_error(VDP_NEWER_FORMAT, {cursor->path});
        return 0;
    }
    // Both are set only on success; after a refused header the version keeps its initial 0, which
    // check_patch_framing hands to its caller.
    cursor->offset = FILE_HEADER_SIZE;
    cursor->version = version;
    return 1;
}

int walk_entries(patch_cursor *cursor, bool verify, std::vector<patch_entry> *entries) {
    if (check_file_header(cursor) != 1) {
        return 0;
    }
    // A file with nothing after its header is accepted as a patch without entries. Entries read
    // before a failure stay in the list.
    while (cursor->offset < cursor->size) {
        patch_entry entry{};
        entry_status status = read_entry(cursor, verify, &entry);
        if (status != ENTRY_OK) {
            report_entry_status(cursor->path, entries->size() + 1, status, entry.fields);
            return 0;
        }
        entries->push_back(entry);
    }
    return 1;
}

} // namespace

int read_patch(const char *path, std::vector<patch_entry> *entries) {
    entries->clear();
    file_info info;
    if (os.get_file_info(path, &info) != 1) {
        print_error(VDP_NOT_FOUND, {path});
        return 0;
    }
    if (!info.is_file) {
        print_error(VDP_NOT_A_FILE, {path});
        return 0;
    }
    raw_file_owner file(os.open_raw_read(path));
    if (file.file == nullptr) {
        print_error(VDP_CANNOT_READ, {path});
        return 0;
    }
    patch_cursor cursor{file.file, path, 0, 0, 0, nullptr};
    if (os.raw_size(file.file, &cursor.size) != 1) {
        print_error(VDP_CANNOT_READ, {path});
        return 0;
    }
    return walk_entries(&cursor, true, entries);
}

// The file stays the caller's, but its position moves with the reads. The entries are collected
// only to number them in messages.
int check_patch_framing(raw_file *file, const char *path, uint64_t size, uint16_t *version) {
    read_ahead ahead;
    patch_cursor cursor{file, path, size, 0, 0, &ahead};
    std::vector<patch_entry> entries;
    int ok = walk_entries(&cursor, false, &entries);
    *version = cursor.version;
    return ok;
}

int load_payload(const char *path, const patch_entry &entry, size_t number, content *block,
                 const uint8_t **payload) {
    const vdp_entry &fields = entry.fields;
    // For an entry at 1000 with, say, an 8-byte checksum and a payload of 500 bytes at 1050, the
    // span starts at 1008 and holds 542 bytes; the payload then begins 42 bytes into the block.
    uint64_t covered_start = entry.offset + ENTRY_CHECKSUM_SIZE;
    uint64_t covered_size = fields.payload_offset + fields.payload_size - covered_start;
    content loaded;
    raw_file_owner file(os.open_raw_read(path));
    // Mapped, the bytes are read where they lie instead of copied into new memory, page by
    // page; read when they cannot be.
    if (file.file == nullptr ||
        map_content(file.file, covered_start, static_cast<size_t>(covered_size), &loaded) != 1) {
        if (allocate_content(static_cast<size_t>(covered_size), &loaded) != 1) {
            print_error(VDP_ENTRY_NO_MEMORY, {path, std::to_string(number)});
            return 0;
        }
        if (file.file == nullptr || os.raw_seek(file.file, covered_start) != 1 ||
            os.raw_read_block(file.file, loaded.data, loaded.size) != 1) {
            print_error(VDP_CANNOT_READ, {path});
            return 0;
        }
    }
    // The file was opened again since its entries were checked and may have changed; block and
    // payload are set only after this match.
    if (XXH3_64bits(loaded.data, loaded.size) != entry.checksum) {
        print_error(VDP_ENTRY_DAMAGED, {path, std::to_string(number)});
        return 0;
    }
    *block = std::move(loaded);
    *payload = block->data + (block->size - static_cast<size_t>(fields.payload_size));
    return 1;
}
