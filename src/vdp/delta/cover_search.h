// Finds the covers of a delta: stretches of the new content that are coded as the bytewise
// difference to a stretch of the old content. A cover may hold bytes that differ (a changed
// address, a small edit); the bytes between covers are coded as literals.
#pragma once

#include "vdp/delta/suffix_index.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct cover {
    size_t new_pos;
    size_t old_pos;
    size_t length;
};

// Covers of exact matches and small differences, in ascending, non-overlapping order of
// new_pos. 1 on success, 0 when memory runs out.
int find_covers(const suffix_index &index, const uint8_t *new_data, size_t new_size,
                std::vector<cover> *covers);

// Stretches the covers over the gaps between them where differences beat literals, and joins
// covers of one alignment where that saves a control record. Needs no index, so the index can
// be freed first.
void stretch_covers(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                    size_t new_size, std::vector<cover> *covers);
