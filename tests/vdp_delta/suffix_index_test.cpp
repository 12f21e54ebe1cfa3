// The suffix index finds the longest match of a key in the old content, whether its buckets
// are a table of every two-byte prefix or a list of the prefixes a small content holds, and
// also inside a bucket split by the third byte.
#include "test_data.h"
#include "vdp/delta/suffix_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t KEY_SIZE = 64;
constexpr size_t KEY_STEP = 97;
constexpr size_t SHORTEST_FOUND = 3;

size_t common_length(const uint8_t *a, const uint8_t *b, size_t n) {
    size_t k = 0;
    while (k < n && a[k] == b[k]) {
        ++k;
    }
    return k;
}

size_t longest_by_hand(const bytes &text, const uint8_t *key, size_t key_size) {
    size_t best = 0;
    for (size_t p = 0; p < text.size(); ++p) {
        best = std::max(best,
                        common_length(text.data() + p, key, std::min(key_size, text.size() - p)));
    }
    return best;
}

bytes joined(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct index_case {
    const char *name;
    bytes text;
};

// Keys taken from the text, the same with a byte changed, and bytes the text lacks.
std::vector<bytes> keys_for(const bytes &text) {
    std::vector<bytes> keys;
    for (size_t p = 0; p < text.size(); p += KEY_STEP) {
        bytes key(text.begin() + p, text.begin() + std::min(text.size(), p + KEY_SIZE));
        keys.push_back(key);
        key[key.size() / 2] ^= 0x5A;
        keys.push_back(key);
    }
    keys.push_back(random_bytes(KEY_SIZE, 77));
    keys.push_back(bytes(KEY_SIZE, 0));
    return keys;
}

TEST(suffix_index, finds_the_longest_match_in_listed_and_tabled_buckets) {
    const index_case cases[] = {
        {"one_byte", bytes{7}},
        {"two_bytes", bytes{7, 7}},
        {"small_text", random_bytes(1400, 3, 16)},
        // A bucket of more than 4096 suffixes is split, in a content small enough to list.
        {"listed_with_split",
         joined({random_bytes(3000, 4), bytes(9000, 0), random_bytes(3000, 5)})},
        {"largest_listed", random_bytes(65535, 6, 40)},
        {"smallest_tabled", random_bytes(65536, 7, 40)},
        {"tabled_with_split", joined({random_bytes(70000, 8), bytes(9000, 0xFF)})},
    };
    for (const index_case &c : cases) {
        SCOPED_TRACE(c.name);
        suffix_index index;
        ASSERT_EQ(suffix_index_build(c.text.data(), c.text.size(), 0, 1, &index), 1);
        for (const bytes &key : keys_for(c.text)) {
            size_t expected = longest_by_hand(c.text, key.data(), key.size());
            old_match m = suffix_index_longest(index, key.data(), key.size());
            if (expected < SHORTEST_FOUND) {
                EXPECT_LE(m.length, expected);
                continue;
            }
            ASSERT_EQ(m.length, expected);
            ASSERT_LE(m.old_pos + m.length, c.text.size());
            EXPECT_EQ(std::memcmp(c.text.data() + m.old_pos, key.data(), m.length), 0);
        }
        suffix_index_free(&index);
    }
}

} // namespace
