#include "difference/compare.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr size_t BLOCK_FIRST = 8192;
constexpr size_t BLOCK_SMALLEST = 256;

void print_vanished(const char *path) {
    print_error(MSG_VANISHED, {path});
}

// A name from a listing is looked up as it is, never as a pattern.
int find_entry(const char *path, dir_entry *entry) {
    dir_listing found;
    if (os.search(path, SEARCH_EXACT, &found) != SEARCH_FOUND) {
        print_vanished(path);
        return 0;
    }
    *entry = found.entries[0];
    return 1;
}

struct block_pair {
    void *a;
    void *b;
    size_t size;
};

// Two buffers of equal size, halving the size while memory is short.
int obtain_buffers(block_pair *pair) {
    for (size_t size = BLOCK_FIRST; size >= BLOCK_SMALLEST; size /= 2) {
        pair->a = os.alloc_block(size);
        pair->b = os.alloc_block(size);
        if (pair->a != nullptr && pair->b != nullptr) {
            pair->size = size;
            return 1;
        }
        if (pair->a != nullptr) {
            os.free_block(pair->a);
        }
        if (pair->b != nullptr) {
            os.free_block(pair->b);
        }
    }
    print_error(MSG_OUT_OF_MEMORY);
    return 0;
}

int compare_blocks(raw_file *org_file, raw_file *new_file, const char *org_path,
                   const char *new_path, uint32_t remaining, const block_pair &pair) {
    while (remaining != 0) {
        size_t length = remaining < pair.size ? remaining : pair.size;
        if (os.raw_read_block(org_file, pair.a, length) != 1) {
            print_error(MSG_CANNOT_READ, {org_path});
            return -1;
        }
        if (os.raw_read_block(new_file, pair.b, length) != 1) {
            print_error(MSG_CANNOT_READ, {new_path});
            return -1;
        }
        if (std::memcmp(pair.a, pair.b, length) != 0) {
            return 0;
        }
        remaining -= static_cast<uint32_t>(length);
    }
    return 1;
}

bool same_entries(const dir_entry &org_entry, const dir_entry &new_entry) {
    return org_entry.time == new_entry.time && org_entry.date == new_entry.date &&
           org_entry.size == new_entry.size;
}

int compare_open_files(raw_file *org_file, raw_file *new_file, const char *org_path,
                       const char *new_path, uint32_t size) {
    block_pair pair;
    if (obtain_buffers(&pair) != 1) {
        return -1;
    }
    int result = compare_blocks(org_file, new_file, org_path, new_path, size, pair);
    os.free_block(pair.a);
    os.free_block(pair.b);
    return result;
}

// Opens a file and takes its entry from what was opened; a file that is found but cannot be
// opened is only looked up, and left unopened.
int open_with_entry(const char *path, dir_entry *entry, raw_file **file) {
    *file = os.open_raw_read_entry(path, entry);
    return *file != nullptr ? 1 : find_entry(path, entry);
}

void close_if_open(raw_file *file) {
    if (file != nullptr) {
        os.raw_close(file);
    }
}

// Each file is opened once: its date and size come from the open file.
int compare_contents(const char *org_path, const char *new_path) {
    dir_entry org_entry, new_entry;
    raw_file *org_file, *new_file = nullptr;
    int result = -1;
    if (open_with_entry(org_path, &org_entry, &org_file) == 1 &&
        open_with_entry(new_path, &new_entry, &new_file) == 1) {
        if (!same_entries(org_entry, new_entry)) {
            result = 0;
        } else if (org_file == nullptr) {
            print_vanished(org_path);
        } else if (new_file == nullptr) {
            print_vanished(new_path);
        } else {
            result = compare_open_files(org_file, new_file, org_path, new_path, org_entry.size);
        }
    }
    close_if_open(org_file);
    close_if_open(new_file);
    return result;
}

} // namespace

int compare_files(const char *org_path, const char *new_path, int16_t mode) {
    if (mode == COMPARE_NONE) {
        return 0;
    }
    if (mode != COMPARE_BRIEF) {
        return compare_contents(org_path, new_path);
    }
    dir_entry org_entry, new_entry;
    if (find_entry(org_path, &org_entry) != 1 || find_entry(new_path, &new_entry) != 1) {
        return -1;
    }
    return same_entries(org_entry, new_entry) ? 1 : 0;
}
