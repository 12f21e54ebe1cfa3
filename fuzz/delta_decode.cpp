// Arbitrary bytes as a delta to decode. Layout of an input:
//   byte 0      method
//   bytes 1-3   new size, little-endian (bounded below)
//   bytes 4-5   old size L, little-endian
//   L bytes     old content
//   the rest    payload
#include "vdp/delta/delta.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t HEADER = 6;
constexpr size_t NEW_SIZE_MAX = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < HEADER) {
        return 0;
    }
    uint8_t method = data[0];
    size_t new_size = (data[1] | data[2] << 8 | data[3] << 16) % (NEW_SIZE_MAX + 1);
    size_t old_size = data[4] | data[5] << 8;
    if (old_size > size - HEADER) {
        old_size = size - HEADER;
    }
    const uint8_t *old_data = data + HEADER;
    const uint8_t *payload = old_data + old_size;
    size_t payload_size = size - HEADER - old_size;
    // Exactly sized, so any write past the end is caught.
    std::vector<uint8_t> out(new_size);
    delta_decode(method, old_data, old_size, payload, payload_size, out.data(), new_size);
    return 0;
}
