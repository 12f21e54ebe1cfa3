#include "vdp/delta/match_index.h"

#include "vdp/delta/byte_compare.h"
#include "vdp/delta/walked_pages.h"

#include <algorithm>
#include <new>

namespace {

// Old bytes this close to either end of an anchor stay in the suffix index: the search for
// what follows a changed stretch in code looks there first. In text, and in a large content,
// they would be most of what is sorted and searched (typescript: 5,800 anchors, 0.74 of the
// 0.9 MB; bun: 340,000 anchors, 43 of the 68 MB), and narrow ones find as much there.
constexpr size_t REGION_MARGIN = 64;
constexpr size_t REGION_MARGIN_NARROW = 8;
constexpr size_t LARGE_OLD = static_cast<size_t>(32) << 20;
// When the uncovered bytes are more than this share of the old content, sorting them all
// costs about as much as sorting everything.
constexpr double REGION_SHARE_MAX = 0.75;

struct interval {
    size_t begin;
    size_t end;
};

std::vector<interval> covered_intervals(const std::vector<anchor> &anchors, size_t margin) {
    std::vector<interval> covered;
    for (const anchor &a : anchors) {
        if (a.length > 2 * margin) {
            covered.push_back({a.old_pos + margin, a.old_pos + a.length - margin});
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

size_t anchored_bytes(const std::vector<anchor> &anchors) {
    size_t bytes = 0;
    for (const anchor &a : anchors) {
        bytes += a.length;
    }
    return bytes;
}

size_t region_bytes(const std::vector<old_region> &regions) {
    return regions.empty() ? 0 : regions.back().text_pos + regions.back().size;
}

size_t old_pos_of(const match_index &mi, size_t text_pos) {
    if (!mi.regional) {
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

} // namespace

int match_index_build(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                      size_t new_size, size_t match_min, int binary, int threads, match_index *mi) {
    mi->old_data = old_data;
    mi->old_size = old_size;
    find_anchors(old_data, old_size, new_data, new_size, threads, &mi->anchors);
    let_go_of_walked_pages();
    // When the anchors hold every new byte (a release cut short, or grown by a copy of
    // itself), the search follows them and has nothing left to look up.
    if (anchored_bytes(mi->anchors) == new_size) {
        mi->regional = 1;
        return suffix_index_build(old_data, 0, match_min, threads, &mi->index);
    }
    size_t margin = binary && old_size <= LARGE_OLD ? REGION_MARGIN : REGION_MARGIN_NARROW;
    plan_regions(old_size, covered_intervals(mi->anchors, margin), &mi->regions);
    size_t bytes = region_bytes(mi->regions);
    const uint8_t *text = old_data;
    size_t text_size = old_size;
    if (static_cast<double>(bytes) > REGION_SHARE_MAX * static_cast<double>(old_size)) {
        mi->regions.clear();
    } else {
        mi->regional = 1;
        mi->region_text.reserve(bytes);
        for (const old_region &r : mi->regions) {
            mi->region_text.insert(mi->region_text.end(), old_data + r.old_pos,
                                   old_data + r.old_pos + r.size);
        }
        text = mi->region_text.data();
        text_size = mi->region_text.size();
    }
    return suffix_index_build(text, text_size, match_min, threads, &mi->index);
}

old_match match_index_longest(const match_index &mi, const uint8_t *key, size_t key_size,
                              size_t new_pos) {
    old_match m = suffix_index_longest(mi.index, key, key_size);
    if (!mi.regional) {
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
