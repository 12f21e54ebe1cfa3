// Long exact matches of the new content in the old one, found cheaply by hashing blocks of the
// old content: every match of at least ANCHOR_FOUND_MIN bytes holds a whole aligned old block,
// whose hash the new content's rolling hash meets. They cover most of a new release that
// changed little, so that the suffix index need only sort the old bytes they leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct anchor {
    size_t new_pos;
    size_t old_pos;
    size_t length;
};

constexpr size_t ANCHOR_BLOCK = 32;
constexpr size_t ANCHOR_FOUND_MIN = 2 * ANCHOR_BLOCK - 1;
// On threads, each content is gone through in parts of this size; the anchors are the same.
constexpr size_t ANCHOR_PART = static_cast<size_t>(1) << 20;

// Maximal exact matches of at least ANCHOR_FOUND_MIN bytes, ascending and disjoint in the new
// content; each new stretch goes to the first old block found for it. The same on any number
// of `threads`. Reports running out of memory by throwing std::bad_alloc.
void find_anchors(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                  size_t new_size, int threads, std::vector<anchor> *anchors);
