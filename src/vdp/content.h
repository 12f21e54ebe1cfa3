// Whole file contents in memory, taken from the platform's allocator so that running out of
// memory is a message, not a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The owner of one block: the block is freed when its owner goes, and moving an owner hands
// the block on. An empty content owns nothing.
struct content {
    uint8_t *data = nullptr;
    size_t size = 0;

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

// Reads the whole file at `path`; 1 on success, otherwise 0 after a message (not found,
// unreadable, 4 GiB or more, no memory).
int load_file(const std::string &path, content *out);
