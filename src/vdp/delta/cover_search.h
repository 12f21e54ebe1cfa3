// Finds the covers of a delta: stretches of the new content that are coded as the bytewise
// difference to a stretch of the old content. A cover may hold bytes that differ (a changed
// address, a small edit); the bytes between covers are coded as literals.
#pragma once

#include "vdp/delta/match_index.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct cover {
    size_t new_pos;
    size_t old_pos;
    size_t length;
};

// Old position minus new position: where the cover's bytes sit in the old content.
inline long long alignment_of(const cover &c) {
    return static_cast<long long>(c.old_pos) - static_cast<long long>(c.new_pos);
}

inline size_t end_of(const cover &c) {
    return c.new_pos + c.length;
}

// Text and binaries differ in how cheap their literals compress: in text a short match far
// away breaks up literals that compress well in their context and saves less than its
// control record costs, while in binary code literals are dear and short matches pay.
struct match_profile {
    size_t min_match;  // a new alignment needs an exact match at least this long
    long cost_literal; // estimated cost of a literal byte
    int binary;        // code, whose branch displacements may be predicted
};

match_profile profile_for(const uint8_t *new_data, size_t new_size);

// Covers of exact matches and small differences, in ascending, non-overlapping order of
// new_pos, found on up to `threads` threads (the covers are the same whatever their number).
// Like the other encoding steps it reports running out of memory by throwing
// std::bad_alloc, which delta_encode turns into its 0.
void find_covers(const match_index &index, const match_profile &profile, const uint8_t *new_data,
                 size_t new_size, int threads, std::vector<cover> *covers);

// Stretches the covers over the gaps between them where differences beat literals, and joins
// covers of one alignment where that saves a control record. Needs no index, so the index can
// be freed first.
void stretch_covers(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                    size_t new_size, const match_profile &profile, std::vector<cover> *covers);
