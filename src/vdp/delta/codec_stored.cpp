// Codec 0: the stream's bytes as they are.
#include "vdp/delta/codec_row.h"

#include <cstring>

namespace {

int stored_pack(const stream_source &src, size_t limit, std::vector<uint8_t> *bytes) {
    bytes->clear();
    // A size equal to the limit still passes; a refusal leaves the output empty.
    if (src.size > limit) {
        return 0;
    }
    bytes->reserve(src.size);
    src.rewind(src.self);
    for (byte_span piece = src.next(src.self); piece.size > 0; piece = src.next(src.self)) {
        bytes->insert(bytes->end(), piece.data, piece.data + piece.size);
    }
    // A source that yields fewer or more bytes than its declared size fails here.
    return bytes->size() == src.size;
}

int stored_open(stream_reader *r, byte_span) {
    return r->in_size == r->raw_left;
}

// Makes no range check: stored_open has matched in_size to raw_left, so the caller must keep `n`
// within the raw bytes still to come.
int stored_pull(stream_reader *r, uint8_t *dst, size_t n) {
    std::memcpy(dst, r->in + r->in_pos, n);
    r->in_pos += n;
    return 1;
}

int stored_at_end(stream_reader *r) {
    return r->in_pos == r->in_size;
}

// stored_open sets no r->state, so there is nothing to free.
void stored_close(stream_reader *) {}

int stored_bound(const uint8_t *, size_t size, uint64_t *most) {
    *most = size;
    return 1;
}

} // namespace

const stream_codec_row STORED_ROW = {CODEC_STORED,  stored_pack,  stored_open, stored_pull,
                                     stored_at_end, stored_close, stored_bound};
