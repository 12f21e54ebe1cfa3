// LHA.exe's own decoders, one row per compression method: the methods that most archives use
// are decoded here, everything else by liblhasa. A decoder pulls a member's packed bytes from
// a source and hands the content to a sink, piece by piece, and never gives more than the
// member's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Receives a member's content piece by piece; 1 to go on, 0 to stop.
typedef int (*data_sink)(void *context, const uint8_t *data, size_t size);

// Gives up to `size` more packed bytes: the count, 0 when there are no more, -1 when the
// archive cannot be read.
typedef long (*packed_source)(void *context, uint8_t *buf, size_t size);

// Buffers a decoder keeps from one member to the next, so that an archive of many small
// members does not allocate for each.
struct decode_memory {
    std::vector<uint8_t> history;
    std::vector<uint8_t> input;
    std::vector<uint32_t> tables;
};

struct decode_job {
    uint64_t size; // the member's content size: the decoder stops there
    packed_source source;
    void *source_context;
    data_sink sink;
    void *sink_context;
    decode_memory *memory;
};

enum decode_end {
    DECODE_DONE,       // `size` bytes went to the sink
    DECODE_DAMAGED,    // the packed data breaks the method's rules or ends too soon
    DECODE_READ_FAULT, // the source failed
    DECODE_SINK_FAULT, // the sink refused the data
};

struct member_decoder {
    const char *method; // "-lh5-" and so on
    unsigned window_bits;
    decode_end (*decode)(unsigned window_bits, const decode_job &job);
};

// The row for the five bytes of `method`, or nullptr when liblhasa decodes it.
const member_decoder *find_decoder(const char *method);
