#include "vdp/delta/anchor_search.h"

#include "vdp/delta/byte_compare.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t HASH_BASE = 0x100000001B3ull;
constexpr uint32_t EMPTY = 0;
constexpr size_t FILTER_BITS = 8;

struct block_table {
    std::vector<uint32_t> slots; // block number + 1, or EMPTY
    uint64_t mask;
    int shift;
    // FILTER_BITS bits per block, one set for each block's hash: most windows of the new
    // content match no block, and this filter, small enough to stay in the cache, tells so
    // without touching the table.
    std::vector<uint64_t> used;
    int used_shift;
};

uint64_t block_hash(const uint8_t *p) {
    uint64_t h = 0;
    for (size_t i = 0; i < ANCHOR_BLOCK; ++i) {
        h = h * HASH_BASE + p[i];
    }
    return h;
}

size_t slot_of(const block_table &t, uint64_t h) {
    return static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> t.shift);
}

size_t filter_bit(const block_table &t, uint64_t h) {
    return static_cast<size_t>((h * 0xC2B2AE3D27D4EB4Full) >> t.used_shift);
}

// The first block of each content; later equal blocks (runs of zeros, repeated tables) would
// only lengthen the probes.
void fill_table(const uint8_t *old_data, size_t old_size, block_table *t) {
    size_t blocks = old_size / ANCHOR_BLOCK;
    int bits = 4;
    while ((static_cast<size_t>(1) << bits) < 2 * blocks) {
        ++bits;
    }
    t->slots.assign(static_cast<size_t>(1) << bits, EMPTY);
    int filter = 6;
    while ((static_cast<size_t>(1) << filter) < FILTER_BITS * blocks) {
        ++filter;
    }
    t->used.assign((static_cast<size_t>(1) << filter) / 64, 0);
    t->used_shift = 64 - filter;
    t->mask = (static_cast<uint64_t>(1) << bits) - 1;
    t->shift = 64 - bits;
    for (size_t b = 0; b < blocks; ++b) {
        const uint8_t *p = old_data + b * ANCHOR_BLOCK;
        uint64_t h = block_hash(p);
        size_t bit = filter_bit(*t, h);
        t->used[bit / 64] |= static_cast<uint64_t>(1) << (bit % 64);
        size_t s = slot_of(*t, h);
        for (;; s = (s + 1) & t->mask) {
            uint32_t e = t->slots[s];
            if (e == EMPTY) {
                t->slots[s] = static_cast<uint32_t>(b + 1);
                break;
            }
            if (std::memcmp(old_data + (e - 1) * ANCHOR_BLOCK, p, ANCHOR_BLOCK) == 0) {
                break;
            }
        }
    }
}

// The old block that equals the new window at `p`, or old_size when none does.
size_t lookup(const block_table &t, const uint8_t *old_data, uint64_t h, const uint8_t *p,
              size_t old_size) {
    size_t bit = filter_bit(t, h);
    if (!((t.used[bit / 64] >> (bit % 64)) & 1)) {
        return old_size;
    }
    for (size_t s = slot_of(t, h);; s = (s + 1) & t.mask) {
        uint32_t e = t.slots[s];
        if (e == EMPTY) {
            return old_size;
        }
        size_t pos = (e - 1) * ANCHOR_BLOCK;
        if (std::memcmp(old_data + pos, p, ANCHOR_BLOCK) == 0) {
            return pos;
        }
    }
}

} // namespace

void find_anchors(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                  size_t new_size, std::vector<anchor> *anchors) {
    anchors->clear();
    if (old_size < ANCHOR_BLOCK || new_size < ANCHOR_BLOCK) {
        return;
    }
    block_table table;
    fill_table(old_data, old_size, &table);
    uint64_t top = 1; // HASH_BASE^(ANCHOR_BLOCK-1), to take the oldest byte out
    for (size_t i = 1; i < ANCHOR_BLOCK; ++i) {
        top *= HASH_BASE;
    }
    size_t floor = 0; // new bytes before this belong to an anchor already
    size_t pos = 0;
    uint64_t h = block_hash(new_data);
    while (pos + ANCHOR_BLOCK <= new_size) {
        size_t old_pos = lookup(table, old_data, h, new_data + pos, old_size);
        if (old_pos < old_size) {
            size_t back = 0;
            while (pos - back > floor && old_pos - back > 0 &&
                   new_data[pos - back - 1] == old_data[old_pos - back - 1]) {
                ++back;
            }
            size_t ahead =
                ANCHOR_BLOCK +
                common_prefix(new_data + pos + ANCHOR_BLOCK, old_data + old_pos + ANCHOR_BLOCK,
                              std::min(new_size - pos, old_size - old_pos) - ANCHOR_BLOCK);
            if (back + ahead >= ANCHOR_FOUND_MIN) {
                anchors->push_back({pos - back, old_pos - back, back + ahead});
                floor = pos + ahead;
                pos = floor;
                if (pos + ANCHOR_BLOCK <= new_size) {
                    h = block_hash(new_data + pos);
                }
                continue;
            }
        }
        if (pos + ANCHOR_BLOCK >= new_size) {
            break;
        }
        h = (h - new_data[pos] * top) * HASH_BASE + new_data[pos + ANCHOR_BLOCK];
        ++pos;
    }
}
