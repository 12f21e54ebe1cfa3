// Prediction of x86 branch and RIP-relative displacements. When code moves, a call's 32-bit
// displacement changes by the difference between how far its target moved and how far the
// call itself moved, so almost every call differs although neither side changed. The covers
// tell where each part of the old content went; predicting the new displacement from them
// leaves a difference of zero for every target that moved along with its cover.
#pragma once

#include "vdp/delta/cover_search.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Which alignment (old position minus new position) holds for each stretch of the old
// content: the longest cover over it, or before it the nearest one.
struct target_map {
    struct stretch {
        size_t old_begin;
        size_t old_end;
        long long align;
    };
    std::vector<stretch> stretches; // ascending, disjoint
};

void build_target_map(const std::vector<cover> &covers, target_map *map);

// Old bytes from `start` on, of an old content of `old_size` bytes: all of it, or the part a
// decoder has read. A field at `pos` reads the three bytes before it and its own four.
struct old_window {
    const uint8_t *bytes; // old byte `start`
    size_t start;
    size_t old_size;
};

// 1 when the four old bytes at `pos` look like the displacement of a call, jump, conditional
// jump or RIP-relative operand whose target lies inside the old content.
int branch_field_at(const old_window &old, size_t pos);

// The first old position in [from, to) that holds a field as branch_field_at sees it, or
// `to` when none does.
size_t next_branch_field(const old_window &old, size_t from, size_t to);

// The new value of the field at old position `pos`, in a cover of alignment `align`.
uint32_t predict_field(const target_map &map, const old_window &old, size_t pos, long long align);

constexpr size_t BRANCH_FIELD_SIZE = 4;
