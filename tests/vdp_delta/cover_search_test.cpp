// The cover scan over contents of several of its segments: where one alignment holds across
// segment ends (with small differences on the way, or moved by a few inserted bytes), the
// covers come out as they did before the scan was split, and the same at any thread count.
#include "test_data.h"
#include "vdp/delta/cover_search.h"
#include "vdp/delta/match_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counted in size_t, so the positions and lengths in the cases can be written as multiples of it;
// most edits sit a few bytes to either side of such a multiple.
constexpr size_t MIB = static_cast<size_t>(1) << 20;
constexpr int THREADS = 4;

bytes joined(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Half-open range: the byte at `to` is left out, so slices that share a bound join without gap or
// overlap. Needs from <= to <= b.size().
bytes slice(const bytes &b, size_t from, size_t to) {
    return bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// Takes its own copy, so the content passed in stays as it was. The XOR value is not zero, so each
// listed byte really changes; a position listed twice would change back.
bytes with_bytes_flipped(bytes b, const std::vector<size_t> &positions) {
    for (size_t p : positions) {
        b[p] ^= 0x5A;
    }
    return b;
}

// Built on the first call and shared by the cases after that; the fixed seed lets the old and new
// content of a case be made separately and still agree.
const bytes &old_random() {
    static const bytes data = random_bytes(4 * MIB + 1234, 11);
    return data;
}

struct scan_case {
    const char *name;
    bytes (*old_content)();
    bytes (*new_content)();
    // In the order new position, old position, length; a cover may run over bytes that differ.
    std::vector<cover> expected;
};

void PrintTo(const scan_case &c, std::ostream *os) {
    *os << c.name;
}

const scan_case CASES[] = {
    {"appended",
     [] { return old_random(); },
     [] {
         return joined({old_random(), random_bytes(9, 1)});
     },
     {{0, 0, 4 * MIB + 1234}}},
    {"prefixed",
     [] { return old_random(); },
     [] {
         return joined({random_bytes(9, 2), old_random()});
     },
     {{9, 0, 4 * MIB + 1234}}},
    {"inserted_in_the_middle",
     [] { return old_random(); },
     [] {
         const bytes &o = old_random();
         return joined({slice(o, 0, 2 * MIB + 100000), random_bytes(9, 3),
                        slice(o, 2 * MIB + 100000, o.size())});
     },
     {{0, 0, 2 * MIB + 100000}, {2 * MIB + 100009, 2 * MIB + 100000, 2 * MIB + 1234 - 100000}}},
    {"changed_bytes_on_the_way",
     [] { return old_random(); },
     [] {
         // The first two flips are 8 bytes apart, and the 7 equal bytes between them stay outside
         // both covers. The later flips lie inside the second cover, which runs from MIB + 6 to
         // the end: 4 * MIB + 1234 - (MIB + 6) = 3 * MIB + 1228.
         return with_bytes_flipped(old_random(),
                                   {MIB - 3, MIB + 5, 2 * MIB + 300000, 2 * MIB + 300001,
                                    2 * MIB + 300004, 3 * MIB - 1, 3 * MIB, 4 * MIB + 1000});
     },
     {{0, 0, MIB - 3}, {MIB + 6, MIB + 6, 3 * MIB + 1228}}},
    {"shifted_near_segment_ends",
     [] { return old_random(); },
     [] {
         const bytes &o = old_random();
         // The alignment moves three times: 3 bytes put in, 5 old bytes (2 * MIB + 10 to 2 * MIB +
         // 15) left out, 40 put in. The third cover thus starts at 2 * MIB + 13 in the new
         // content, and the last at 2 * MIB + 13 + MIB - 17 + 40 = 3 * MIB + 36.
         return joined({slice(o, 0, MIB - 20), random_bytes(3, 4), slice(o, MIB - 20, 2 * MIB + 10),
                        slice(o, 2 * MIB + 15, 3 * MIB - 2), random_bytes(40, 5),
                        slice(o, 3 * MIB - 2, o.size())});
     },
     {{0, 0, MIB - 20},
      {MIB - 17, MIB - 20, MIB + 30},
      {2 * MIB + 13, 2 * MIB + 15, MIB - 17},
      {3 * MIB + 36, 3 * MIB - 2, MIB + 1236}}},
    {"old_repeats_itself",
     [] {
         bytes x = random_bytes(3 * MIB / 2, 6);
         return joined({x, x, random_bytes(MIB, 7)});
     },
     [] {
         bytes x = random_bytes(3 * MIB / 2, 6);
         // Bytes of either x also match the other one 3 * MIB / 2 away, yet a single cover on the
         // unmoved alignment is expected, across all three flips.
         return with_bytes_flipped(joined({x, x, random_bytes(MIB, 7)}),
                                   {MIB + 100, 2 * MIB + 9, 3 * MIB + 1});
     },
     {{0, 0, 4 * MIB}}},
    // The segment after the first finds a longer match in a copy of what it holds, and
    // follows that copy to its end, while the first one's alignment runs on through it.
    {"copy_of_a_segment",
     [] {
         bytes changed = with_bytes_flipped(old_random(), {MIB + 500});
         return joined({old_random(), slice(changed, MIB, 2 * MIB + 4096)});
     },
     [] { return with_bytes_flipped(old_random(), {MIB + 500}); },
     {{0, 0, 4 * MIB + 1234}}},
    {"long_fill",
     [] {
         return joined({random_bytes(MIB / 2, 8), bytes(5 * MIB / 2, 0), random_bytes(MIB, 9)});
     },
     [] {
         // The fill is 100 bytes longer than the old one. The first cover uses up the old fill,
         // the extra zeros are taken from its start at MIB / 2, and the last cover runs over the
         // flipped byte.
         return joined({random_bytes(MIB / 2, 8), bytes(5 * MIB / 2 + 100, 0),
                        with_bytes_flipped(random_bytes(MIB, 9), {1000})});
     },
     {{0, 0, 3 * MIB}, {3 * MIB, MIB / 2, 100}, {3 * MIB + 100, 3 * MIB, MIB}}},
};

std::vector<cover> covers_of(const bytes &old_data, const bytes &new_data, int threads) {
    match_profile profile = profile_for(new_data.data(), new_data.size());
    match_index index;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(match_index_build(old_data.data(), old_data.size(), new_data.data(), new_data.size(),
                                profile.min_match, profile.binary, threads, &index),
              1);
    std::vector<cover> covers;
    find_covers(index, profile, new_data.data(), new_data.size(), threads, &covers);
    return covers;
}

// Compared as text, so a failure shows the covers themselves, one on each line.
std::string listed(const std::vector<cover> &covers) {
    std::ostringstream out;
    for (const cover &c : covers) {
        out << "{" << c.new_pos << ", " << c.old_pos << ", " << c.length << "}\n";
    }
    return out.str();
}

class cover_scan : public testing::TestWithParam<scan_case> {};

TEST_P(cover_scan, covers_do_not_depend_on_segments_or_threads) {
    const scan_case &c = GetParam();
    bytes old_data = c.old_content();
    bytes new_data = c.new_content();
    std::vector<cover> one = covers_of(old_data, new_data, 1);
    // The single-threaded result is held to the written list first, then serves as the reference
    // for the threaded run.
    EXPECT_EQ(listed(one), listed(c.expected));
    EXPECT_EQ(listed(covers_of(old_data, new_data, THREADS)), listed(one));
}

INSTANTIATE_TEST_SUITE_P(contents, cover_scan, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<scan_case> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
