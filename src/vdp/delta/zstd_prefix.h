// METHOD_ZSTD_PREFIX: the new content as a zstd frame with the old content as its reference
// prefix, in the style of `zstd --patch-from`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The smallest frame the trial finds, left empty when it is not smaller than `best_size`
// (the best payload of another method). A large input is probed at a fast level first, and
// the strong level runs only when the probe comes close; it stops once its projection shows
// that it cannot win. 1 on success, 0 when memory runs out.
int zstd_prefix_trial(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                      size_t new_size, size_t best_size, std::vector<uint8_t> *payload);

// 1 when the frame rebuilds exactly `new_size` bytes into `out`.
int zstd_prefix_decode(const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                       size_t payload_size, uint8_t *out, size_t new_size);
