// Where the cover search looks up matches in the old content: the anchors (long matches found
// by block hashing, anywhere in it), and a suffix index over the old bytes the anchors leave
// uncovered, or over all of them when the anchors cover little. Sorting only what the anchors
// leave is what makes a release that changed little cheap to index.
#pragma once

#include "vdp/delta/anchor_search.h"
#include "vdp/delta/suffix_index.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct old_region {
    size_t text_pos; // where it starts in region_text
    size_t old_pos;
    size_t size;
};

struct match_index {
    const uint8_t *old_data = nullptr;
    size_t old_size = 0;
    std::vector<anchor> anchors;
    // The uncovered old bytes one after the other, when `regional`; else the index is over the
    // old content.
    int regional = 0;
    std::vector<uint8_t> region_text;
    std::vector<old_region> regions;
    suffix_index index;
};

// 1 when built (on up to `threads` threads; the index is the same), 0 when memory runs out.
// Both contents must outlive the index. Matches shorter than `match_min` are of no use to the
// caller and may be missed. `binary`: the new content is code, whose searches look at the
// old bytes around the anchors more.
int match_index_build(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                      size_t new_size, size_t match_min, int binary, int threads, match_index *mi);

// The longest match of `key` (the new content from `new_pos` on) that the index knows, at
// most `key_size` bytes long; length 0 when none (or shorter than `match_min`).
old_match match_index_longest(const match_index &mi, const uint8_t *key, size_t key_size,
                              size_t new_pos);
