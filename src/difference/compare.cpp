/*
 * Judges a pair of files first by date, time and size and, unless the mode is brief, by their
 * bytes as well. Helpers write the outcome into one comparison that is passed down by pointer, and
 * their own return value only says whether to go on. Nothing is printed until report_comparison,
 * so a result can be made early and reported later; compare_files does both at once.
 */
#include "difference/compare.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "run/messages.h"

#include <cstring>

namespace {

constexpr size_t BLOCK_FIRST = 8192;
constexpr size_t BLOCK_SMALLEST = 256;

// The path is copied into a string because the caller's buffer may be gone by the time the message
// is printed; the message is kept as a bare pointer and must outlive the result. The return of 0
// lets a helper fail in one statement.
int failed(comparison *found, const char *message, const char *path = "") {
    found->same = -1;
    found->message = message;
    found->path = path;
    return 0;
}

int vanished(comparison *found, const char *path) {
    return failed(found, MSG_VANISHED, path);
}

// A name from a listing is looked up as it is, never as a pattern.
int find_entry(const char *path, dir_entry *entry, comparison *found) {
    dir_listing listed;
    if (os.search(path, SEARCH_EXACT, &listed) != SEARCH_FOUND) {
        return vanished(found, path);
    }
    *entry = listed.entries[0];
    return 1;
}

struct block_pair {
    void *a;
    void *b;
    size_t size;
};

// Two buffers of equal size, halving the size while memory is short.
int obtain_buffers(block_pair *pair, comparison *found) {
    // Tries 8192, 4096, 2048, 1024, 512 and 256 bytes. Whichever half of a pair was obtained is
    // given back before the next, smaller try.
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
    return failed(found, MSG_OUT_OF_MEMORY);
}

void compare_blocks(raw_file *org_file, raw_file *new_file, const char *org_path,
                    const char *new_path, uint32_t remaining, const block_pair &pair,
                    comparison *found) {
    // With 8192-byte blocks a file of 20000 bytes is read as 8192, 8192 and 3616. An empty file
    // skips the loop and counts as the same.
    while (remaining != 0) {
        size_t length = remaining < pair.size ? remaining : pair.size;
        if (os.raw_read_block(org_file, pair.a, length) != 1) {
            failed(found, MSG_CANNOT_READ, org_path);
            return;
        }
        if (os.raw_read_block(new_file, pair.b, length) != 1) {
            failed(found, MSG_CANNOT_READ, new_path);
            return;
        }
        if (std::memcmp(pair.a, pair.b, length) != 0) {
            found->same = 0;
            return;
        }
        remaining -= static_cast<uint32_t>(length);
    }
    found->same = 1;
}

bool same_entries(const dir_entry &org_entry, const dir_entry &new_entry) {
    return org_entry.time == new_entry.time && org_entry.date == new_entry.date &&
           org_entry.size == new_entry.size;
}

void compare_open_files(raw_file *org_file, raw_file *new_file, const char *org_path,
                        const char *new_path, uint32_t size, comparison *found) {
    block_pair pair;
    if (obtain_buffers(&pair, found) != 1) {
        return;
    }
    compare_blocks(org_file, new_file, org_path, new_path, size, pair, found);
    os.free_block(pair.a);
    os.free_block(pair.b);
}

// Opens a file and takes its entry from what was opened; a file that is found but cannot be
// opened is only looked up, and left unopened.
int open_with_entry(const char *path, dir_entry *entry, raw_file **file, comparison *found) {
    *file = os.open_raw_read_entry(path, entry);
    return *file != nullptr ? 1 : find_entry(path, entry, found);
}

void close_if_open(raw_file *file) {
    if (file != nullptr) {
        os.raw_close(file);
    }
}

// Each file is opened once: its date and size come from the open file.
void compare_contents(const char *org_path, const char *new_path, comparison *found) {
    dir_entry org_entry, new_entry;
    raw_file *org_file, *new_file = nullptr;
    // The second open is skipped when the first fails, so new_file has to start as null for the
    // closing below.
    if (open_with_entry(org_path, &org_entry, &org_file, found) == 1 &&
        open_with_entry(new_path, &new_entry, &new_file, found) == 1) {
        // Entries are judged before the handles: a file that could be looked up but not opened
        // still gives a plain difference, and fails only where its contents are needed.
        if (!same_entries(org_entry, new_entry)) {
            found->same = 0;
        } else if (org_file == nullptr) {
            vanished(found, org_path);
        } else if (new_file == nullptr) {
            vanished(found, new_path);
        } else {
            // One size serves both files, since same_entries has just found them equal.
            compare_open_files(org_file, new_file, org_path, new_path, org_entry.size, found);
        }
    }
    close_if_open(org_file);
    close_if_open(new_file);
}

} // namespace

comparison compare_quietly(const char *org_path, const char *new_path, int16_t mode) {
    comparison found;
    // The untouched result has same at 0, so without a comparison each pair counts as different.
    if (mode == COMPARE_NONE) {
        return found;
    }
    if (mode != COMPARE_BRIEF) {
        compare_contents(org_path, new_path, &found);
        return found;
    }
    dir_entry org_entry, new_entry;
    if (find_entry(org_path, &org_entry, &found) == 1 &&
        find_entry(new_path, &new_entry, &found) == 1) {
        found.same = same_entries(org_entry, new_entry) ? 1 : 0;
    }
    return found;
}

int report_comparison(const comparison &found) {
    if (found.message != nullptr) {
        print_error(found.message, {found.path});
    }
    return found.same;
}

int compare_files(const char *org_path, const char *new_path, int16_t mode) {
    return report_comparison(compare_quietly(org_path, new_path, mode));
}
