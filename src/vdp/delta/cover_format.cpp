#include "vdp/delta/cover_format.h"

#include "vdp/delta/byte_compare.h"

#include "vdp/delta/branch_predict.h"
#include "vdp/delta/stream_codec.h"

#include <algorithm>
#include <cstring>

namespace {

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
constexpr size_t PIECE = 1 << 16;
// The literal stream is packed with old bytes as its dictionary: for each run of literals,
// where the old content sat under the alignment of the cover before the run and of the one
// after it, widened by CONTEXT_MARGIN bytes on each side. A changed line or a rewritten
// function coded as literals then finds its old version close by.
constexpr size_t CONTEXT_MARGIN = 32;
constexpr size_t CONTEXT_MAX = 4 << 20;

void put_varint(std::vector<uint8_t> *out, uint64_t v) {
    while (v >= 0x80) {
        out->push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out->push_back(static_cast<uint8_t>(v));
}

uint64_t zigzag(long long v) {
    return v >= 0 ? static_cast<uint64_t>(v) << 1 : (static_cast<uint64_t>(-(v + 1)) << 1) | 1;
}

long long unzigzag(uint64_t v) {
    return (v & 1) ? -static_cast<long long>(v >> 1) - 1 : static_cast<long long>(v >> 1);
}

struct cover_set {
    const uint8_t *old_data;
    size_t old_size;
    const uint8_t *new_data;
    size_t new_size;
    const std::vector<cover> *covers;
    const target_map *branches; // null when branches are not predicted
};

// The literal stream: the new bytes between covers, handed out where they lie.
struct literal_source {
    const cover_set *set;
    size_t next_cover;
    size_t pos;
};

byte_span literal_next(void *self) {
    auto *s = static_cast<literal_source *>(self);
    const std::vector<cover> &covers = *s->set->covers;
    size_t new_size = s->set->new_size;
    while (s->pos < new_size) {
        size_t begin = s->pos;
        size_t end = new_size;
        if (s->next_cover < covers.size()) {
            const cover &c = covers[s->next_cover++];
            end = c.new_pos;
            s->pos = c.new_pos + c.length;
        } else {
            s->pos = new_size;
        }
        if (end > begin) {
            return {s->set->new_data + begin, end - begin};
        }
    }
    return {s->set->new_data, 0};
}

void literal_rewind(void *self) {
    auto *s = static_cast<literal_source *>(self);
    s->next_cover = 0;
    s->pos = 0;
}

// The difference stream, made again piece by piece whenever a codec asks for it.
struct difference_source {
    const cover_set *set;
    size_t cover_index;
    size_t offset;  // within the current cover
    uint64_t zeros; // pending run
    int done;
    std::vector<uint8_t> piece;
};

void flush_zeros(difference_source *s) {
    if (s->zeros > 0) {
        s->piece.push_back(ZERO_RUN);
        put_varint(&s->piece, s->zeros - 1);
        s->zeros = 0;
    }
}

void put_difference(difference_source *s, uint8_t d) {
    if (d == 0) {
        ++s->zeros;
        return;
    }
    flush_zeros(s);
    s->piece.push_back(d);
}

// The differences of one cover from `offset` on, until the piece is full.
void plain_differences(difference_source *s, const cover &c) {
    const uint8_t *n = s->set->new_data + c.new_pos;
    const uint8_t *o = s->set->old_data + c.old_pos;
    while (s->offset < c.length && s->piece.size() < PIECE) {
        size_t equal = common_prefix(n + s->offset, o + s->offset, c.length - s->offset);
        s->zeros += equal;
        s->offset += equal;
        if (s->offset < c.length) {
            put_difference(s, static_cast<uint8_t>(n[s->offset] - o[s->offset]));
            ++s->offset;
        }
    }
}

void predicted_differences(difference_source *s, const cover &c) {
    const cover_set &set = *s->set;
    long long align = alignment_of(c);
    while (s->offset < c.length && s->piece.size() < PIECE) {
        size_t old_pos = c.old_pos + s->offset;
        size_t new_pos = c.new_pos + s->offset;
        if (s->offset + BRANCH_FIELD_SIZE <= c.length &&
            branch_field_at(set.old_data, set.old_size, old_pos)) {
            uint32_t actual;
            std::memcpy(&actual, set.new_data + new_pos, 4);
            uint32_t residue = actual - predict_field(*set.branches, set.old_data, old_pos, align);
            for (size_t k = 0; k < BRANCH_FIELD_SIZE; ++k) {
                put_difference(s, static_cast<uint8_t>(residue >> (8 * k)));
            }
            s->offset += BRANCH_FIELD_SIZE;
            continue;
        }
        put_difference(s, static_cast<uint8_t>(set.new_data[new_pos] - set.old_data[old_pos]));
        ++s->offset;
    }
}

byte_span difference_next(void *self) {
    auto *s = static_cast<difference_source *>(self);
    const std::vector<cover> &covers = *s->set->covers;
    s->piece.clear();
    while (s->piece.size() < PIECE && s->cover_index < covers.size()) {
        const cover &c = covers[s->cover_index];
        if (s->set->branches != nullptr) {
            predicted_differences(s, c);
        } else {
            plain_differences(s, c);
        }
        if (s->offset == c.length) {
            ++s->cover_index;
            s->offset = 0;
        }
    }
    if (s->cover_index == covers.size() && !s->done) {
        flush_zeros(s);
        s->done = 1;
    }
    return {s->piece.data(), s->piece.size()};
}

void difference_rewind(void *self) {
    auto *s = static_cast<difference_source *>(self);
    s->cover_index = 0;
    s->offset = 0;
    s->zeros = 0;
    s->done = 0;
}

void add_context(const uint8_t *old_data, size_t old_size, size_t begin, size_t end,
                 long long align, std::vector<uint8_t> *context) {
    long long lo = static_cast<long long>(begin) + align - static_cast<long long>(CONTEXT_MARGIN);
    long long hi = static_cast<long long>(end) + align + static_cast<long long>(CONTEXT_MARGIN);
    lo = std::max(lo, 0LL);
    hi = std::min(hi, static_cast<long long>(old_size));
    if (hi <= lo) {
        return;
    }
    size_t n = std::min(static_cast<size_t>(hi - lo), CONTEXT_MAX - context->size());
    context->insert(context->end(), old_data + lo, old_data + lo + n);
}

void build_literal_context(const uint8_t *old_data, size_t old_size, size_t new_size,
                           const std::vector<cover> &covers, std::vector<uint8_t> *context) {
    context->clear();
    size_t run_begin = 0;
    for (size_t i = 0; i <= covers.size(); ++i) {
        size_t run_end = i < covers.size() ? covers[i].new_pos : new_size;
        if (run_end > run_begin) {
            if (i > 0) {
                add_context(old_data, old_size, run_begin, run_end, alignment_of(covers[i - 1]),
                            context);
            }
            if (i < covers.size() &&
                (i == 0 || alignment_of(covers[i]) != alignment_of(covers[i - 1]))) {
                add_context(old_data, old_size, run_begin, run_end, alignment_of(covers[i]),
                            context);
            }
        }
        if (i < covers.size()) {
            run_begin = covers[i].new_pos + covers[i].length;
        }
    }
}

struct difference_measure {
    uint64_t differing; // difference bytes other than zero
    uint64_t length;    // bytes of the stream
};

// What a difference stream would hold, to choose whether predicting branches pays.
difference_measure measure_differences(const cover_set &set) {
    difference_source diff{&set, 0, 0, 0, 0, {}};
    difference_rewind(&diff);
    difference_measure m{0, 0};
    for (byte_span p = difference_next(&diff); p.size > 0; p = difference_next(&diff)) {
        m.length += p.size;
        for (size_t i = 0; i < p.size; ++i) {
            if (p.data[i] == ZERO_RUN) {
                // Skip the run length that follows.
                while (p.data[++i] & 0x80) {
                }
            } else {
                ++m.differing;
            }
        }
    }
    return m;
}

uint64_t stream_length(const stream_source &src) {
    uint64_t n = 0;
    src.rewind(src.self);
    for (byte_span p = src.next(src.self); p.size > 0; p = src.next(src.self)) {
        n += p.size;
    }
    return n;
}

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
    const uint8_t *old_data;
    size_t old_size;
    uint8_t *out;
    size_t new_size;
    stream_reader streams[STREAM_COUNT];
    uint64_t zeros; // pending run of the difference stream
    std::vector<cover> covers;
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

// The raw differences of one cover into `out`.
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

void add_predicted(const cover_decoder &d, const target_map &map, const cover &c) {
    uint8_t *out = d.out + c.new_pos;
    long long align = alignment_of(c);
    size_t k = 0;
    while (k < c.length) {
        size_t old_pos = c.old_pos + k;
        if (k + BRANCH_FIELD_SIZE <= c.length && branch_field_at(d.old_data, d.old_size, old_pos)) {
            uint32_t residue;
            std::memcpy(&residue, out + k, 4);
            uint32_t value = residue + predict_field(map, d.old_data, old_pos, align);
            std::memcpy(out + k, &value, 4);
            k += BRANCH_FIELD_SIZE;
            continue;
        }
        out[k] = static_cast<uint8_t>(out[k] + d.old_data[old_pos]);
        ++k;
    }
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
    build_literal_context(d->old_data, d->old_size, d->new_size, d->covers, &context);
    stream_reader *lit = &d->streams[STREAM_LITERALS];
    if (!reader_open(lit, literals.codec, literal_bytes, literals.packed_size, literals.raw_size,
                     {context.data(), context.size()})) {
        return 0;
    }
    size_t pos = 0;
    for (const cover &c : d->covers) {
        if (!reader_read(lit, d->out + pos, c.new_pos - pos) ||
            !read_differences(d, d->out + c.new_pos, c.length)) {
            return 0;
        }
        if (flags & FLAG_BRANCHES) {
            add_predicted(*d, map, c);
        } else {
            add_old(d->out + c.new_pos, d->old_data + c.old_pos, c.length);
        }
        pos = c.new_pos + c.length;
    }
    if (d->zeros != 0 || !reader_read(lit, d->out + pos, d->new_size - pos)) {
        return 0;
    }
    for (stream_reader &r : d->streams) {
        if (!reader_at_end(&r)) {
            return 0;
        }
    }
    return 1;
}

int pack_fields(const std::vector<cover> &covers, packed_stream *packed, uint64_t *raw) {
    std::vector<uint8_t> fields[STREAM_OLD_MOVES + 1];
    size_t prev_end = 0;
    size_t prev_old_end = 0;
    for (const cover &c : covers) {
        put_varint(&fields[STREAM_LITERAL_LENGTHS], c.new_pos - prev_end);
        put_varint(&fields[STREAM_COVER_LENGTHS], c.length);
        put_varint(&fields[STREAM_OLD_MOVES], zigzag(static_cast<long long>(c.old_pos) -
                                                     static_cast<long long>(prev_old_end)));
        prev_end = c.new_pos + c.length;
        prev_old_end = c.old_pos + c.length;
    }
    for (int role = STREAM_LITERAL_LENGTHS; role <= STREAM_OLD_MOVES; ++role) {
        raw[role] = fields[role].size();
        if (!pack_bytes(fields[role].data(), fields[role].size(), &packed[role])) {
            return 0;
        }
    }
    return 1;
}

// An empty stream is only its raw size; a stored one needs no packed size.
void put_head(std::vector<uint8_t> *payload, uint64_t raw, const packed_stream &packed) {
    put_varint(payload, raw);
    if (raw == 0) {
        return;
    }
    payload->push_back(packed.codec);
    if (packed.codec != CODEC_STORED) {
        put_varint(payload, packed.bytes.size());
    }
}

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

} // namespace

int encode_covers(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                  size_t new_size, const std::vector<cover> &covers,
                  std::vector<uint8_t> *payload) {
    packed_stream packed[STREAM_COUNT];
    uint64_t raw[STREAM_COUNT];
    if (!pack_fields(covers, packed, raw)) {
        return 0;
    }
    target_map map;
    build_target_map(covers, &map);
    cover_set plain{old_data, old_size, new_data, new_size, &covers, nullptr};
    cover_set predicted = plain;
    predicted.branches = &map;
    difference_measure with_branches = measure_differences(predicted);
    difference_measure without = measure_differences(plain);
    uint64_t flags = with_branches.differing < without.differing ? FLAG_BRANCHES : 0;
    const cover_set &set = (flags & FLAG_BRANCHES) ? predicted : plain;
    difference_source diff{&set, 0, 0, 0, 0, {}};
    diff.piece.reserve(PIECE + 2 * VARINT_MAX + BRANCH_FIELD_SIZE);
    stream_source diff_src{&diff,
                           difference_next,
                           difference_rewind,
                           (flags & FLAG_BRANCHES) ? with_branches.length : without.length,
                           {new_data, 0}};
    raw[STREAM_DIFFERENCES] = diff_src.size;
    if (!pack_stream(diff_src, &packed[STREAM_DIFFERENCES])) {
        return 0;
    }
    literal_source lit{&set, 0, 0};
    std::vector<uint8_t> context;
    build_literal_context(old_data, old_size, new_size, covers, &context);
    stream_source lit_src{&lit, literal_next, literal_rewind, 0, {context.data(), context.size()}};
    lit_src.size = stream_length(lit_src);
    raw[STREAM_LITERALS] = lit_src.size;
    if (!pack_stream(lit_src, &packed[STREAM_LITERALS])) {
        return 0;
    }
    payload->clear();
    put_varint(payload, flags);
    put_varint(payload, covers.size());
    for (int role = 0; role < STREAM_COUNT; ++role) {
        put_head(payload, raw[role], packed[role]);
    }
    for (const packed_stream &p : packed) {
        payload->insert(payload->end(), p.bytes.begin(), p.bytes.end());
    }
    return 1;
}

namespace {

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

int decode_covers(const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                  size_t payload_size, uint8_t *out, size_t new_size) {
    covers_layout layout;
    if (!read_layout(payload, payload_size, &layout) || layout.count > new_size / COVER_MIN) {
        return 0;
    }
    for (int role = 0; role < STREAM_COUNT; ++role) {
        if (layout.heads[role].raw_size > raw_size_limit(role, new_size, layout.count)) {
            return 0;
        }
    }
    cover_decoder d{old_data, old_size, out, new_size, {}, 0, {}};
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
