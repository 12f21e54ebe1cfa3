// Contents the delta engine's tests are made of. std::mt19937's sequence is fixed by the
// standard, so every run sees the same data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

using bytes = std::vector<uint8_t>;

// Bytes drawn at random from the first `values` byte values.
inline bytes random_bytes(size_t n, uint32_t seed, uint32_t values = 256) {
    std::mt19937 rng(seed);
    bytes out(n);
    for (uint8_t &b : out) {
        b = static_cast<uint8_t>(rng() % values);
    }
    return out;
}
