#include "vdp/delta/anchor_search.h"

#include "vdp/delta/byte_compare.h"
#include "vdp/delta/parallel.h"
#include "vdp/delta/walked_pages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t HASH_BASE = 0x100000001B3ull;
// A slot holds a block number in its low BLOCK_BITS bits and bits of the block's hash above
// them, so that a probe passes most slots of other blocks without reading their bytes (which
// would touch the old content all over). No block number reaches the all-ones of an empty slot.
constexpr int BLOCK_BITS = 27;
constexpr uint32_t BLOCK_FIELD = (static_cast<uint32_t>(1) << BLOCK_BITS) - 1;
constexpr uint32_t EMPTY = 0xFFFFFFFFu;
// Slots per block, as a fraction: the table is at most two thirds full.
constexpr size_t SLOTS_PER_BLOCK_NUM = 3;
constexpr size_t SLOTS_PER_BLOCK_DEN = 2;
constexpr size_t FILTER_BITS = 16;
// Blocks are entered, and windows looked up, in batches: the places of a whole batch are
// fetched first, so that their cache misses overlap.
constexpr size_t BATCH = 64; // at most a bit of a word for each window

struct block_table {
    std::vector<uint32_t> slots; // tag and block number, or EMPTY
    // FILTER_BITS bits per block, three set in one word for each block's hash: most windows
    // of the new content match no block, and this filter, small enough to stay in the cache,
    // tells so without touching the table.
    std::vector<uint64_t> used;
};

constexpr size_t HASH_LANES = 4;
constexpr size_t LANE = ANCHOR_BLOCK / HASH_LANES;

constexpr uint64_t power_of_base(size_t n) {
    uint64_t p = 1;
    for (size_t i = 0; i < n; ++i) {
        p *= HASH_BASE;
    }
    return p;
}

// The sum of p[i] * HASH_BASE^(ANCHOR_BLOCK - 1 - i), which the rolling hash keeps up: made
// in four lanes side by side, which shortens the chain of multiplications fourfold.
uint64_t block_hash(const uint8_t *p) {
    constexpr uint64_t LANE_POWER = power_of_base(LANE);
    uint64_t lanes[HASH_LANES] = {};
    for (size_t i = 0; i < LANE; ++i) {
        for (size_t k = 0; k < HASH_LANES; ++k) {
            lanes[k] = lanes[k] * HASH_BASE + p[k * LANE + i];
        }
    }
    uint64_t h = 0;
    for (uint64_t lane : lanes) {
        h = h * LANE_POWER + lane;
    }
    return h;
}

// The place of `m` among `count`, taken from its high bits.
size_t scaled(uint64_t m, size_t count) {
    return static_cast<size_t>((static_cast<unsigned __int128>(m) * count) >> 64);
}

uint64_t slot_mix(uint64_t h) {
    return h * 0x9E3779B97F4A7C15ull;
}

size_t slot_of(const block_table &t, uint64_t h) {
    return scaled(slot_mix(h), t.slots.size());
}

uint32_t tag_of(uint64_t h) {
    return static_cast<uint32_t>(slot_mix(h) >> 3) & ~BLOCK_FIELD;
}

size_t next_slot(const block_table &t, size_t s) {
    return s + 1 < t.slots.size() ? s + 1 : 0;
}

// A block's three bits lie in one word of the filter: one load tells, and a window that
// matches no block still finds all three set only about once in a hundred times.
struct filter_place {
    size_t word;
    uint64_t bits;
};

filter_place filter_place_of(const block_table &t, uint64_t h) {
    uint64_t m = h * 0xC2B2AE3D27D4EB4Full;
    uint64_t bits = (static_cast<uint64_t>(1) << ((m >> 14) & 63)) |
                    (static_cast<uint64_t>(1) << ((m >> 20) & 63)) |
                    (static_cast<uint64_t>(1) << ((m >> 26) & 63));
    return {scaled(m, t.used.size()), bits};
}

// Enters old block `b`, whose hash `h` belongs in slot `s`, unless an equal block is there.
void enter_block(const uint8_t *old_data, size_t b, uint64_t h, size_t s, block_table *t) {
    const uint8_t *p = old_data + b * ANCHOR_BLOCK;
    uint32_t tag = tag_of(h);
    for (;; s = next_slot(*t, s)) {
        uint32_t e = t->slots[s];
        if (e == EMPTY) {
            t->slots[s] = tag | static_cast<uint32_t>(b);
            return;
        }
        if ((e & ~BLOCK_FIELD) == tag &&
            std::memcmp(old_data + (e & BLOCK_FIELD) * ANCHOR_BLOCK, p, ANCHOR_BLOCK) == 0) {
            return;
        }
    }
}

// As enter_block, while other threads enter blocks too: of equal blocks the first one stays,
// whichever thread comes first, so the table answers as if it had been filled in order.
void enter_block_shared(const uint8_t *old_data, size_t b, uint64_t h, size_t s, block_table *t) {
    const uint8_t *p = old_data + b * ANCHOR_BLOCK;
    uint32_t tag = tag_of(h);
    uint32_t mine = tag | static_cast<uint32_t>(b);
    for (;; s = next_slot(*t, s)) {
        std::atomic_ref<uint32_t> slot(t->slots[s]);
        uint32_t e = slot.load(std::memory_order_relaxed);
        while (e == EMPTY) {
            if (slot.compare_exchange_weak(e, mine, std::memory_order_relaxed)) {
                return;
            }
        }
        // A slot once taken holds the same content for good; only a first block replaces it.
        if ((e & ~BLOCK_FIELD) == tag &&
            std::memcmp(old_data + (e & BLOCK_FIELD) * ANCHOR_BLOCK, p, ANCHOR_BLOCK) == 0) {
            while ((e & BLOCK_FIELD) > b &&
                   !slot.compare_exchange_weak(e, mine, std::memory_order_relaxed)) {
            }
            return;
        }
    }
}

size_t block_count(size_t old_size) {
    return std::min<size_t>(old_size / ANCHOR_BLOCK, BLOCK_FIELD);
}

void size_table(size_t blocks, block_table *t) {
    t->slots.assign(blocks * SLOTS_PER_BLOCK_NUM / SLOTS_PER_BLOCK_DEN + 1, EMPTY);
    t->used.assign((FILTER_BITS * blocks + 63) / 64 + 1, 0);
}

// Enters blocks `first` to `end` - 1, with the first block of each content kept: later equal
// blocks (runs of zeros, repeated tables) would only lengthen the probes.
template <int SHARED>
void enter_blocks(const uint8_t *old_data, size_t first, size_t end, block_table *t) {
    uint64_t hashes[BATCH];
    for (; first < end; first += BATCH) {
        if (first % (WALK_STEP / ANCHOR_BLOCK) == 0) {
            let_go_of_walked_pages();
        }
        size_t n = std::min(BATCH, end - first);
        for (size_t k = 0; k < n; ++k) {
            hashes[k] = block_hash(old_data + (first + k) * ANCHOR_BLOCK);
            __builtin_prefetch(&t->used[filter_place_of(*t, hashes[k]).word], 1);
            __builtin_prefetch(&t->slots[slot_of(*t, hashes[k])], 1);
        }
        for (size_t k = 0; k < n; ++k) {
            filter_place f = filter_place_of(*t, hashes[k]);
            if constexpr (SHARED) {
                std::atomic_ref<uint64_t>(t->used[f.word])
                    .fetch_or(f.bits, std::memory_order_relaxed);
                enter_block_shared(old_data, first + k, hashes[k], slot_of(*t, hashes[k]), t);
            } else {
                t->used[f.word] |= f.bits;
                enter_block(old_data, first + k, hashes[k], slot_of(*t, hashes[k]), t);
            }
        }
    }
}

size_t part_count(size_t size) {
    return (size + ANCHOR_PART - 1) / ANCHOR_PART;
}

// On threads, a part of the old content each: the table is the same but for where in their
// probe runs the blocks lie, which no lookup tells.
void fill_table(const uint8_t *old_data, size_t old_size, int threads, block_table *t) {
    size_t blocks = block_count(old_size);
    size_table(blocks, t);
    size_t parts = part_count(blocks * ANCHOR_BLOCK);
    if (threads < 2 || parts < 2) {
        enter_blocks<0>(old_data, 0, blocks, t);
        return;
    }
    constexpr size_t PART_BLOCKS = ANCHOR_PART / ANCHOR_BLOCK;
    if (!run_jobs(threads, parts, [&](size_t j) {
            enter_blocks<1>(old_data, j * PART_BLOCKS, std::min(blocks, (j + 1) * PART_BLOCKS), t);
            return 1;
        })) {
        throw std::bad_alloc();
    }
}

// The old block that equals the new window at `p`, whose hash `h` has passed the filter, or
// old_size when none does.
size_t lookup(const block_table &t, const uint8_t *old_data, uint64_t h, const uint8_t *p,
              size_t old_size) {
    uint32_t tag = tag_of(h);
    for (size_t s = slot_of(t, h);; s = next_slot(t, s)) {
        uint32_t e = t.slots[s];
        if (e == EMPTY) {
            return old_size;
        }
        size_t pos = (e & BLOCK_FIELD) * ANCHOR_BLOCK;
        if ((e & ~BLOCK_FIELD) == tag && std::memcmp(old_data + pos, p, ANCHOR_BLOCK) == 0) {
            return pos;
        }
    }
}

// The hashes of the windows at `count` positions from `pos` on, the first being `h`, with
// their filter words fetched; gives the hash of the window after them.
uint64_t hash_batch(const block_table &t, const uint8_t *new_data, size_t pos, size_t count,
                    uint64_t h, uint64_t top, uint64_t *hashes) {
    for (size_t k = 0; k < count; ++k) {
        hashes[k] = h;
        __builtin_prefetch(&t.used[filter_place_of(t, h).word]);
        const uint8_t *p = new_data + pos + k;
        h = (h - p[0] * top) * HASH_BASE + p[ANCHOR_BLOCK];
    }
    return h;
}

// A bit for each of the `count` windows whose hash passes the filter; their slots are fetched,
// so that the lookups that follow overlap their cache misses.
uint64_t passing_windows(const block_table &t, const uint64_t *hashes, size_t count) {
    uint64_t passed = 0;
    for (size_t k = 0; k < count; ++k) {
        filter_place f = filter_place_of(t, hashes[k]);
        if ((t.used[f.word] & f.bits) == f.bits) {
            passed |= static_cast<uint64_t>(1) << k;
            __builtin_prefetch(&t.slots[slot_of(t, hashes[k])]);
        }
    }
    return passed;
}

// common_prefix, a step at a time: an anchor may run on through all of both contents.
size_t walked_common_prefix(const uint8_t *a, const uint8_t *b, size_t n) {
    size_t done = 0;
    while (n - done > WALK_STEP) {
        size_t equal = common_prefix(a + done, b + done, WALK_STEP);
        done += equal;
        if (equal < WALK_STEP) {
            return done;
        }
        let_go_of_walked_pages();
    }
    return done + common_prefix(a + done, b + done, n - done);
}

struct scan_context {
    const block_table &table;
    const uint8_t *old_data;
    size_t old_size;
    const uint8_t *new_data;
    size_t new_size;
    uint64_t top; // HASH_BASE^(ANCHOR_BLOCK-1), to take the oldest byte out
};

// Where the scan stands: the next window to look up, and where the last anchor ended (new
// bytes before it belong to an anchor already).
struct scan_state {
    size_t pos;
    size_t floor;
};

// Looks up the windows from `s` on that start before `limit`, adding at most `most` anchors
// (an anchor may run on past `limit`); gives where the scan stands after. `back_to_floor`, when
// given, is set if a match found before the first anchor ran back to the floor.
scan_state scan(const scan_context &c, scan_state s, size_t limit, size_t most,
                std::vector<anchor> *anchors, int *back_to_floor) {
    const uint8_t *old_data = c.old_data;
    const uint8_t *new_data = c.new_data;
    // The last window is looked up on its own: the hash after it would read past the end.
    size_t last = c.new_size - ANCHOR_BLOCK;
    limit = std::min(limit, last + 1);
    size_t floor = s.floor;
    size_t pos = s.pos;
    size_t found = 0;
    uint64_t hashes[BATCH];
    uint64_t h = pos < limit ? block_hash(new_data + pos) : 0;
    size_t walked = pos;
    while (pos < limit && found < most) {
        if (pos >= walked + WALK_STEP) {
            let_go_of_walked_pages();
            walked = pos;
        }
        size_t count = std::min({BATCH, limit - pos, last - pos});
        uint64_t after =
            count > 0 ? hash_batch(c.table, new_data, pos, count, h, c.top, hashes) : h;
        if (count == 0) {
            hashes[0] = h;
            count = 1;
        }
        uint64_t passed = passing_windows(c.table, hashes, count);
        for (; passed != 0; passed &= passed - 1) {
            size_t k = static_cast<size_t>(__builtin_ctzll(passed));
            size_t at = pos + k;
            size_t old_pos = lookup(c.table, old_data, hashes[k], new_data + at, c.old_size);
            if (old_pos == c.old_size) {
                continue;
            }
            size_t back = 0;
            while (at - back > floor && old_pos - back > 0 &&
                   new_data[at - back - 1] == old_data[old_pos - back - 1]) {
                ++back;
            }
            if (back_to_floor != nullptr && found == 0 && at - back == floor) {
                *back_to_floor = 1;
            }
            size_t ahead =
                ANCHOR_BLOCK + walked_common_prefix(
                                   new_data + at + ANCHOR_BLOCK, old_data + old_pos + ANCHOR_BLOCK,
                                   std::min(c.new_size - at, c.old_size - old_pos) - ANCHOR_BLOCK);
            if (back + ahead >= ANCHOR_FOUND_MIN) {
                anchors->push_back({at - back, old_pos - back, back + ahead});
                floor = at + ahead;
                ++found;
                break;
            }
        }
        if (passed == 0) {
            pos += count;
            h = after;
            continue;
        }
        pos = floor;
        if (pos < limit) {
            h = block_hash(new_data + pos);
        }
    }
    return {pos, floor};
}

// A part of the new content scanned on its own, as if the scan began at the part.
struct part_scan {
    std::vector<anchor> anchors;
    scan_state end{};
    int back_to_floor = 0;
};

constexpr size_t NOT_JOINED = SIZE_MAX;
// A part's scan ends its anchors, which are disjoint, at least ANCHOR_FOUND_MIN apart, each but
// the last before the part's end and the first at least a block after its start.
constexpr size_t PART_ANCHORS_MAX = ANCHOR_PART / ANCHOR_FOUND_MIN + 2;

// The first anchor of part `p` (which begins at `begin`) that the scan in one go, standing at
// `s`, finds too; NOT_JOINED when it cannot tell. From the part's start, or from the end of one
// of its anchors, both scans look up the same windows alike; arriving at the start with an
// earlier floor changes nothing as long as no match of the part ran back to its start.
size_t joined_at(const part_scan &p, size_t begin, scan_state s) {
    if (s.pos == begin && (s.floor == begin || !p.back_to_floor)) {
        return 0;
    }
    if (s.pos != s.floor) {
        return NOT_JOINED;
    }
    auto after =
        std::lower_bound(p.anchors.begin(), p.anchors.end(), s.pos,
                         [](const anchor &a, size_t end) { return a.new_pos + a.length < end; });
    if (after == p.anchors.end() || after->new_pos + after->length != s.pos) {
        return NOT_JOINED;
    }
    return static_cast<size_t>(after - p.anchors.begin()) + 1;
}

// The scan in one go, from `s` on through part `p`: its own anchors until it meets the part's
// scan, then the part's.
scan_state continue_through(const scan_context &c, const part_scan &p, size_t begin, size_t end,
                            scan_state s, std::vector<anchor> *anchors) {
    while (s.pos < end) {
        size_t first = joined_at(p, begin, s);
        if (first != NOT_JOINED) {
            anchors->insert(anchors->end(), p.anchors.begin() + static_cast<ptrdiff_t>(first),
                            p.anchors.end());
            // A part without anchors keeps the floor the scan came with.
            return {p.end.pos, p.anchors.empty() ? s.floor : p.end.floor};
        }
        size_t before = anchors->size();
        s = scan(c, s, end, 1, anchors, nullptr);
        if (anchors->size() == before) {
            break;
        }
    }
    return s;
}

// The new content's windows in parts on threads, each scanned as if the scan began there, then
// joined in order into what one scan from the start finds.
void scan_in_parts(const scan_context &c, int threads, std::vector<anchor> *anchors) {
    size_t windows = c.new_size - ANCHOR_BLOCK + 1;
    std::vector<part_scan> parts(part_count(windows));
    // Reserved here, as only the pages written count: a thread's first allocation would give it
    // an arena of its own, which keeps its memory.
    for (part_scan &p : parts) {
        p.anchors.reserve(PART_ANCHORS_MAX);
    }
    if (!run_jobs(threads, parts.size(), [&](size_t j) {
            size_t begin = j * ANCHOR_PART;
            parts[j].end = scan(c, {begin, begin}, begin + ANCHOR_PART, SIZE_MAX, &parts[j].anchors,
                                &parts[j].back_to_floor);
            let_go_of_walked_pages();
            return 1;
        })) {
        throw std::bad_alloc();
    }
    // Each part's anchors go once joined: the pages written hold each anchor about once.
    size_t found = 0;
    for (const part_scan &p : parts) {
        found += p.anchors.size();
    }
    anchors->reserve(found);
    scan_state s{0, 0};
    for (size_t j = 0; j < parts.size(); ++j) {
        size_t begin = j * ANCHOR_PART;
        s = continue_through(c, parts[j], begin, std::min(windows, begin + ANCHOR_PART), s,
                             anchors);
        std::vector<anchor>().swap(parts[j].anchors);
    }
}

} // namespace

void find_anchors(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                  size_t new_size, int threads, std::vector<anchor> *anchors) {
    anchors->clear();
    if (old_size < ANCHOR_BLOCK || new_size < ANCHOR_BLOCK) {
        return;
    }
    block_table table;
    fill_table(old_data, old_size, threads, &table);
    scan_context c{table, old_data, old_size, new_data, new_size, power_of_base(ANCHOR_BLOCK - 1)};
    if (threads < 2 || part_count(new_size - ANCHOR_BLOCK + 1) < 2) {
        scan(c, {0, 0}, SIZE_MAX, SIZE_MAX, anchors, nullptr);
        return;
    }
    scan_in_parts(c, threads, anchors);
}
