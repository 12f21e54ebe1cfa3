// What the encoder and the decoder of METHOD_COVERS share: the stream order, the flags, the
// field rules and where the literal dictionary comes from (docs/vdp-delta-format.md).
#pragma once

#include "vdp/delta/cover_search.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The order of the streams in the payload.
enum stream_role {
    STREAM_LITERAL_LENGTHS,
    STREAM_COVER_LENGTHS,
    STREAM_OLD_MOVES,
    STREAM_DIFFERENCES,
    STREAM_LITERALS,
    STREAM_COUNT,
};

// Branch displacements in covers are stored as differences to their predicted values.
constexpr uint64_t FLAG_BRANCHES = 1;
constexpr uint64_t FLAGS_KNOWN = FLAG_BRANCHES;
// No cover is shorter; it also bounds how many covers a payload can claim.
constexpr uint64_t COVER_MIN = 8;
constexpr uint64_t VARINT_MAX = 10;
// A zero in the difference stream is followed by the number of further zeros.
constexpr uint8_t ZERO_RUN = 0;

inline uint64_t zigzag(long long v) {
    return v >= 0 ? static_cast<uint64_t>(v) << 1 : (static_cast<uint64_t>(-(v + 1)) << 1) | 1;
}

inline long long unzigzag(uint64_t v) {
    return (v & 1) ? -static_cast<long long>(v >> 1) - 1 : static_cast<long long>(v >> 1);
}

struct old_stretch {
    size_t begin;
    size_t end;
};

// The old stretches whose bytes, one after the other, are the literal stream's dictionary.
void literal_context_plan(size_t old_size, size_t new_size, const std::vector<cover> &covers,
                          std::vector<old_stretch> *stretches);
