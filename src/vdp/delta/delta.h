// The delta engine of VDP.exe: turns an old content into a new one with the smallest payload
// it can find. The method byte and the payload layout of each method are part of the .vdp
// file format (docs/vdp-delta-format.md): a method value keeps its meaning for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum delta_method : uint8_t {
    // No payload: the entry carries no new content, or its new content is its old one. The
    // .vdp container writes it; the engine never makes it.
    METHOD_NONE = 0,
    // zstd with the old content as its reference prefix.
    METHOD_ZSTD_PREFIX = 1,
    // Covers found with a suffix array over the old content: their differences to the old
    // bytes and the literals between them, in separately compressed streams.
    METHOD_COVERS = 2,
    // The new content compressed with LZMA2 on its own.
    METHOD_LZMA2 = 3,
    // The new content as it is.
    METHOD_STORED = 4,
};

// Makes the payload that rebuilds `new_data` from `old_data` (which may be empty, for an
// added file). 1 on success, 0 when memory runs out.
int delta_encode(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
                 std::vector<uint8_t> *payload, uint8_t *method);

// 1 when the payload can rebuild `new_size` bytes at all, read from its framing alone: cheap,
// and before anything is allocated for the new content, so that no declared size costs memory
// that the payload could never fill. A zstd frame asking for a larger window than the format
// allows fails here too.
int delta_can_rebuild(uint8_t method, size_t old_size, const uint8_t *payload, size_t payload_size,
                      size_t new_size);

// Rebuilds exactly `new_size` bytes into `out`. 0 when the method is unknown or the payload is
// damaged or does not give exactly `new_size` bytes. Whatever the payload holds, it reads and
// writes only inside the given buffers and allocates no more than the sizes given justify.
int delta_decode(uint8_t method, const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                 size_t payload_size, uint8_t *out, size_t new_size);
