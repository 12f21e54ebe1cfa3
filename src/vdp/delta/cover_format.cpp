#include "vdp/delta/cover_format.h"

#include "vdp/delta/byte_compare.h"

#include "vdp/delta/branch_predict.h"
#include "vdp/delta/cover_layout.h"
#include "vdp/delta/parallel.h"
#include "vdp/delta/stream_codec.h"
#include "vdp/delta/walked_pages.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t PIECE = 1 << 16;

void put_varint(std::vector<uint8_t> *out, uint64_t v) {
    while (v >= 0x80) {
        out->push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out->push_back(static_cast<uint8_t>(v));
}

struct cover_set {
    const uint8_t *old_data;
    size_t old_size;
    const uint8_t *new_data;
    size_t new_size;
    const std::vector<cover> *covers;
    const target_map *branches; // null when branches are not predicted
    old_window old_all;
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
            if (begin / WALK_STEP != s->pos / WALK_STEP) {
                let_go_of_walked_pages();
            }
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

// The difference tokens of a range of covers, made a piece at a time. The zeros before its
// first difference other than zero are only counted (`leading`), and so are those after its
// last (`zeros`): ranges made side by side then join into the stream one range would give.
struct difference_source {
    const cover_set *set;
    size_t offset = 0; // within the current cover
    size_t field = 0;  // offset of the next branch field found in it
    uint64_t zeros = 0;
    uint64_t leading = 0;
    int started = 0; // a difference other than zero was put
    std::vector<uint8_t> piece;
};

void put_zeros(std::vector<uint8_t> *out, uint64_t zeros) {
    if (zeros > 0) {
        out->push_back(ZERO_RUN);
        put_varint(out, zeros - 1);
    }
}

void put_difference(difference_source *s, uint8_t d) {
    if (d == 0) {
        ++s->zeros;
        return;
    }
    if (s->started) {
        put_zeros(&s->piece, s->zeros);
    } else {
        s->leading = s->zeros;
        s->started = 1;
    }
    s->zeros = 0;
    s->piece.push_back(d);
}

// The differences of one cover from `offset` up to `end`, until the piece is full: equal
// bytes are only counted, a word at a time.
void plain_run(difference_source *s, const cover &c, size_t end) {
    const uint8_t *n = s->set->new_data + c.new_pos;
    const uint8_t *o = s->set->old_data + c.old_pos;
    while (s->offset < end && s->piece.size() < PIECE) {
        size_t equal = common_prefix(n + s->offset, o + s->offset, end - s->offset);
        s->zeros += equal;
        s->offset += equal;
        if (s->offset < end) {
            put_difference(s, static_cast<uint8_t>(n[s->offset] - o[s->offset]));
            ++s->offset;
        }
    }
}

void predicted_differences(difference_source *s, const cover &c, size_t end) {
    const cover_set &set = *s->set;
    long long align = alignment_of(c);
    size_t last_field = c.length >= BRANCH_FIELD_SIZE ? c.length - BRANCH_FIELD_SIZE + 1 : 0;
    while (s->offset < end && s->piece.size() < PIECE) {
        if (s->offset >= s->field) {
            s->field = s->offset < last_field
                           ? next_branch_field(set.old_all, c.old_pos + s->offset,
                                               c.old_pos + last_field) -
                                 c.old_pos
                           : c.length;
        }
        if (s->offset == s->field && s->offset < last_field) {
            size_t old_pos = c.old_pos + s->offset;
            uint32_t actual;
            std::memcpy(&actual, set.new_data + c.new_pos + s->offset, 4);
            uint32_t residue = actual - predict_field(*set.branches, set.old_all, old_pos, align);
            for (size_t k = 0; k < BRANCH_FIELD_SIZE; ++k) {
                put_difference(s, static_cast<uint8_t>(residue >> (8 * k)));
            }
            s->offset += BRANCH_FIELD_SIZE;
            continue;
        }
        plain_run(s, c, std::min(s->field, end));
    }
}

struct difference_part {
    std::vector<uint8_t> body;
    uint64_t leading;
    uint64_t trailing;
    int started;
};

void make_part(const cover_set &set, size_t first, size_t last, difference_part *part) {
    difference_source s{&set, 0, 0, 0, 0, 0, {}};
    s.piece.reserve(PIECE + 2 * VARINT_MAX + BRANCH_FIELD_SIZE);
    size_t walked = 0;
    for (size_t k = first; k < last; ++k) {
        const cover &c = (*set.covers)[k];
        s.offset = 0;
        s.field = 0;
        while (s.offset < c.length) {
            size_t from = s.offset;
            size_t end = std::min(c.length, from + WALK_STEP);
            if (set.branches != nullptr) {
                predicted_differences(&s, c, end);
            } else {
                plain_run(&s, c, end);
            }
            part->body.insert(part->body.end(), s.piece.begin(), s.piece.end());
            s.piece.clear();
            walked += s.offset - from;
            if (walked >= WALK_STEP) {
                let_go_of_walked_pages();
                walked = 0;
            }
        }
    }
    part->leading = s.leading;
    part->trailing = s.zeros;
    part->started = s.started;
}

// The ranges of covers that threads make side by side: about equal in cover bytes.
std::vector<size_t> part_bounds(const std::vector<cover> &covers, size_t parts) {
    uint64_t total = 0;
    for (const cover &c : covers) {
        total += c.length;
    }
    std::vector<size_t> bounds{0};
    uint64_t done = 0;
    for (size_t k = 0; k < covers.size(); ++k) {
        done += covers[k].length;
        if (done * parts >= total * bounds.size() && bounds.size() < parts) {
            bounds.push_back(k + 1);
        }
    }
    bounds.push_back(covers.size());
    return bounds;
}

void build_literal_context(const uint8_t *old_data, size_t old_size, size_t new_size,
                           const std::vector<cover> &covers, std::vector<uint8_t> *context) {
    std::vector<old_stretch> stretches;
    literal_context_plan(old_size, new_size, covers, &stretches);
    context->clear();
    for (const old_stretch &s : stretches) {
        context->insert(context->end(), old_data + s.begin, old_data + s.end);
    }
}

// The difference stream of the covers, made whole once for the choice and the codecs, from
// parts joined where their zeros meet.
void join_parts(const std::vector<difference_part> &parts, std::vector<uint8_t> *stream) {
    stream->clear();
    uint64_t zeros = 0;
    for (const difference_part &p : parts) {
        zeros += p.leading;
        if (!p.started) {
            zeros += p.trailing;
            continue;
        }
        put_zeros(stream, zeros);
        stream->insert(stream->end(), p.body.begin(), p.body.end());
        zeros = p.trailing;
    }
    put_zeros(stream, zeros);
}

// How many difference bytes other than zero a stream holds, to choose whether predicting
// branches pays.
uint64_t differing_bytes(const std::vector<uint8_t> &stream) {
    uint64_t differing = 0;
    for (size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == ZERO_RUN) {
            // Skip the run length that follows.
            while (stream[++i] & 0x80) {
            }
        } else {
            ++differing;
        }
    }
    return differing;
}

uint64_t stream_length(const stream_source &src) {
    uint64_t n = 0;
    src.rewind(src.self);
    for (byte_span p = src.next(src.self); p.size > 0; p = src.next(src.self)) {
        n += p.size;
    }
    return n;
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
        if (!pack_bytes(fields[role].data(), fields[role].size(), 1, &packed[role])) {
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

} // namespace

int encode_covers(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                  size_t new_size, const std::vector<cover> &covers, int binary, int threads,
                  std::vector<uint8_t> *payload) {
    packed_stream packed[STREAM_COUNT];
    uint64_t raw[STREAM_COUNT];
    if (!pack_fields(covers, packed, raw)) {
        return 0;
    }
    target_map map;
    cover_set plain{
        old_data, old_size, new_data, new_size, &covers, nullptr, {old_data, 0, old_size}};
    cover_set predicted = plain;
    predicted.branches = &map;
    // With threads each stream is made in parts side by side.
    std::vector<size_t> bounds = part_bounds(covers, static_cast<size_t>(std::max(threads, 1)));
    auto make_stream = [&](const cover_set &set, std::vector<uint8_t> *stream) {
        std::vector<difference_part> parts(bounds.size() - 1);
        if (!run_jobs(threads, parts.size(), [&](size_t k) {
                make_part(set, bounds[k], bounds[k + 1], &parts[k]);
                return 1;
            })) {
            return 0;
        }
        join_parts(parts, stream);
        return 1;
    };
    std::vector<uint8_t> differences;
    if (!make_stream(plain, &differences)) {
        return 0;
    }
    // Text holds no branches to predict, and where the covers differ nowhere, predicting
    // cannot leave fewer differences.
    uint64_t flags = 0;
    uint64_t differing = differing_bytes(differences);
    if (binary && differing > 0) {
        build_target_map(covers, &map);
        std::vector<uint8_t> predicted_differences;
        if (!make_stream(predicted, &predicted_differences)) {
            return 0;
        }
        if (differing_bytes(predicted_differences) < differing) {
            flags = FLAG_BRANCHES;
            differences.swap(predicted_differences);
        }
    }
    let_go_of_walked_pages();
    const cover_set &set = (flags & FLAG_BRANCHES) ? predicted : plain;
    span_stream diff{{differences.data(), differences.size()}, 0};
    stream_source diff_src = span_source(&diff, {new_data, 0});
    raw[STREAM_DIFFERENCES] = diff_src.size;
    literal_source lit{&set, 0, 0};
    std::vector<uint8_t> context;
    build_literal_context(old_data, old_size, new_size, covers, &context);
    stream_source lit_src{&lit, literal_next, literal_rewind, 0, {context.data(), context.size()}};
    lit_src.size = stream_length(lit_src);
    raw[STREAM_LITERALS] = lit_src.size;
    // The two large streams, next to each other in the payload.
    static_assert(STREAM_LITERALS == STREAM_DIFFERENCES + 1);
    const stream_source sources[] = {diff_src, lit_src};
    if (!pack_streams(sources, &packed[STREAM_DIFFERENCES], 2, threads)) {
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
