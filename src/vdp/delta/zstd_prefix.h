// METHOD_ZSTD_PREFIX_BARE and METHOD_ZSTD_PREFIX: the new content as a zstd frame with the old
// content as its reference prefix, in the style of `zstd --patch-from`. The encoder makes bare
// payloads (the blocks of one frame whose header the sizes imply: no magic number, no
// checksum); `bare` says which kind a payload holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The first run of the trial, at a fast level. It stops once the frame reaches `limit`
// (leaving `frame` empty), which may be any size at or above zstd_probe_limit of what the
// trial has to beat: the outcome of the trial is the same.
struct zstd_probe {
    std::vector<uint8_t> frame;
    std::vector<size_t> path; // output size after each piece of input
};
int zstd_prefix_probe(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                      size_t new_size, size_t limit, zstd_probe *probe);

// The limit that a probe needs when the payload to beat has `best_size` bytes.
size_t zstd_probe_limit(size_t old_size, size_t new_size, size_t best_size);

// The smallest frame of the trial, left empty when it is not smaller than `best_size` (the
// best payload of another method): the probe's, or the strong level's when the probe came
// close, run until its projection shows that it cannot win. 1 on success, 0 when memory runs
// out.
int zstd_prefix_finish(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                       size_t new_size, size_t best_size, zstd_probe *probe,
                       std::vector<uint8_t> *payload);

// Turns a bare payload of `new_data` into the frame of METHOD_ZSTD_PREFIX: the magic number and
// the frame header before it, zstd's checksum after it. 0 for an empty payload.
int zstd_prefix_checked(size_t old_size, const uint8_t *new_data, size_t new_size,
                        std::vector<uint8_t> *payload);

struct delta_io;

// 1 when the payload can give `new_size` bytes within the window the sizes allow, read from
// the frame headers alone: whole zstd frames, or the blocks of exactly one bare frame.
int zstd_prefix_can_rebuild(bool bare, size_t old_size, const uint8_t *payload, size_t payload_size,
                            size_t new_size);

// Like zstd_prefix_decode, reading the old content whole through `io` and handing the new one
// on in pieces.
int zstd_prefix_decode_stream(bool bare, size_t old_size, const uint8_t *payload,
                              size_t payload_size, size_t new_size, const delta_io &io);

// 1 when the frame rebuilds exactly `new_size` bytes into `out`.
int zstd_prefix_decode(bool bare, const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                       size_t payload_size, uint8_t *out, size_t new_size);
