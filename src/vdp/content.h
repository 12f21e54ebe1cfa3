// Whole file contents in memory, taken from the platform's allocator so that running out of
// memory is a message, not a crash, or mapped from their file.
#pragma once

#include "platform/platform.h"
#include "vdp/format.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The owner of one block: the block is freed when its owner goes, and moving an owner hands
// the block on. An empty content owns nothing.
struct content {
    uint8_t *data = nullptr;
    size_t size = 0;
    // A block mapped from a file (only read), and where in the file it begins.
    bool mapped = false;
    uint64_t map_offset = 0;

    content() = default;
    content(content &&other) noexcept;
    content &operator=(content &&other) noexcept;
    content(const content &) = delete;
    content &operator=(const content &) = delete;
    ~content();
};

// An uninitialised block of `size` bytes in place of what `out` held; 1 on success (nothing
// is printed).
int allocate_content(size_t size, content *out);

// The bytes [offset, offset + size) of an open file (size > 0), mapped in place of what `out`
// held, to be read only; 0 when they cannot be mapped (nothing is printed).
int map_content(raw_file *file, uint64_t offset, size_t size, content *out);

// Reads the whole file at `path`; 1 on success, otherwise 0 after a message (not found,
// unreadable, 4 GiB or more, no memory).
int load_file(const std::string &path, content *out);

// Like load_file, but a large file is mapped where it can be: its pages are read in only when
// touched, and count in this process's memory until let_go_of_pages. Another program may
// change or cut short the file meanwhile: the caller checks the bytes it used (hash_walked)
// and catches a cut (os.on_mapping_cut).
int map_file(const std::string &path, content *out);

// Gives back the touched pages of a mapped content; nothing for one held in memory.
void let_go_of_pages(const content &c);

// The content's hash, taken a piece at a time, a mapped content's pages let go after each
// piece; 0 when memory runs out.
int hash_walked(const content &c, content_hash *hash);
