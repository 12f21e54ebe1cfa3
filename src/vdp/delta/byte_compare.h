// Byte comparisons shared by the matcher and the stream writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// How many leading bytes of `a` and `b` are equal, looking at no more than `limit`.
inline size_t common_prefix(const uint8_t *a, const uint8_t *b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            return n + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}
