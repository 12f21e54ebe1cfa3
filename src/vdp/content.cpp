/*
 * Loads file contents into memory blocks that free themselves, either read into allocated memory
 * or mapped from the file. Both loaders go through the same path checks, then open the file and
 * choose between mapping and reading. A block remembers how it was obtained, because that decides
 * how it is given back and whether its pages can be let go early. Results are built in a local
 * owner and moved to the caller only on success.
 */
#include "vdp/content.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/raw_file_owner.h"
#include "vdp/delta/walked_pages.h"
#include "vdp/format.h"
#include "vdp/messages.h"

#include <algorithm>
#include <utility>

namespace {

// Leaves the fields as they are, so a caller must overwrite them or be the destructor, or the
// block would be given back twice.
void release(content *c) {
    if (c->data == nullptr) {
        return;
    }
    if (c->mapped) {
        // Unmapping takes the offset and size the mapping was made with, so neither may change
        // while the block is held.
        os.unmap_raw(c->data, c->map_offset, c->size);
    } else {
        os.free_block(c->data);
    }
}

} // namespace

content::content(content &&other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)),
      mapped(std::exchange(other.mapped, false)), map_offset(std::exchange(other.map_offset, 0)) {}

content &content::operator=(content &&other) noexcept {
    // Without this test a self-move would free the block and then keep its stale pointer.
    if (this != &other) {
        release(this);
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        mapped = std::exchange(other.mapped, false);
        map_offset = std::exchange(other.map_offset, 0);
    }
    return *this;
}

content::~content() {
    release(this);
}

int allocate_content(size_t size, content *out) {
    *out = content();
    // A block of at least one byte, so that an empty content still has an address.
    out->data = static_cast<uint8_t *>(os.alloc_block(size > 0 ? size : 1));
    // A failed allocation leaves an empty content, as the old block is already gone by then.
    out->size = out->data != nullptr ? size : 0;
    return out->data != nullptr ? 1 : 0;
}

int map_content(raw_file *file, uint64_t offset, size_t size, content *out) {
    const uint8_t *bytes = os.map_raw(file, offset, size);
    // Returning here leaves what `out` held untouched, unlike a failed allocate_content.
    if (bytes == nullptr) {
        return 0;
    }
    *out = content();
    // Never written through: the pages are the file's, mapped for reading.
    out->data = const_cast<uint8_t *>(bytes);
    out->size = size;
    out->mapped = true;
    out->map_offset = offset;
    return 1;
}

namespace {

enum load_outcome { LOAD_DONE, LOAD_UNREADABLE, LOAD_NO_MEMORY };

// Smaller files are read: their memory is little, and a read costs less than a mapping.
constexpr uint64_t MAP_MIN = static_cast<uint64_t>(1) << 20;

// Reads the file whole into `loaded`; the file is closed again before any message.
load_outcome read_whole(const std::string &path, bool lazily, content *loaded) {
    raw_file_owner file(os.open_raw_read(path.c_str()));
    uint64_t size = 0;
    // The size is asked again from the open file, since it may have changed after the check by
    // path; the limit is tested before the size is narrowed to size_t.
    if (file.file == nullptr || os.raw_size(file.file, &size) != 1 || size >= CONTENT_SIZE_LIMIT) {
        return LOAD_UNREADABLE;
    }
    if (lazily && size >= MAP_MIN) {
        const uint8_t *bytes = os.map_raw_lazily(file.file, 0, static_cast<size_t>(size));
        // A failed mapping is no error: the file is read into memory instead.
        if (bytes != nullptr) {
            *loaded = content();
            // Never written through: the pages are the file's, mapped for reading.
            loaded->data = const_cast<uint8_t *>(bytes);
            loaded->size = static_cast<size_t>(size);
            loaded->mapped = true;
            return LOAD_DONE;
        }
    }
    if (allocate_content(static_cast<size_t>(size), loaded) != 1) {
        return LOAD_NO_MEMORY;
    }
    // An empty file skips the read but still gets its one-byte block.
    if (size > 0 && os.raw_read_block(file.file, loaded->data, loaded->size) != 1) {
        return LOAD_UNREADABLE;
    }
    return LOAD_DONE;
}

int load_whole(const std::string &path, bool lazily, content *out) {
    file_info info;
    if (os.get_file_info(path.c_str(), &info) != 1) {
        print_error(VDP_NOT_FOUND, {path});
        return 0;
    }
    if (!info.is_file) {
        print_error(VDP_NOT_A_FILE, {path});
        return 0;
    }
    if (info.size >= CONTENT_SIZE_LIMIT) {
        print_error(VDP_TOO_LARGE, {path});
        return 0;
    }
    content loaded;
    load_outcome outcome = read_whole(path, lazily, &loaded);
    if (outcome != LOAD_DONE) {
        // A file that grew past the limit after the first size check is reported here as
        // unreadable, not as too large.
        print_error(outcome == LOAD_NO_MEMORY ? VDP_NO_MEMORY : VDP_CANNOT_READ, {path});
        return 0;
    }
    *out = std::move(loaded);
    return 1;
}

} // namespace

int load_file(const std::string &path, content *out) {
    return load_whole(path, false, out);
}

int map_file(const std::string &path, content *out) {
    return load_whole(path, true, out);
}

void let_go_of_pages(const content &c) {
    if (c.mapped) {
        os.release_raw_pages(c.data, c.size);
    }
}

int hash_walked(const content &c, content_hash *hash) {
    content_hasher hasher;
    if (hasher.state == nullptr) {
        return 0;
    }
    for (size_t done = 0; done < c.size; done += WALK_STEP) {
        // The last piece may be shorter than a step; an empty content skips the loop and gives the
        // hash of no bytes.
        size_t n = std::min(WALK_STEP, c.size - done);
        hasher_add(&hasher, c.data + done, n);
        if (c.mapped) {
            os.release_raw_pages(c.data + done, n);
        }
    }
    *hash = hasher_digest(hasher);
    return 1;
}
