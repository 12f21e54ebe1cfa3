#include "vdp/delta/cover_search.h"

#include "vdp/delta/byte_compare.h"
#include "vdp/delta/parallel.h"
#include "vdp/delta/walked_pages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The new content is scanned in segments of this size, each on its own (and on a thread of
// its own when there are several); stretch_covers joins what a segment's end cut apart.
constexpr size_t SEGMENT = static_cast<size_t>(1) << 20;
// The shortest cover the payload allows.
constexpr size_t SEGMENT_COVER_MIN = 8;
// Longest key handed to the suffix search; a longer match is extended by direct comparison.
constexpr size_t PROBE_MAX = 1024;
// A cover keeps its alignment over up to RESUME_GAP differing bytes when RESUME_RUN equal
// bytes follow them (a changed address, a small edit).
constexpr size_t RESUME_GAP = 8;
constexpr size_t RESUME_RUN = 8;
// After a resume onto a run shorter than this, the suffix search checks for a better
// alignment, which must beat the current one by SWITCH_MARGIN bytes.
constexpr size_t SHORT_RUN = 32;
constexpr size_t SWITCH_MARGIN = 8;
// In stretches without matches the search steps further apart, up to STEP_MAX bytes.
constexpr size_t STEP_MAX = 8;
constexpr size_t STEP_SLOWDOWN = 4;

// Estimated cost of coding one byte as a difference, in units of about 1/10 byte after
// compression; a control record for a new cover costs COST_CONTROL.
constexpr long COST_EQUAL = 1;
constexpr long COST_DIFFERENT = 22;
constexpr long COST_CONTROL = 40;

constexpr match_profile TEXT_PROFILE = {32, 5, 0};
constexpr match_profile BINARY_PROFILE = {12, 12, 1};
// Content counts as text when fewer than one byte in this many is a control byte.
constexpr size_t TEXT_CONTROL_SHARE = 100;
// How far the edges of a cover are stretched over differing bytes into a gap.
constexpr size_t STRETCH_MAX = 1 << 16;

struct texts {
    const uint8_t *old_data;
    size_t old_size;
    const uint8_t *new_data;
    size_t new_size;
    match_profile profile;
};

// Content is counted in blocks of this many bytes, whose loop the compiler vectorises; a
// binary is known as one once its control bytes reach the share, long before its end.
constexpr size_t PROFILE_BLOCK = 4096;

// Written without a table, so that a block is counted many bytes at a time.
size_t control_count(const uint8_t *data, size_t n) {
    size_t control = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        control += b < 0x20 && b != '\t' && b != '\n' && b != '\r';
        control += b == 0x7F;
    }
    return control;
}

} // namespace

match_profile profile_for(const uint8_t *data, size_t size) {
    size_t control = 0;
    for (size_t done = 0; done < size && control * TEXT_CONTROL_SHARE < size;) {
        size_t n = std::min(PROFILE_BLOCK, size - done);
        control += control_count(data + done, n);
        done += n;
    }
    return control * TEXT_CONTROL_SHARE < size ? TEXT_PROFILE : BINARY_PROFILE;
}

namespace {

int old_in_range(const texts &t, size_t pos, long long align) {
    long long o = static_cast<long long>(pos) + align;
    return o >= 0 && static_cast<unsigned long long>(o) < t.old_size;
}

// Bytes from `pos` on that equal the old content under `align`, counted up to `most`: the
// scan asks no more than it needs, so that a run through the rest of the file is walked once.
size_t equal_run(const texts &t, size_t pos, long long align, size_t most) {
    if (pos >= t.new_size || !old_in_range(t, pos, align)) {
        return 0;
    }
    size_t o = static_cast<size_t>(static_cast<long long>(pos) + align);
    size_t limit = std::min({t.new_size - pos, t.old_size - o, most});
    return common_prefix(t.new_data + pos, t.old_data + o, limit);
}

// How many differing bytes at `pos` to step over so that the alignment matches again, or 0.
size_t resume_distance(const texts &t, size_t pos, long long align) {
    for (size_t k = 1; k <= RESUME_GAP; ++k) {
        if (equal_run(t, pos + k, align, RESUME_RUN) >= RESUME_RUN) {
            return k;
        }
    }
    return 0;
}

old_match search_at(const match_index &index, const texts &t, size_t pos) {
    return match_index_longest(index, t.new_data + pos, std::min(t.new_size - pos, PROBE_MAX), pos);
}

// A cover starting at `pos` on match `m`, moved back over equal bytes down to `floor`.
cover start_cover(const texts &t, size_t pos, old_match m, size_t floor) {
    cover c{pos, m.old_pos, 0};
    while (c.new_pos > floor && c.old_pos > 0 &&
           t.new_data[c.new_pos - 1] == t.old_data[c.old_pos - 1]) {
        --c.new_pos;
        --c.old_pos;
    }
    return c;
}

// Equal bytes under `align` among the `span` bytes from `pos`.
size_t equal_count(const texts &t, size_t pos, size_t span, long long align) {
    size_t count = 0;
    for (size_t k = 0; k < span && pos + k < t.new_size; ++k) {
        if (!old_in_range(t, pos + k, align)) {
            break;
        }
        size_t o = static_cast<size_t>(static_cast<long long>(pos + k) + align);
        count += t.new_data[pos + k] == t.old_data[o];
    }
    return count;
}

// A stretch the scan followed under one alignment, from where it took the alignment up to
// where it broke or gave way. Following that alignment from any position inside the stretch
// ends where the stretch ended: a run of equal bytes ends at the same differing byte, and
// the differences stepped over lead to the same resume.
struct chain {
    long long align;
    size_t first;
    size_t end;
};

// Stretches shorter than this are not told: a run-on that meets one ends within its length
// anyway, and there would be about as many of them as covers.
constexpr size_t TOLD_CHAIN_MIN = static_cast<size_t>(16) << 10;

struct scanner {
    const match_index &index;
    const texts &t;
    std::vector<cover> *covers;
    std::vector<chain> *chains; // where each stretch followed is told, or nullptr
    size_t start;               // where the scan began: no cover reaches back before it
    size_t limit;               // one step follows a run of equal bytes no further than this
    size_t pos;
    cover cur; // the open cover, when `open`; it ends at `pos`
    int open;
    size_t chain_first; // where the open cover's alignment was last taken up
    size_t misses;      // searches in a row that found nothing
};

void open_cover(scanner *s, cover c) {
    s->cur = c;
    s->pos = c.new_pos;
    s->chain_first = c.new_pos;
    s->open = 1;
    s->misses = 0;
}

void end_chain(const scanner *s) {
    if (s->chains != nullptr && s->pos - s->chain_first >= TOLD_CHAIN_MIN) {
        s->chains->push_back({alignment_of(s->cur), s->chain_first, s->pos});
    }
}

// Takes the open cover over equal bytes and small differences. 0 when its alignment breaks,
// or gives way to a clearly better one.
int follow_alignment(scanner *s) {
    const texts &t = s->t;
    long long align = alignment_of(s->cur);
    size_t run = equal_run(t, s->pos, align, s->limit - s->pos);
    size_t skip = run > 0 ? 0 : resume_distance(t, s->pos, align);
    if (run == 0 && skip == 0) {
        end_chain(s);
        return 0;
    }
    if (skip > 0) {
        size_t next_run = equal_run(t, s->pos + skip, align, SHORT_RUN);
        if (next_run < SHORT_RUN) {
            old_match m = search_at(s->index, t, s->pos + skip);
            if (m.length >= t.profile.min_match && m.length >= next_run + SWITCH_MARGIN) {
                end_chain(s);
                s->covers->push_back(s->cur);
                open_cover(s, start_cover(t, s->pos + skip, m, s->pos));
                return 1;
            }
        }
    }
    s->pos += run + skip;
    s->cur.length = s->pos - s->cur.new_pos;
    return 1;
}

// Outside a cover: a match that the last cover's alignment fits about as well only takes
// that cover on; any other opens a new cover; no match steps on, further apart the longer
// nothing is found.
void look_for_alignment(scanner *s) {
    const texts &t = s->t;
    old_match m = search_at(s->index, t, s->pos);
    if (m.length < t.profile.min_match) {
        ++s->misses;
        s->pos += std::min(STEP_MAX, 1 + s->misses / STEP_SLOWDOWN);
        return;
    }
    std::vector<cover> &covers = *s->covers;
    if (!covers.empty() && end_of(covers.back()) + STRETCH_MAX > s->pos &&
        equal_count(t, s->pos, m.length, alignment_of(covers.back())) + SWITCH_MARGIN > m.length) {
        cover last = covers.back();
        covers.pop_back();
        size_t resume_at = s->pos + m.length;
        open_cover(s, last);
        s->pos = resume_at;
        s->chain_first = resume_at;
        s->cur.length = s->pos - s->cur.new_pos;
        return;
    }
    size_t floor = covers.empty() ? s->start : end_of(covers.back());
    open_cover(s, start_cover(t, s->pos, m, floor));
}

// What the scan of one segment leaves: its covers, the stretches it followed, and the cover
// still open at the segment's end. That one runs on past the end while its alignment holds,
// as it would without segments; the next segment's covers give way to it.
struct segment_scan {
    std::vector<cover> covers;
    std::vector<chain> chains;
    int open = 0;
    cover last{0, 0, 0}; // the open cover, as far as the segment's end
    size_t last_first = 0;
};

// Scans a segment once: follows the current alignment over equal runs and small differences,
// and asks the suffix index for a new one where it breaks. A new alignment must beat the last
// one over the stretch it matches, so a short match elsewhere does not break a cover that
// still fits with a few differences.
void scan_segment(const match_index &index, const texts &t, size_t start, size_t end,
                  segment_scan *out) {
    scanner s{index, t, &out->covers, &out->chains, start, end, start, {0, 0, 0}, 0, 0, 0};
    while (s.pos < end) {
        if (s.open && follow_alignment(&s)) {
            continue;
        }
        if (s.open) {
            out->covers.push_back(s.cur);
            s.open = 0;
        }
        look_for_alignment(&s);
    }
    out->open = s.open;
    out->last = s.cur;
    out->last_first = s.chain_first;
}

constexpr size_t NO_SEGMENT = SIZE_MAX;

// Where a segment's open cover stops running on: at `end`, or where the open cover of
// segment `same_as` stops, when it follows that one from some point on.
struct run_on_end {
    size_t end;
    size_t same_as;
};

// 1 when the scan of the segment that holds `pos`, one after `from`, followed `align` over
// it, so that a run-on from there ends where that stretch ends.
int followed_there(const std::vector<segment_scan> &parts, size_t from, size_t pos, long long align,
                   run_on_end *found) {
    size_t k = pos / SEGMENT;
    if (k <= from || k >= parts.size()) {
        return 0;
    }
    const std::vector<chain> &chains = parts[k].chains;
    auto after = std::upper_bound(chains.begin(), chains.end(), pos,
                                  [](size_t p, const chain &c) { return p < c.first; });
    if (after != chains.begin() && std::prev(after)->align == align &&
        pos <= std::prev(after)->end) {
        *found = {std::prev(after)->end, NO_SEGMENT};
        return 1;
    }
    // An open cover reaches at least to the end of its segment.
    const segment_scan &here = parts[k];
    if (here.open && alignment_of(here.last) == align && here.last_first <= pos) {
        *found = {0, k};
        return 1;
    }
    return 0;
}

// Follows a segment's open cover past the segment's end until its alignment breaks or gives
// way, or until it meets a stretch a later segment followed under the same alignment.
run_on_end run_on(const match_index &index, const texts &t, const std::vector<segment_scan> &parts,
                  size_t from) {
    const segment_scan &part = parts[from];
    std::vector<cover> given_way;
    scanner s{index, t, &given_way, nullptr, 0, 0, end_of(part.last), part.last, 1, 0, 0};
    long long align = alignment_of(part.last);
    size_t walked = s.pos;
    run_on_end found{0, NO_SEGMENT};
    while (!followed_there(parts, from, s.pos, align, &found)) {
        s.limit = (s.pos / SEGMENT + 1) * SEGMENT;
        if (!follow_alignment(&s)) {
            return {s.pos, NO_SEGMENT};
        }
        if (!given_way.empty()) {
            return {end_of(given_way.front()), NO_SEGMENT};
        }
        if (s.pos >= walked + WALK_STEP) {
            let_go_of_walked_pages();
            walked = s.pos;
        }
    }
    return found;
}

// Closes each segment's open cover where its run-on ends, the last segment first, so that a
// run-on that follows a later one's finds that one's end known.
void close_run_ons(const std::vector<run_on_end> &ends, std::vector<segment_scan> *parts) {
    for (size_t i = parts->size(); i-- > 0;) {
        segment_scan &part = (*parts)[i];
        if (!part.open) {
            continue;
        }
        const run_on_end &e = ends[i];
        size_t end = e.same_as == NO_SEGMENT ? e.end : end_of((*parts)[e.same_as].last);
        part.last.length = end - part.last.new_pos;
        part.covers.push_back(part.last);
    }
}

long long byte_gain(const texts &t, size_t pos, long long align) {
    size_t o = static_cast<size_t>(static_cast<long long>(pos) + align);
    return t.profile.cost_literal -
           (t.new_data[pos] == t.old_data[o] ? COST_EQUAL : COST_DIFFERENT);
}

// best[k]: the largest gain of stretching an alignment over at most k bytes of a gap, going
// forward from `from` (or backward from `from`, exclusive, when `backward`); reach[k] how far
// that best stretch goes.
void stretch_gains(const texts &t, size_t from, size_t limit, long long align, int backward,
                   std::vector<long long> *best, std::vector<size_t> *reach) {
    best->assign(1, 0);
    reach->assign(1, 0);
    long long gain = 0;
    for (size_t k = 1; k <= limit; ++k) {
        size_t pos = backward ? from - k : from + k - 1;
        if (!old_in_range(t, pos, align)) {
            break;
        }
        gain += byte_gain(t, pos, align);
        if (gain > best->back()) {
            best->push_back(gain);
            reach->push_back(k);
        } else {
            best->push_back(best->back());
            reach->push_back(reach->back());
        }
    }
}

long long gain_at(const std::vector<long long> &best, size_t k) {
    return best[std::min(k, best.size() - 1)];
}

size_t reach_at(const std::vector<size_t> &reach, size_t k) {
    return reach[std::min(k, reach.size() - 1)];
}

struct gap_plan {
    size_t forward;  // bytes the earlier cover grows by
    size_t backward; // bytes the later cover grows back by
    long long gain;
};

// Splits the gap between two covers into a stretch of the first, literals, and a stretch of
// the second, whichever split gains most.
gap_plan plan_gap(const texts &t, const cover *before, const cover *after, size_t gap_begin,
                  size_t gap_end) {
    size_t gap = gap_end - gap_begin;
    std::vector<long long> fwd_best;
    std::vector<size_t> fwd_reach;
    std::vector<long long> back_best;
    std::vector<size_t> back_reach;
    size_t limit = std::min(gap, STRETCH_MAX);
    if (before != nullptr) {
        stretch_gains(t, gap_begin, limit, alignment_of(*before), 0, &fwd_best, &fwd_reach);
    } else {
        fwd_best.assign(1, 0);
        fwd_reach.assign(1, 0);
    }
    if (after != nullptr) {
        stretch_gains(t, gap_end, limit, alignment_of(*after), 1, &back_best, &back_reach);
    } else {
        back_best.assign(1, 0);
        back_reach.assign(1, 0);
    }
    gap_plan plan{0, 0, 0};
    if (fwd_best.size() + back_best.size() - 2 <= gap) {
        return {fwd_reach.back(), back_reach.back(), fwd_best.back() + back_best.back()};
    }
    for (size_t split = 0; split <= gap; ++split) {
        long long g = gain_at(fwd_best, split) + gain_at(back_best, gap - split);
        if (g > plan.gain) {
            plan = {reach_at(fwd_reach, split), reach_at(back_reach, gap - split), g};
        }
    }
    return plan;
}

// Gain of coding the whole gap under the alignment both covers share, or a value below any
// split when they do not share one.
long long merge_gain(const texts &t, const cover &before, const cover &after) {
    long long align = alignment_of(before);
    size_t gap_begin = end_of(before);
    size_t gap = after.new_pos - gap_begin;
    if (alignment_of(after) != align || gap > STRETCH_MAX) {
        return -1;
    }
    long long gain = COST_CONTROL;
    for (size_t k = 0; k < gap; ++k) {
        gain += byte_gain(t, gap_begin + k, align);
    }
    return gain;
}

// Stretches covers over the gaps between them where that beats literals, and joins covers
// of one alignment whose gap is cheaper as differences than as a new control record.
void stretch_gaps(const texts &t, std::vector<cover> *covers) {
    std::vector<cover> &cs = *covers;
    size_t kept = 0;
    size_t walked = 0;
    for (size_t i = 0; i <= cs.size(); ++i) {
        cover *before = kept > 0 ? &cs[kept - 1] : nullptr;
        cover *after = i < cs.size() ? &cs[i] : nullptr;
        size_t gap_begin = before != nullptr ? end_of(*before) : 0;
        size_t gap_end = after != nullptr ? after->new_pos : t.new_size;
        if (gap_end >= walked + SEGMENT) {
            let_go_of_walked_pages();
            walked = gap_end;
        }
        gap_plan plan = plan_gap(t, before, after, gap_begin, gap_end);
        if (before != nullptr && after != nullptr && merge_gain(t, *before, *after) >= plan.gain) {
            before->length = end_of(*after) - before->new_pos;
            continue;
        }
        if (before != nullptr) {
            before->length += plan.forward;
        }
        if (after != nullptr) {
            after->new_pos -= plan.backward;
            after->old_pos -= plan.backward;
            after->length += plan.backward;
            cs[kept++] = *after;
        }
    }
    cs.resize(kept);
}

// A segment's last cover may run on into the next segment: the next one's covers give way
// to it, cut where it ends (or dropped when too little is left).
void join_segments(const std::vector<segment_scan> &parts, std::vector<cover> *covers) {
    size_t end = 0;
    for (const segment_scan &part : parts) {
        for (cover c : part.covers) {
            if (c.new_pos < end) {
                size_t cut = std::min(end - c.new_pos, c.length);
                c.new_pos += cut;
                c.old_pos += cut;
                c.length -= cut;
            }
            if (c.length >= SEGMENT_COVER_MIN) {
                covers->push_back(c);
                end = end_of(c);
            }
        }
    }
}

} // namespace

void find_covers(const match_index &index, const match_profile &profile, const uint8_t *new_data,
                 size_t new_size, int threads, std::vector<cover> *covers) {
    covers->clear();
    if (index.old_size == 0 || new_size == 0) {
        return;
    }
    size_t count = (new_size + SEGMENT - 1) / SEGMENT;
    std::vector<segment_scan> parts(count);
    texts t{index.old_data, index.old_size, new_data, new_size, profile};
    int ok = run_jobs(threads, count, [&](size_t i) {
        size_t begin = i * SEGMENT;
        scan_segment(index, t, begin, std::min(new_size, begin + SEGMENT), &parts[i]);
        let_go_of_walked_pages();
        return 1;
    });
    std::vector<run_on_end> ends(count, {0, NO_SEGMENT});
    ok = ok && run_jobs(threads, count, [&](size_t i) {
             if (parts[i].open) {
                 ends[i] = run_on(index, t, parts, i);
             }
             return 1;
         });
    if (!ok) {
        throw std::bad_alloc();
    }
    close_run_ons(ends, &parts);
    join_segments(parts, covers);
}

void stretch_covers(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                    size_t new_size, const match_profile &profile, std::vector<cover> *covers) {
    texts t{old_data, old_size, new_data, new_size, profile};
    stretch_gaps(t, covers);
}
