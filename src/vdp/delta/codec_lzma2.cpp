// Codec 2: a raw LZMA2 stream with its end marker, at xz's strongest preset.
#include "vdp/delta/codec_row.h"
#include "vdp/delta/parallel.h"
#include "vdp/delta/plain_runs.h"

#include <lzma.h>

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t LZMA_PRESET = 9 | LZMA_PRESET_EXTREME;

lzma_stream *strm_of(stream_reader *r) {
    return static_cast<lzma_stream *>(r->state);
}

// The options of a run of the coder: the dictionary size both sides derive from the stream's
// size and its dictionary, and the bytes that come before.
int lzma_options_for(uint32_t preset, uint32_t dict_size, byte_span dictionary,
                     lzma_options_lzma *options) {
    if (lzma_lzma_preset(options, preset)) {
        return 0;
    }
    options->dict_size = dict_size;
    if (dictionary.size > 0) {
        options->preset_dict = dictionary.data;
        options->preset_dict_size = static_cast<uint32_t>(dictionary.size);
    }
    return 1;
}

// Setting an encoder up costs more than packing a small stream (0.3-0.4 ms for its match
// finder's tables): a thread's encoders of small dictionaries are one, set up again for each
// stream in the memory it already holds. A larger one is freed with its stream, so that its
// memory outlives no run.
constexpr uint32_t SHARED_DICT_MAX = 64 << 10;

struct shared_encoder {
    lzma_stream strm = LZMA_STREAM_INIT;
    ~shared_encoder() {
        lzma_end(&strm);
    }
};

thread_local shared_encoder shared;

lzma_stream *encoder_for(uint32_t dict_size, lzma_stream *own) {
    return dict_size <= SHARED_DICT_MAX ? &shared.strm : own;
}

// The whole stream in one run of the encoder.
int pack_whole(const stream_source &src, uint32_t dict_size, size_t limit,
               std::vector<uint8_t> *bytes) {
    pack_sink out{bytes, limit, sink_step(src.size)};
    lzma_options_lzma options;
    if (!lzma_options_for(LZMA_PRESET, dict_size, src.dictionary, &options)) {
        return 0;
    }
    options.pb = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream own = LZMA_STREAM_INIT;
    lzma_stream &strm = *encoder_for(dict_size, &own);
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) {
        lzma_end(&own);
        return 0;
    }
    src.rewind(src.self);
    size_t used = 0;
    int ok = 1;
    byte_span piece = src.next(src.self);
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (piece.size == 0) {
            action = LZMA_FINISH;
        }
        strm.next_in = piece.data;
        strm.avail_in = piece.size;
        lzma_ret ret = LZMA_OK;
        while (ok && (strm.avail_in > 0 || action == LZMA_FINISH)) {
            if (!sink_grow(&out, used)) {
                ok = 0;
                break;
            }
            strm.next_out = bytes->data() + used;
            strm.avail_out = bytes->size() - used;
            ret = lzma_code(&strm, action);
            used = bytes->size() - strm.avail_out;
            if (ret == LZMA_STREAM_END) {
                break;
            }
            if (ret != LZMA_OK) {
                ok = 0;
            }
        }
        if (!ok || action == LZMA_FINISH) {
            break;
        }
        piece = src.next(src.self);
    }
    lzma_end(&own);
    bytes->resize(ok ? used : 0);
    return ok && used <= limit;
}

// LZMA2 chunk headers (the .xz format's description of LZMA2): 0 ends the stream; 1 and 2 start
// a stored chunk with its size - 1 in two bytes, 1 also resetting the dictionary; from 0x80 on
// an LZMA chunk, the low five bits and two bytes its unpacked size - 1, two bytes its packed
// size - 1; from 0xA0 on the coder's state starts afresh, and from 0xC0 on a byte of
// properties follows.
constexpr uint8_t CHUNK_END = 0x00;
constexpr uint8_t CHUNK_STORED_RESET = 0x01;
constexpr uint8_t CHUNK_STORED = 0x02;
constexpr uint8_t CHUNK_LZMA = 0x80;
constexpr uint8_t CHUNK_STATE_RESET = 0xA0;
constexpr uint8_t CHUNK_WITH_PROPERTIES = 0xC0;
constexpr uint8_t CHUNK_SIZE_BITS = 0x1F;
constexpr size_t STORED_CHUNK_MAX = 64 << 10;
constexpr size_t LZMA_HEADER = 5;
constexpr size_t AFTER_PLAIN = 64 << 10;

size_t chunk_header_size(uint8_t control) {
    return control >= CHUNK_WITH_PROPERTIES ? LZMA_HEADER + 1
           : control >= CHUNK_LZMA          ? LZMA_HEADER
                                            : 3;
}

uint32_t be16_at(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

// The stream pieced together from runs, each either stored or packed by an encoder of its own
// that has the bytes before the run as its dictionary; a chunk after the first that carries
// the properties carries the same again, so it keeps only its reset of the state.
struct run_writer {
    std::vector<uint8_t> *bytes;
    size_t limit;
    int has_dictionary; // a first stored chunk must not reset the preset dictionary
    int properties_given = 0;
};

int put_stored(run_writer *w, const uint8_t *data, size_t n) {
    for (size_t done = 0; done < n;) {
        size_t k = std::min(STORED_CHUNK_MAX, n - done);
        int first = w->bytes->empty();
        w->bytes->push_back(first && !w->has_dictionary ? CHUNK_STORED_RESET : CHUNK_STORED);
        w->bytes->push_back(static_cast<uint8_t>((k - 1) >> 8));
        w->bytes->push_back(static_cast<uint8_t>(k - 1));
        w->bytes->insert(w->bytes->end(), data + done, data + done + k);
        done += k;
        if (w->bytes->size() > w->limit) {
            return 0;
        }
    }
    return 1;
}

// Appends the chunks of `made` without its end marker.
int put_chunks(run_writer *w, const std::vector<uint8_t> &made) {
    size_t pos = 0;
    while (pos < made.size() && made[pos] != CHUNK_END) {
        uint8_t control = made[pos];
        size_t header = chunk_header_size(control);
        size_t data =
            control >= CHUNK_LZMA ? be16_at(&made[pos + 3]) + 1 : be16_at(&made[pos + 1]) + 1;
        if (control >= CHUNK_WITH_PROPERTIES && w->properties_given) {
            w->bytes->push_back(
                static_cast<uint8_t>(CHUNK_STATE_RESET | (control & CHUNK_SIZE_BITS)));
            w->bytes->insert(w->bytes->end(), made.begin() + static_cast<long>(pos) + 1,
                             made.begin() + static_cast<long>(pos) + LZMA_HEADER);
        } else {
            w->bytes->insert(w->bytes->end(), made.begin() + static_cast<long>(pos),
                             made.begin() + static_cast<long>(pos + header));
        }
        w->properties_given |= control >= CHUNK_WITH_PROPERTIES;
        w->bytes->insert(w->bytes->end(), made.begin() + static_cast<long>(pos + header),
                         made.begin() + static_cast<long>(pos + header + data));
        pos += header + data;
    }
    return w->bytes->size() <= w->limit;
}

// A stretch of the stream packed on its own: stored as it is, or by an encoder that has the
// `before` bytes just before it as its dictionary.
struct lzma2_piece {
    size_t begin;
    size_t end;
    size_t before;
    int stored;
};

// A long run is cut into parts packed side by side, their number decided by the run's size
// alone, so the bytes are the same at any thread count. Each part after the first has bytes
// before it as its dictionary, but starts the coder's state afresh: the probabilities it
// learnt are lost, 450 to 900 bytes a part on the difference streams we measured. So the
// count grows only with the logarithm of the size: two parts from PART_BASE * 2 bytes on, one
// more at each doubling.
constexpr size_t PART_BASE = 512 << 10;
// Loading a dictionary into the match finder takes about half as long as packing as many
// bytes, so parts are cut to be about equal in their length and half their dictionary; none
// is cut shorter than half an equal share.
constexpr size_t LOAD_SHARE = 2;

size_t part_count(size_t size) {
    size_t count = 1;
    for (size_t n = size / PART_BASE; n >= 2; n /= 2) {
        ++count;
    }
    return count;
}

struct run_span {
    size_t begin;
    size_t end;
    size_t first_before; // the dictionary of its first part
    size_t available;    // the bytes of the stream's dictionary
    uint32_t window;
};

// A later part's dictionary: the bytes before it within half the window. Loading the far
// half would cost as much again for few matches (bun: 242 bytes, 1.3 s of 7.8 on one thread).
size_t before_at(const run_span &r, size_t pos) {
    return pos == r.begin ? r.first_before : std::min<size_t>(r.window / 2, r.available + pos);
}

// Where the first `count` - 1 parts end when each costs `cost`; the last one ends the run.
void cut_at_cost(const run_span &r, size_t count, size_t cost, std::vector<size_t> *ends) {
    ends->clear();
    size_t shortest = (r.end - r.begin) / (2 * count);
    size_t pos = r.begin;
    for (size_t k = 0; k + 1 < count && pos < r.end; ++k) {
        size_t load = before_at(r, pos) / LOAD_SHARE;
        pos = std::min(r.end, pos + std::max(shortest, cost > load ? cost - load : 0));
        ends->push_back(pos);
    }
}

// The cost of the run's last part after the cuts.
size_t last_cost(const run_span &r, const std::vector<size_t> &ends) {
    size_t pos = ends.empty() ? r.begin : ends.back();
    return pos == r.end ? 0 : r.end - pos + before_at(r, pos) / LOAD_SHARE;
}

// Cuts the run into parts at the least cost a part for which the last costs no more.
void plan_run(const run_span &r, std::vector<lzma2_piece> *pieces) {
    size_t count = part_count(r.end - r.begin);
    std::vector<size_t> ends;
    size_t low = (r.end - r.begin) / count;
    size_t high = r.end - r.begin + r.first_before / LOAD_SHARE;
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        cut_at_cost(r, count, mid, &ends);
        if (last_cost(r, ends) <= mid) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    cut_at_cost(r, count, low, &ends);
    ends.push_back(r.end);
    size_t pos = r.begin;
    for (size_t e : ends) {
        if (e > pos) {
            pieces->push_back({pos, e, before_at(r, pos), 0});
            pos = e;
        }
    }
}

// The runs of the stream between its plain stretches, each cut into parts. The first part
// has the stream's dictionary; one past a plain stretch gets only the last AFTER_PLAIN bytes,
// as the bytes there are random ones that the coder would take long to index and find
// nothing in.
void plan_pieces(const stream_source &src, const std::vector<plain_run> &plain, uint32_t window,
                 std::vector<lzma2_piece> *pieces) {
    size_t available = src.dictionary.size;
    size_t pos = 0;
    for (size_t k = 0; k <= plain.size(); ++k) {
        size_t end = k < plain.size() ? plain[k].begin : src.size;
        if (end > pos) {
            size_t before =
                pos == 0 ? available : std::min<size_t>({AFTER_PLAIN, window, available + pos});
            plan_run({pos, end, before, available, window}, pieces);
        }
        if (k == plain.size()) {
            break;
        }
        pieces->push_back({plain[k].begin, plain[k].end, 0, 1});
        pos = plain[k].end;
    }
}

// The dictionary size of a part's own encoder: no match reaches further back than its
// dictionary, and a smaller one is quicker to set up.
uint32_t part_dict_size(const lzma2_piece &p, uint32_t window) {
    return std::min(window, lzma_dict_for(p.before + (p.end - p.begin)));
}

// The pieces packed side by side on up to `threads` threads and joined in order.
int pack_pieces(const stream_source &src, const std::vector<plain_run> &plain, size_t limit,
                int threads, std::vector<uint8_t> *bytes) {
    std::vector<uint8_t> all;
    all.reserve(src.dictionary.size + src.size);
    all.insert(all.end(), src.dictionary.data, src.dictionary.data + src.dictionary.size);
    src.rewind(src.self);
    for (byte_span piece = src.next(src.self); piece.size > 0; piece = src.next(src.self)) {
        all.insert(all.end(), piece.data, piece.data + piece.size);
    }
    const uint8_t *stream = all.data() + src.dictionary.size;
    uint32_t window = lzma_dict_for(src.size + src.dictionary.size);
    std::vector<lzma2_piece> pieces;
    plan_pieces(src, plain, window, &pieces);
    std::vector<std::vector<uint8_t>> made(pieces.size());
    if (!run_jobs(threads, pieces.size(), [&](size_t k) {
            const lzma2_piece &p = pieces[k];
            if (p.stored) {
                return 1;
            }
            span_stream part{{stream + p.begin, p.end - p.begin}, 0};
            stream_source run = span_source(&part, {stream + p.begin - p.before, p.before});
            return pack_whole(run, part_dict_size(p, window), limit, &made[k]);
        })) {
        return 0;
    }
    bytes->clear();
    run_writer w{bytes, limit, src.dictionary.size > 0};
    for (size_t k = 0; k < pieces.size(); ++k) {
        const lzma2_piece &p = pieces[k];
        if (!(p.stored ? put_stored(&w, stream + p.begin, p.end - p.begin)
                       : put_chunks(&w, made[k]))) {
            return 0;
        }
    }
    bytes->push_back(CHUNK_END);
    return bytes->size() <= limit;
}

} // namespace

void lzma2_release_shared() {
    lzma_end(&shared.strm);
    shared.strm = LZMA_STREAM_INIT;
}

int lzma2_pack_threads(const stream_source &src, size_t limit, int threads,
                       std::vector<uint8_t> *bytes) {
    std::vector<plain_run> plain;
    find_plain_runs(src, &plain);
    if (plain.empty() && part_count(src.size) == 1) {
        return pack_whole(src, lzma_dict_for(src.size + src.dictionary.size), limit, bytes);
    }
    return pack_pieces(src, plain, limit, threads, bytes);
}

namespace {

int lzma2_pack(const stream_source &src, size_t limit, std::vector<uint8_t> *bytes) {
    return lzma2_pack_threads(src, limit, 1, bytes);
}

int lzma2_open(stream_reader *r, byte_span dictionary) {
    auto *strm = new (std::nothrow) lzma_stream(LZMA_STREAM_INIT);
    r->state = strm;
    lzma_options_lzma options;
    if (strm == nullptr ||
        !lzma_options_for(0, lzma_dict_for(r->raw_left + dictionary.size), dictionary, &options)) {
        return 0;
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(strm, filters) != LZMA_OK) {
        return 0;
    }
    strm->next_in = r->in;
    strm->avail_in = r->in_size;
    return 1;
}

int lzma2_pull(stream_reader *r, uint8_t *dst, size_t n) {
    lzma_stream *strm = strm_of(r);
    strm->next_out = dst;
    strm->avail_out = n;
    while (strm->avail_out > 0) {
        size_t before_in = strm->avail_in;
        size_t before_out = strm->avail_out;
        lzma_ret ret = lzma_code(strm, LZMA_RUN);
        int stalled = strm->avail_in == before_in && strm->avail_out == before_out;
        if ((ret != LZMA_OK && ret != LZMA_STREAM_END) ||
            (ret == LZMA_STREAM_END && strm->avail_out > 0) || stalled) {
            return 0;
        }
        r->finished = ret == LZMA_STREAM_END;
    }
    return 1;
}

// Decodes on until the end marker; it must give no further byte.
int lzma2_at_end(stream_reader *r) {
    lzma_stream *strm = strm_of(r);
    uint8_t extra;
    strm->next_out = &extra;
    strm->avail_out = 1;
    while (!r->finished) {
        size_t before_in = strm->avail_in;
        lzma_ret ret = lzma_code(strm, LZMA_RUN);
        if (strm->avail_out == 0) {
            return 0;
        }
        if (ret != LZMA_STREAM_END && (ret != LZMA_OK || strm->avail_in == before_in)) {
            return 0;
        }
        r->finished = ret == LZMA_STREAM_END;
    }
    r->in_pos = r->in_size - strm->avail_in;
    return r->in_pos == r->in_size;
}

void lzma2_close(stream_reader *r) {
    lzma_stream *strm = strm_of(r);
    if (strm != nullptr) {
        lzma_end(strm);
        delete strm;
    }
}

// Walks the chunk headers, skipping their data; liblzma has no such walk of its own.
int lzma2_bound(const uint8_t *packed, size_t size, uint64_t *most) {
    *most = 0;
    size_t pos = 0;
    while (pos < size) {
        uint8_t control = packed[pos];
        if (control == CHUNK_END) {
            return 1;
        }
        size_t header = chunk_header_size(control);
        if ((control > CHUNK_STORED && control < CHUNK_LZMA) || size - pos < header) {
            return 0;
        }
        uint64_t unpacked = be16_at(packed + pos + 1) + 1;
        uint64_t data = unpacked;
        if (control >= CHUNK_LZMA) {
            unpacked += static_cast<uint64_t>(control & 0x1F) << 16;
            data = be16_at(packed + pos + 3) + 1;
        }
        if (data > size - pos - header) {
            return 0;
        }
        *most += unpacked;
        pos += header + data;
    }
    return 0;
}

} // namespace

const stream_codec_row LZMA2_ROW = {CODEC_LZMA2,  lzma2_pack,  lzma2_open, lzma2_pull,
                                    lzma2_at_end, lzma2_close, lzma2_bound};
