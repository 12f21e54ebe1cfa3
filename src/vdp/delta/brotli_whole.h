// METHOD_BROTLI: the new content compressed with brotli on its own. Brotli's built-in
// dictionary of common words and markup makes it the smallest payload for small text files,
// where the others have too little data to learn from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Any new content up to this size is tried beside the other methods, which on a few kilobytes
// have too little data to learn from.
constexpr size_t BROTLI_TRIAL_MAX = 4 << 10;
// An added text up to this size is given to brotli alone: on such files it made the smaller
// payload in all but a few cases, by a few bytes, and in a third to half the time of LZMA2's
// and zstd's trials. Beyond it LZMA2 catches up.
constexpr size_t BROTLI_TEXT_MAX = 256 << 10;

// The brotli stream of `new_data` at its strongest level, within the window that
// brotli_can_rebuild allows for its size. 1 on success, 0 when memory runs out.
int brotli_encode_whole(const uint8_t *new_data, size_t new_size, std::vector<uint8_t> *payload);

struct delta_io;

// 1 when the stream's window is the smallest that holds `new_size` bytes: a size the stream
// cannot give within it is refused before anything is decoded.
int brotli_can_rebuild(const uint8_t *payload, size_t payload_size, size_t new_size);

// Hands the new content on in pieces; 1 when the stream gives exactly `new_size` bytes and
// ends with the payload.
int brotli_decode_stream(const uint8_t *payload, size_t payload_size, size_t new_size,
                         const delta_io &io);
