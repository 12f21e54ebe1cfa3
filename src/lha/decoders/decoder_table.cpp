#include "lha/decoders/decoder.h"

#include "lha/decoders/static_huffman.h"

#include <cstring>

namespace {

constexpr size_t METHOD_SIZE = 5;

const member_decoder DECODERS[] = {
    // -lh4- encoders keep to 4 KiB, but its offset code reaches 8 KiB as -lh5-'s does, and
    // liblhasa reads that far: so it is decoded as -lh5-.
    {"-lh4-", 13, decode_static_huffman},
    {"-lh5-", 13, decode_static_huffman},
    {"-lh6-", 15, decode_static_huffman},
    {"-lh7-", 16, decode_static_huffman},
};

} // namespace

const member_decoder *find_decoder(const char *method) {
    for (const member_decoder &row : DECODERS) {
        if (std::memcmp(row.method, method, METHOD_SIZE) == 0) {
            return &row;
        }
    }
    return nullptr;
}
