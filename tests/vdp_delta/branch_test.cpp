// The walk for branch fields skips most positions by the bytes before them; it must still
// stop at exactly the positions that hold a field, whatever part of the old content it sees.
#include "vdp/delta/branch_predict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Code-like bytes thick with what may start a field: calls, jumps, 0F-prefixed jumps and
// ModRM bytes, opcodes that take them, each followed now and then by a displacement that
// lands inside the content, forwards or backwards.
std::vector<uint8_t> field_rich(size_t size, unsigned seed) {
    const uint8_t common[] = {0xE8, 0xE9, 0x0F, 0x85, 0x8B, 0x8D, 0x05, 0x0D, 0x15,
                              0x3D, 0x89, 0x63, 0xFF, 0x00, 0x48, 0x01, 0xC7, 0x80};
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : common[rng() % sizeof common];
        if (i + 4 < size && rng() % 4 == 0) {
            int32_t d = static_cast<int32_t>(rng() % 2048) - 1024;
            for (int k = 0; k < 4; ++k) {
                data[i + 1 + k] = static_cast<uint8_t>(static_cast<uint32_t>(d) >> (8 * k));
            }
            i += 4;
        }
    }
    return data;
}

size_t walked_to(const old_window &w, size_t from, size_t to) {
    for (size_t pos = std::max<size_t>(from, 1); pos < to; ++pos) {
        if (branch_field_at(w, pos)) {
            return pos;
        }
    }
    return to;
}

TEST(branch_fields, the_walk_stops_where_a_field_is_and_nowhere_else) {
    std::vector<uint8_t> old_data = field_rich(4096, 7);
    // A decoder sees a window that starts three bytes before the stretch it walks.
    for (size_t start : {size_t{0}, size_t{1}, size_t{2}, size_t{37}}) {
        old_window w{old_data.data() + start, start, old_data.size()};
        for (size_t from = start + (start == 0 ? 0 : 3); from < 300; from += 7) {
            for (size_t to : {from, from + 1, from + 15, from + 16, from + 17, from + 200,
                              old_data.size() - 3}) {
                for (size_t at = from; at < to;) {
                    size_t found = next_branch_field(w, at, to);
                    ASSERT_EQ(found, walked_to(w, at, to))
                        << "window " << start << ", from " << at << " to " << to;
                    at = found + 1;
                }
            }
        }
    }
}

} // namespace
