// The match index finds, at every new position inside a stretch copied from the old content,
// a match at least as long as that copy, whether the block hashes hold the new content whole
// or leave old bytes to the suffix index.
#include "test_data.h"
#include "vdp/delta/match_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t OLD_SIZE = 300000;
constexpr size_t MATCH_MIN = 32;
constexpr size_t KEY_MAX = 4096;
constexpr size_t SAMPLE_STEP = 611;

// A new stretch [new_pos, new_pos + length) that is old[old_pos, old_pos + length).
struct copy {
    size_t new_pos;
    size_t old_pos;
    size_t length;
};

struct shape {
    const char *name;
    bytes new_content;
    std::vector<copy> copies;
};

shape make_shape(const char *name, const bytes &old_data,
                 const std::vector<std::pair<size_t, size_t>> &pieces) {
    // Each piece is (old position, length); SIZE_MAX as the position stands for fresh bytes.
    shape s{name, {}, {}};
    uint32_t seed = 100;
    for (auto [old_pos, length] : pieces) {
        if (old_pos == SIZE_MAX) {
            bytes fresh = random_bytes(length, ++seed);
            s.new_content.insert(s.new_content.end(), fresh.begin(), fresh.end());
            continue;
        }
        s.copies.push_back({s.new_content.size(), old_pos, length});
        s.new_content.insert(s.new_content.end(), old_data.begin() + old_pos,
                             old_data.begin() + old_pos + length);
    }
    return s;
}

TEST(match_index, finds_every_copy_of_the_old_content_at_full_length) {
    bytes old_data = random_bytes(OLD_SIZE, 1);
    const shape shapes[] = {
        make_shape("cut_short", old_data, {{0, OLD_SIZE * 3 / 4}}),
        make_shape("grown_by_its_start", old_data, {{0, OLD_SIZE}, {0, OLD_SIZE / 4}}),
        make_shape("old_inside_fresh_bytes", old_data,
                   {{SIZE_MAX, 5000}, {0, OLD_SIZE}, {SIZE_MAX, 5000}}),
        make_shape("pieces_between_fresh_bytes", old_data,
                   {{200000, 40000}, {SIZE_MAX, 3000}, {10000, 60000}, {SIZE_MAX, 100}}),
    };
    for (const shape &s : shapes) {
        SCOPED_TRACE(s.name);
        match_index mi;
        ASSERT_EQ(match_index_build(old_data.data(), old_data.size(), s.new_content.data(),
                                    s.new_content.size(), MATCH_MIN, 0, 1, &mi),
                  1);
        for (const copy &c : s.copies) {
            for (size_t k = 0; k < c.length; k += SAMPLE_STEP) {
                size_t pos = c.new_pos + k;
                size_t key_size = std::min(KEY_MAX, s.new_content.size() - pos);
                old_match m = match_index_longest(mi, s.new_content.data() + pos, key_size, pos);
                ASSERT_GE(m.length, std::min(c.length - k, key_size)) << "at " << pos;
                ASSERT_LE(m.old_pos + m.length, old_data.size());
                EXPECT_EQ(
                    std::memcmp(old_data.data() + m.old_pos, s.new_content.data() + pos, m.length),
                    0)
                    << "at " << pos;
            }
        }
    }
}

} // namespace
