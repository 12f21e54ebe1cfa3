// Whole file contents in memory, taken from the platform's allocator so that running out of
// memory is a message, not a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct content {
    uint8_t *data;
    size_t size;
};

// An uninitialised block of `size` bytes; 1 on success (nothing is printed).
int allocate_content(size_t size, content *out);
void release_content(content *c);

// Reads the whole file at `path`; 1 on success, otherwise 0 after a message (not found,
// unreadable, 4 GiB or more, no memory).
int load_file(const std::string &path, content *out);
