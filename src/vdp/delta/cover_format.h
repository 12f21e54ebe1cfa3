// The payload of METHOD_COVERS: the covers' control fields, their bytewise differences to the
// old content and the literal bytes between them, as five separately packed streams (see
// docs/vdp-delta-format.md).
#pragma once

#include "vdp/delta/cover_search.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// 1 on success, 0 when memory runs out.
int encode_covers(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                  size_t new_size, const std::vector<cover> &covers, std::vector<uint8_t> *payload);

// 1 when the payload rebuilds exactly `new_size` bytes into `out`; 0 when it is damaged.
int decode_covers(const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                  size_t payload_size, uint8_t *out, size_t new_size);

// The most bytes the payload can rebuild from `old_size` old bytes, read from its fixed part
// and its streams' framing, without decoding; 0 when those are damaged.
int covers_bound(size_t old_size, const uint8_t *payload, size_t payload_size, uint64_t *most);
