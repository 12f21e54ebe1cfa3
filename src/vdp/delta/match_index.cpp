#include "vdp/delta/match_index.h"

#include "vdp/delta/byte_compare.h"

#include <algorithm>
#include <new>

namespace {

// Old bytes this close to either end of an anchor stay in the suffix index: the search for
// what follows a changed stretch looks there first.
constexpr size_t REGION_MARGIN = 64;
// When the uncovered bytes are more than this share of the old content, sorting them all
// costs about as much as sorting everything.
constexpr double REGION_SHARE_MAX = 0.75;

constexpr uint64_t GRAM_BASE = 0x100000001B3ull;
constexpr uint64_t GRAM_MIX = 0x9E3779B97F4A7C15ull;
// Bits per indexed position: one bit in four is set at most, so about three keys in four
// without a match skip their search.
constexpr size_t GRAM_BITS_PER_POSITION = 4;

struct interval {
    size_t begin;
    size_t end;
};

std::vector<interval> covered_intervals(const std::vector<anchor> &anchors) {
    std::vector<interval> covered;
    for (const anchor &a : anchors) {
        if (a.length > 2 * REGION_MARGIN) {
            covered.push_back({a.old_pos + REGION_MARGIN, a.old_pos + a.length - REGION_MARGIN});
        }
    }
    std::sort(covered.begin(), covered.end(),
              [](const interval &x, const interval &y) { return x.begin < y.begin; });
    std::vector<interval> merged;
    for (const interval &c : covered) {
        if (!merged.empty() && c.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, c.end);
        } else {
            merged.push_back(c);
        }
    }
    return merged;
}

void plan_regions(size_t old_size, const std::vector<interval> &covered,
                  std::vector<old_region> *regions) {
    size_t text_pos = 0;
    size_t begin = 0;
    for (size_t i = 0; i <= covered.size(); ++i) {
        size_t end = i < covered.size() ? covered[i].begin : old_size;
        if (end > begin) {
            regions->push_back({text_pos, begin, end - begin});
            text_pos += end - begin;
        }
        if (i < covered.size()) {
            begin = covered[i].end;
        }
    }
}

size_t region_bytes(const std::vector<old_region> &regions) {
    return regions.empty() ? 0 : regions.back().text_pos + regions.back().size;
}

size_t old_pos_of(const match_index &mi, size_t text_pos) {
    if (mi.region_text.empty()) {
        return text_pos;
    }
    auto after = std::upper_bound(mi.regions.begin(), mi.regions.end(), text_pos,
                                  [](size_t p, const old_region &r) { return p < r.text_pos; });
    const old_region &r = *std::prev(after);
    return r.old_pos + (text_pos - r.text_pos);
}

old_match anchor_at(const match_index &mi, size_t new_pos, size_t key_size) {
    const std::vector<anchor> &as = mi.anchors;
    auto after = std::upper_bound(as.begin(), as.end(), new_pos,
                                  [](size_t p, const anchor &a) { return p < a.new_pos; });
    if (after == as.begin()) {
        return {0, 0};
    }
    const anchor &a = *std::prev(after);
    if (a.new_pos + a.length <= new_pos) {
        return {0, 0};
    }
    size_t offset = new_pos - a.new_pos;
    return {a.old_pos + offset, std::min(a.length - offset, key_size)};
}

uint64_t gram_hash(const uint8_t *p, size_t n) {
    uint64_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        h = h * GRAM_BASE + p[i];
    }
    return h;
}

size_t gram_slot(const match_index &mi, uint64_t h) {
    return static_cast<size_t>((h * GRAM_MIX) >> mi.gram_shift);
}

void fill_grams(const uint8_t *text, size_t size, size_t gram, match_index *mi) {
    if (size < gram) {
        return;
    }
    size_t positions = size - gram + 1;
    int bits = 6;
    while ((static_cast<size_t>(1) << bits) < GRAM_BITS_PER_POSITION * positions) {
        ++bits;
    }
    mi->gram = gram;
    mi->gram_shift = 64 - bits;
    mi->gram_bits.assign((static_cast<size_t>(1) << bits) / 64, 0);
    uint64_t top = 1;
    for (size_t i = 1; i < gram; ++i) {
        top *= GRAM_BASE;
    }
    uint64_t h = gram_hash(text, gram);
    for (size_t p = 0;; ++p) {
        size_t slot = gram_slot(*mi, h);
        mi->gram_bits[slot / 64] |= static_cast<uint64_t>(1) << (slot % 64);
        if (p + 1 == positions) {
            break;
        }
        h = (h - text[p] * top) * GRAM_BASE + text[p + gram];
    }
}

int may_match(const match_index &mi, const uint8_t *key, size_t key_size) {
    if (mi.gram == 0 || key_size < mi.gram) {
        return mi.gram == 0;
    }
    size_t slot = gram_slot(mi, gram_hash(key, mi.gram));
    return (mi.gram_bits[slot / 64] >> (slot % 64)) & 1;
}

} // namespace

int match_index_build(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                      size_t new_size, size_t match_min, int threads, match_index *mi) {
    mi->old_data = old_data;
    mi->old_size = old_size;
    find_anchors(old_data, old_size, new_data, new_size, &mi->anchors);
    plan_regions(old_size, covered_intervals(mi->anchors), &mi->regions);
    size_t bytes = region_bytes(mi->regions);
    if (static_cast<double>(bytes) > REGION_SHARE_MAX * static_cast<double>(old_size)) {
        mi->regions.clear();
        fill_grams(old_data, old_size, match_min, mi);
        return suffix_index_build(old_data, old_size, threads, &mi->index);
    }
    mi->region_text.reserve(bytes);
    for (const old_region &r : mi->regions) {
        mi->region_text.insert(mi->region_text.end(), old_data + r.old_pos,
                               old_data + r.old_pos + r.size);
    }
    fill_grams(mi->region_text.data(), mi->region_text.size(), match_min, mi);
    return suffix_index_build(mi->region_text.data(), mi->region_text.size(), threads, &mi->index);
}

old_match match_index_longest(const match_index &mi, const uint8_t *key, size_t key_size,
                              size_t new_pos) {
    old_match m{0, 0};
    if (may_match(mi, key, key_size)) {
        m = suffix_index_longest(mi.index, key, key_size);
    }
    if (mi.region_text.empty()) {
        return m;
    }
    old_match best = anchor_at(mi, new_pos, key_size);
    if (m.length == 0) {
        return best;
    }
    // A match in the joined regions may run on into the next one; only the old bytes count.
    m.old_pos = old_pos_of(mi, m.old_pos);
    m.length =
        common_prefix(key, mi.old_data + m.old_pos, std::min(key_size, mi.old_size - m.old_pos));
    return m.length > best.length ? m : best;
}
