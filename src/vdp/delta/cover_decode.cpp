// Decoding of METHOD_COVERS in pieces: the old bytes a piece needs are read where its cover
// points, the new bytes are handed on as they are made.
#include "vdp/delta/branch_predict.h"
#include "vdp/delta/cover_format.h"
#include "vdp/delta/cover_layout.h"
#include "vdp/delta/stream_codec.h"

#include <algorithm>
#include <cstring>

namespace {

// New bytes made at a time; a branch field may take a piece up to three bytes further.
constexpr size_t CHUNK = 64 << 10;
// Old bytes before a position that a branch field there reads.
constexpr size_t FIELD_REACH = 3;

int get_varint(const uint8_t *data, size_t size, size_t *pos, uint64_t *value) {
    *value = 0;
    for (int shift = 0; shift < 64 && *pos < size; shift += 7) {
        uint8_t b = data[(*pos)++];
        if (shift == 63 && b > 1) {
            return 0;
        }
        *value |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (b < 0x80) {
            return 1;
        }
    }
    return 0;
}

struct stream_head {
    uint8_t codec;
    uint64_t raw_size;
    uint64_t packed_size;
};

int get_head(const uint8_t *payload, size_t payload_size, size_t *pos, stream_head *h) {
    h->codec = CODEC_STORED;
    h->packed_size = 0;
    if (!get_varint(payload, payload_size, pos, &h->raw_size)) {
        return 0;
    }
    if (h->raw_size == 0) {
        return 1;
    }
    if (*pos >= payload_size) {
        return 0;
    }
    h->codec = payload[(*pos)++];
    if (h->codec == CODEC_STORED) {
        h->packed_size = h->raw_size;
        return 1;
    }
    return get_varint(payload, payload_size, pos, &h->packed_size);
}

// The largest raw size a stream can have in a payload for `new_size` bytes and `count` covers.
uint64_t raw_size_limit(int role, uint64_t new_size, uint64_t count) {
    if (role == STREAM_DIFFERENCES) {
        return 2 * new_size + VARINT_MAX;
    }
    if (role == STREAM_LITERALS) {
        return new_size;
    }
    return VARINT_MAX * count;
}

struct cover_decoder {
    size_t old_size;
    size_t new_size;
    const delta_io *io;
    stream_reader streams[STREAM_COUNT];
    uint64_t zeros; // pending run of the difference stream
    std::vector<cover> covers;
    std::vector<uint8_t> out; // the piece being made
    std::vector<uint8_t> old; // the old bytes it needs
};

int read_cover(cover_decoder *d, size_t *new_end, uint64_t *old_end) {
    uint64_t literal;
    uint64_t length;
    uint64_t move;
    if (!reader_varint(&d->streams[STREAM_LITERAL_LENGTHS], &literal) ||
        !reader_varint(&d->streams[STREAM_COVER_LENGTHS], &length) ||
        !reader_varint(&d->streams[STREAM_OLD_MOVES], &move)) {
        return 0;
    }
    // A move never spans more than the old content, which also keeps the sum below in range.
    if (literal > d->new_size - *new_end || length < COVER_MIN ||
        length > d->new_size - *new_end - literal || move / 2 > d->old_size) {
        return 0;
    }
    long long old_start = static_cast<long long>(*old_end) + unzigzag(move);
    if (old_start < 0 || static_cast<uint64_t>(old_start) > d->old_size ||
        length > d->old_size - static_cast<uint64_t>(old_start)) {
        return 0;
    }
    cover c{*new_end + static_cast<size_t>(literal), static_cast<size_t>(old_start),
            static_cast<size_t>(length)};
    d->covers.push_back(c);
    *new_end = c.new_pos + c.length;
    *old_end = c.old_pos + c.length;
    return 1;
}

// The next `length` raw difference bytes into `out`.
int read_differences(cover_decoder *d, uint8_t *out, size_t length) {
    stream_reader *r = &d->streams[STREAM_DIFFERENCES];
    size_t k = 0;
    while (k < length) {
        if (d->zeros > 0) {
            size_t run = static_cast<size_t>(std::min<uint64_t>(d->zeros, length - k));
            std::memset(out + k, 0, run);
            d->zeros -= run;
            k += run;
            continue;
        }
        uint8_t b;
        if (!reader_byte(r, &b)) {
            return 0;
        }
        if (b == ZERO_RUN) {
            uint64_t more;
            if (!reader_varint(r, &more) || more >= UINT64_MAX) {
                return 0;
            }
            d->zeros = more + 1;
            continue;
        }
        out[k++] = b;
    }
    return 1;
}

void add_old(uint8_t *out, const uint8_t *old, size_t length) {
    for (size_t k = 0; k < length; ++k) {
        out[k] = static_cast<uint8_t>(out[k] + old[k]);
    }
}

// Reads the old bytes [begin - FIELD_REACH, end + FIELD_REACH) of the content that exist.
int read_window(cover_decoder *d, size_t begin, size_t end, old_window *w) {
    size_t lo = begin >= FIELD_REACH ? begin - FIELD_REACH : 0;
    size_t hi = std::min(d->old_size, end + FIELD_REACH);
    if (!d->io->read_old(d->io->self, lo, d->old.data(), hi - lo)) {
        return 0;
    }
    *w = {d->old.data(), lo, d->old_size};
    return 1;
}

// Cover offsets [k, *end) of `c` into d->out, predicting branch fields; a field that starts
// before *end and runs past it takes the piece on to its end.
int add_predicted(cover_decoder *d, const target_map &map, const cover &c, size_t k, size_t *end) {
    old_window w;
    if (!read_window(d, c.old_pos + k, c.old_pos + *end, &w)) {
        return 0;
    }
    long long align = alignment_of(c);
    // Fields start where a cover offset has four bytes of the cover from it on.
    size_t last_field = c.length >= BRANCH_FIELD_SIZE ? c.length - BRANCH_FIELD_SIZE + 1 : 0;
    auto out = [&](size_t j) { return d->out.data() + (j - k); };
    for (size_t j = k; j < *end;) {
        size_t stop = std::min(*end, last_field);
        size_t field =
            j < stop ? next_branch_field(w, c.old_pos + j, c.old_pos + stop) - c.old_pos : *end;
        size_t plain = std::min(field, *end);
        add_old(out(j), w.bytes + (c.old_pos + j - w.start), plain - j);
        j = plain;
        if (j < stop) {
            if (j + BRANCH_FIELD_SIZE > *end) {
                if (!read_differences(d, out(*end), j + BRANCH_FIELD_SIZE - *end)) {
                    return 0;
                }
                *end = j + BRANCH_FIELD_SIZE;
            }
            uint32_t residue;
            std::memcpy(&residue, out(j), 4);
            uint32_t value = residue + predict_field(map, w, c.old_pos + j, align);
            std::memcpy(out(j), &value, 4);
            j += BRANCH_FIELD_SIZE;
        }
    }
    return 1;
}

int put_literals(cover_decoder *d, size_t n) {
    stream_reader *lit = &d->streams[STREAM_LITERALS];
    while (n > 0) {
        size_t m = std::min(n, CHUNK);
        if (!reader_read(lit, d->out.data(), m) || !d->io->put_new(d->io->self, d->out.data(), m)) {
            return 0;
        }
        n -= m;
    }
    return 1;
}

int put_cover(cover_decoder *d, const target_map *map, const cover &c) {
    for (size_t k = 0; k < c.length;) {
        size_t end = std::min(c.length, k + CHUNK);
        if (!read_differences(d, d->out.data(), end - k)) {
            return 0;
        }
        if (map != nullptr) {
            if (!add_predicted(d, *map, c, k, &end)) {
                return 0;
            }
        } else {
            if (!d->io->read_old(d->io->self, c.old_pos + k, d->old.data(), end - k)) {
                return 0;
            }
            add_old(d->out.data(), d->old.data(), end - k);
        }
        if (!d->io->put_new(d->io->self, d->out.data(), end - k)) {
            return 0;
        }
        k = end;
    }
    return 1;
}

int read_context(cover_decoder *d, std::vector<uint8_t> *context) {
    std::vector<old_stretch> stretches;
    literal_context_plan(d->old_size, d->new_size, d->covers, &stretches);
    size_t total = 0;
    for (const old_stretch &s : stretches) {
        total += s.end - s.begin;
    }
    context->resize(total);
    size_t at = 0;
    for (const old_stretch &s : stretches) {
        if (!d->io->read_old(d->io->self, s.begin, context->data() + at, s.end - s.begin)) {
            return 0;
        }
        at += s.end - s.begin;
    }
    return 1;
}

// Reads all covers, then rebuilds the content; the literal stream opens only then, since its
// dictionary comes from the covers.
int decode_streams(cover_decoder *d, uint64_t count, uint64_t flags, const stream_head &literals,
                   const uint8_t *literal_bytes) {
    size_t new_end = 0;
    uint64_t old_end = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (!read_cover(d, &new_end, &old_end)) {
            return 0;
        }
    }
    target_map map;
    if (flags & FLAG_BRANCHES) {
        build_target_map(d->covers, &map);
    }
    std::vector<uint8_t> context;
    if (!read_context(d, &context) ||
        !reader_open(&d->streams[STREAM_LITERALS], literals.codec, literal_bytes,
                     literals.packed_size, literals.raw_size, {context.data(), context.size()})) {
        return 0;
    }
    d->out.resize(CHUNK + BRANCH_FIELD_SIZE);
    d->old.resize(CHUNK + BRANCH_FIELD_SIZE + 2 * FIELD_REACH);
    size_t pos = 0;
    for (const cover &c : d->covers) {
        if (!put_literals(d, c.new_pos - pos) ||
            !put_cover(d, (flags & FLAG_BRANCHES) ? &map : nullptr, c)) {
            return 0;
        }
        pos = c.new_pos + c.length;
    }
    if (d->zeros != 0 || !put_literals(d, d->new_size - pos)) {
        return 0;
    }
    for (stream_reader &r : d->streams) {
        if (!reader_at_end(&r)) {
            return 0;
        }
    }
    return 1;
}

// The fixed part of a body: flags, cover count, and where each stream lies.
struct covers_layout {
    uint64_t flags;
    uint64_t count;
    stream_head heads[STREAM_COUNT];
    const uint8_t *starts[STREAM_COUNT];
};

int read_layout(const uint8_t *payload, size_t payload_size, covers_layout *layout) {
    size_t pos = 0;
    if (!get_varint(payload, payload_size, &pos, &layout->flags) ||
        (layout->flags & ~FLAGS_KNOWN) != 0 ||
        !get_varint(payload, payload_size, &pos, &layout->count)) {
        return 0;
    }
    for (stream_head &head : layout->heads) {
        if (!get_head(payload, payload_size, &pos, &head)) {
            return 0;
        }
    }
    for (int role = 0; role < STREAM_COUNT; ++role) {
        if (layout->heads[role].packed_size > payload_size - pos) {
            return 0;
        }
        layout->starts[role] = payload + pos;
        pos += layout->heads[role].packed_size;
    }
    return pos == payload_size;
}

} // namespace

int covers_bound(size_t old_size, const uint8_t *payload, size_t payload_size, uint64_t *most) {
    covers_layout layout;
    if (!read_layout(payload, payload_size, &layout)) {
        return 0;
    }
    for (int role = 0; role < STREAM_COUNT; ++role) {
        const stream_head &head = layout.heads[role];
        uint64_t packed_most = 0;
        if (head.raw_size > 0 &&
            (!packed_bound(head.codec, layout.starts[role], head.packed_size, &packed_most) ||
             head.raw_size > packed_most)) {
            return 0;
        }
    }
    // Every cover takes a byte of the cover lengths at least, and lies inside the old content;
    // the literals are their stream's raw size exactly.
    uint64_t covers = std::min(layout.count, layout.heads[STREAM_COVER_LENGTHS].raw_size);
    uint64_t literals = layout.heads[STREAM_LITERALS].raw_size;
    bool fits = old_size == 0 || covers <= (UINT64_MAX - literals) / old_size;
    *most = fits ? literals + covers * old_size : UINT64_MAX;
    return 1;
}

int decode_covers(size_t old_size, const uint8_t *payload, size_t payload_size, size_t new_size,
                  const delta_io &io) {
    covers_layout layout;
    if (!read_layout(payload, payload_size, &layout) || layout.count > new_size / COVER_MIN) {
        return 0;
    }
    for (int role = 0; role < STREAM_COUNT; ++role) {
        if (layout.heads[role].raw_size > raw_size_limit(role, new_size, layout.count)) {
            return 0;
        }
    }
    cover_decoder d{old_size, new_size, &io, {}, 0, {}, {}, {}};
    int ok = 1;
    for (int role = 0; role < STREAM_LITERALS && ok; ++role) {
        const stream_head &head = layout.heads[role];
        ok = reader_open(&d.streams[role], head.codec, layout.starts[role], head.packed_size,
                         head.raw_size, {layout.starts[role], 0});
    }
    ok = ok && decode_streams(&d, layout.count, layout.flags, layout.heads[STREAM_LITERALS],
                              layout.starts[STREAM_LITERALS]);
    for (stream_reader &r : d.streams) {
        reader_close(&r);
    }
    return ok;
}
