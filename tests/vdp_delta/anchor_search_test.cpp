// The anchors of contents that span several parts are the same on one thread as on many:
// where a part's own scan takes up from the scan before it (anchors running across parts,
// matches that begin just before a part, equal blocks in different parts of the old content).
#include "test_data.h"
#include "vdp/delta/anchor_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace {

struct anchor_case {
    const char *name;
    std::function<bytes()> old_content;
    std::function<bytes(const bytes &old_data)> new_content;
};

void append(bytes *to, const bytes &from, size_t pos, size_t length) {
    to->insert(to->end(), from.begin() + static_cast<ptrdiff_t>(pos),
               from.begin() + static_cast<ptrdiff_t>(pos + length));
}

// The old content with a byte changed, inserted or taken out every `step` bytes.
bytes edited(const bytes &old_data, size_t step) {
    bytes out;
    uint8_t fresh = 1;
    for (size_t pos = 0; pos < old_data.size(); pos += step) {
        size_t n = std::min(step, old_data.size() - pos);
        append(&out, old_data, pos, n);
        switch (pos / step % 3) {
        case 0:
            out.back() ^= 0x55;
            break;
        case 1:
            out.push_back(fresh++);
            break;
        default:
            out.pop_back();
        }
    }
    return out;
}

// Fresh bytes with a copy of the old content beginning `before` bytes before each part does,
// its first whole old block `into` bytes in: the shortest are anchors only with the bytes before
// the part, which the part's own scan does not look back to.
bytes copies_across_part_starts(const bytes &old_data) {
    struct placed {
        size_t before;
        size_t into;
        size_t length;
    };
    const placed copies[] = {{1, 1, ANCHOR_FOUND_MIN},       {5, 20, ANCHOR_FOUND_MIN},
                             {20, 31, ANCHOR_FOUND_MIN + 1}, {31, 31, 500},
                             {10, 5, ANCHOR_FOUND_MIN},      {2, 0, 3000}};
    bytes out = random_bytes((std::size(copies) + 1) * ANCHOR_PART, 7);
    size_t part = 1;
    for (const placed &c : copies) {
        size_t from = (part * 1000 + 1) * ANCHOR_BLOCK - c.into;
        std::memcpy(out.data() + part * ANCHOR_PART - c.before, old_data.data() + from, c.length);
        ++part;
    }
    return out;
}

// A short stretch repeated with a byte changed in each copy: equal blocks lie in every part.
bytes repeated(size_t size, uint32_t seed) {
    bytes unit = random_bytes(48 * 1024, seed);
    bytes out;
    for (uint8_t k = 0; out.size() < size; ++k) {
        unit[k * 131 % unit.size()] = k;
        out.insert(out.end(), unit.begin(), unit.end());
        out.insert(out.end(), 3000 + k % 7, 0);
    }
    out.resize(size);
    return out;
}

const anchor_case CASES[] = {
    {"edited_every_30000_bytes", [] { return random_bytes(3 * ANCHOR_PART + 12345, 1); },
     [](const bytes &o) { return edited(o, 30000); }},
    {"edited_every_700_bytes", [] { return random_bytes(3 * ANCHOR_PART, 2); },
     [](const bytes &o) { return edited(o, 700); }},
    {"one_anchor_through_every_part", [] { return random_bytes(4 * ANCHOR_PART + 99, 3); },
     [](const bytes &o) { return o; }},
    {"copies_begin_before_parts", [] { return random_bytes(2 * ANCHOR_PART, 4); },
     copies_across_part_starts},
    {"equal_blocks_everywhere", [] { return repeated(3 * ANCHOR_PART, 5); },
     [](const bytes &) { return repeated(4 * ANCHOR_PART + 17, 5); }},
    {"nothing_in_common", [] { return random_bytes(2 * ANCHOR_PART, 8); },
     [](const bytes &) { return random_bytes(3 * ANCHOR_PART, 9); }},
    {"small_old_large_new", [] { return random_bytes(5000, 10); },
     [](const bytes &o) {
         bytes out = random_bytes(3 * ANCHOR_PART, 11);
         std::memcpy(out.data() + ANCHOR_PART - 10, o.data(), o.size());
         return out;
     }},
};

void PrintTo(const anchor_case &c, std::ostream *os) {
    *os << c.name;
}

class anchor_search : public testing::TestWithParam<anchor_case> {};

TEST_P(anchor_search, finds_the_same_anchors_at_any_thread_count) {
    bytes old_data = GetParam().old_content();
    bytes new_data = GetParam().new_content(old_data);
    std::vector<anchor> one;
    find_anchors(old_data.data(), old_data.size(), new_data.data(), new_data.size(), 1, &one);
    size_t end = 0;
    for (const anchor &a : one) {
        ASSERT_GE(a.new_pos, end);
        ASSERT_GE(a.length, ANCHOR_FOUND_MIN);
        ASSERT_LE(a.old_pos + a.length, old_data.size());
        ASSERT_EQ(std::memcmp(new_data.data() + a.new_pos, old_data.data() + a.old_pos, a.length),
                  0);
        end = a.new_pos + a.length;
    }
    for (int threads : {2, 3, 8}) {
        std::vector<anchor> many;
        find_anchors(old_data.data(), old_data.size(), new_data.data(), new_data.size(), threads,
                     &many);
        ASSERT_EQ(many.size(), one.size()) << threads << " threads";
        for (size_t k = 0; k < one.size(); ++k) {
            ASSERT_EQ(many[k].new_pos, one[k].new_pos) << threads << " threads, anchor " << k;
            ASSERT_EQ(many[k].old_pos, one[k].old_pos) << threads << " threads, anchor " << k;
            ASSERT_EQ(many[k].length, one[k].length) << threads << " threads, anchor " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(shapes, anchor_search, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<anchor_case> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
