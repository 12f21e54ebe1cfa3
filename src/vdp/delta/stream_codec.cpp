#include "vdp/delta/stream_codec.h"

#include "vdp/delta/codec_row.h"
#include "vdp/delta/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr int WINDOW_LOG_MIN = 10;
constexpr int LZMA_DICT_LOG_MIN = 12;
// Windows and dictionaries stop growing here: the difference and control streams gain
// almost nothing from more, and the reader has to hold a window of this size.
constexpr int WINDOW_LOG_MAX = 23;
constexpr size_t OUT_STEP = 1 << 16;
// More than either codec adds to a stream it cannot pack.
constexpr size_t OUT_GROWTH_SHARE = 8;
constexpr size_t OUT_SLACK = 1024;

// The packing trials in the order they are tried; a later one is kept only when it is smaller
// than the best before it. Storing is where every stream starts: its size is the raw size,
// which a codec has to beat. A gated trial runs only when the one before it (a fast run of
// the same codec) came within GATE_SHARE of the best of the trials that are not gated: on the
// pairs we measured the strong level won only where the fast run had come within 1.095 of
// the best, and never on a stream above 256 KiB, where it is a middle level.
struct trial {
    const stream_codec_row *row;
    int gated;
};
const trial TRIALS[] = {{&LZMA2_ROW, 0}, {&ZSTD_FAST_ROW, 0}, {&ZSTD_ROW, 1}};
// No codec packs a stream this short into fewer bytes: the smallest zstd frame (magic number,
// header, block header, one byte) takes 10, the smallest compressed LZMA2 chunk 12. Such
// streams (the control fields of a small edit) are stored without a trial.
constexpr uint64_t STORED_ONLY_MAX = 10;
constexpr size_t TRIAL_COUNT = sizeof TRIALS / sizeof TRIALS[0];
constexpr double GATE_SHARE = 1.1;
// A large stream that no ungated trial packs below this share of its size is all but random
// bytes (the differences of a poorly matching pair): the strong zstd level gains less on it
// than LZMA2 did (on an 8.8 MB stream, 0.16 s for nothing).
constexpr double RANDOM_SHARE = 0.99;

// The gate for a stream whose best ungated trial made `best`.
size_t gate_of(size_t best) {
    return static_cast<size_t>(static_cast<double>(best) * GATE_SHARE);
}

// Whether gated trial k runs, given the sizes of the trials before it (0: not made) and the
// best of those that are not gated.
int gate_open(size_t k, const size_t *sizes, size_t best_ungated, uint64_t raw) {
    int random = raw > ZSTD_LARGE_STREAM &&
                 static_cast<double>(best_ungated) >= RANDOM_SHARE * static_cast<double>(raw);
    return !random && sizes[k - 1] != 0 && sizes[k - 1] < gate_of(best_ungated);
}

// The limit the sequential order gives trial k, from the best sizes before it.
size_t limit_of(size_t k, size_t best, size_t best_ungated) {
    return k + 1 < TRIAL_COUNT && TRIALS[k + 1].gated ? gate_of(best_ungated) : best;
}
const stream_codec_row *const ROWS[] = {&STORED_ROW, &ZSTD_ROW, &LZMA2_ROW};

const stream_codec_row *row_for(uint8_t codec) {
    for (const stream_codec_row *row : ROWS) {
        if (row->codec == codec) {
            return row;
        }
    }
    return nullptr;
}

byte_span whole_next(void *self) {
    auto *w = static_cast<span_stream *>(self);
    if (w->given) {
        return {w->all.data, 0};
    }
    w->given = 1;
    return w->all;
}

void whole_rewind(void *self) {
    static_cast<span_stream *>(self)->given = 0;
}

// Moves up to `n` decoded bytes into `dst`, straight from the codec.
int pull(stream_reader *r, uint8_t *dst, size_t n) {
    if (n == 0) {
        return 1;
    }
    if (r->failed || n > r->raw_left || !r->row->pull(r, dst, n)) {
        r->failed = 1;
        return 0;
    }
    r->raw_left -= n;
    return 1;
}

} // namespace

stream_source span_source(span_stream *stream, byte_span dictionary) {
    stream->given = 0;
    return {stream, whole_next, whole_rewind, stream->all.size, dictionary};
}

size_t sink_step(uint64_t raw_size) {
    return static_cast<size_t>(
        std::min<uint64_t>(OUT_STEP, raw_size + raw_size / OUT_GROWTH_SHARE + OUT_SLACK));
}

int sink_grow(pack_sink *s, size_t used) {
    if (used > s->limit) {
        return 0;
    }
    if (s->bytes->size() < used + s->step) {
        s->bytes->resize(used + s->step);
    }
    return 1;
}

int ceil_log2(uint64_t n) {
    int log = 0;
    while (log < 63 && (static_cast<uint64_t>(1) << log) < n) {
        ++log;
    }
    return log;
}

uint32_t lzma_dict_for(uint64_t raw_size) {
    int log = std::clamp(ceil_log2(raw_size), LZMA_DICT_LOG_MIN, WINDOW_LOG_MAX);
    return static_cast<uint32_t>(1) << log;
}

int zstd_window_log_for(uint64_t raw_size) {
    return std::clamp(ceil_log2(raw_size), WINDOW_LOG_MIN, WINDOW_LOG_MAX);
}

int pack_stream(const stream_source &source, packed_stream *out) {
    out->codec = CODEC_STORED;
    out->bytes.clear();
    size_t best = source.size;
    size_t best_ungated = source.size;
    size_t sizes[TRIAL_COUNT] = {};
    std::vector<uint8_t> made;
    for (size_t k = 0; k < TRIAL_COUNT && source.size > STORED_ONLY_MAX; ++k) {
        const trial &t = TRIALS[k];
        if (t.gated && !gate_open(k, sizes, best_ungated, source.size)) {
            continue;
        }
        // A trial that opens a gate must run far enough to show whether it does.
        if (!t.row->pack(source, limit_of(k, best, best_ungated), &made)) {
            continue;
        }
        sizes[k] = made.size();
        if (!t.gated) {
            best_ungated = std::min(best_ungated, made.size());
        }
        if (made.size() < best) {
            best = made.size();
            out->codec = t.row->codec;
            out->bytes.swap(made);
        }
    }
    if (out->codec == CODEC_STORED) {
        return STORED_ROW.pack(source, source.size, &out->bytes);
    }
    return 1;
}

namespace {

// Keeps the smallest of the finished trials, in trial order as pack_stream does.
int choose_trial(const stream_source &source, std::vector<uint8_t> *trials, const int *made,
                 packed_stream *out) {
    out->codec = CODEC_STORED;
    out->bytes.clear();
    size_t best = source.size;
    for (size_t k = 0; k < TRIAL_COUNT; ++k) {
        if (made[k] && trials[k].size() < best) {
            best = trials[k].size();
            out->codec = TRIALS[k].row->codec;
            out->bytes.swap(trials[k]);
        }
    }
    if (out->codec == CODEC_STORED) {
        return STORED_ROW.pack(source, source.size, &out->bytes);
    }
    return 1;
}

} // namespace

namespace {

// What the sequential order of pack_stream makes of a stream's trials that are not gated: a
// trial counts only within the limit that order gives it (`keep` drops the others). Gives the
// sizes, for the gates, and the best size.
size_t settle_ungated(size_t raw, std::vector<uint8_t> *trials, int *made, size_t *sizes,
                      size_t *best_ungated) {
    size_t best = raw;
    *best_ungated = raw;
    for (size_t k = 0; k < TRIAL_COUNT; ++k) {
        sizes[k] = 0;
        if (TRIALS[k].gated) {
            continue;
        }
        if (!made[k] || trials[k].size() > limit_of(k, best, *best_ungated)) {
            made[k] = 0;
            continue;
        }
        sizes[k] = trials[k].size();
        *best_ungated = std::min(*best_ungated, sizes[k]);
        best = std::min(best, sizes[k]);
    }
    return best;
}

// Every trial of every stream as a job of its own, the gated ones too: with threads to spare
// they run while the others do, and count only when their gate opens once those are done.
// Each trial counts as made only when it stays within the limit that the sequential order of
// pack_stream gives it, so the outcome is the same.
int pack_spans_parallel(const byte_span *data, const byte_span *dictionaries, size_t count,
                        int threads, packed_stream *outs) {
    size_t jobs = count * TRIAL_COUNT;
    std::vector<std::vector<uint8_t>> trials(jobs);
    std::vector<int> made(jobs, 0);
    auto run = [&](size_t job) {
        size_t i = job / TRIAL_COUNT;
        size_t k = job % TRIAL_COUNT;
        size_t raw = data[i].size;
        if (raw > STORED_ONLY_MAX) {
            span_stream w{data[i], 0};
            stream_source src = span_source(&w, dictionaries[i]);
            size_t limit = limit_of(k, raw, raw);
            made[job] = TRIALS[k].row == &LZMA2_ROW
                            ? lzma2_pack_threads(src, limit, threads, &trials[job])
                            : TRIALS[k].row->pack(src, limit, &trials[job]);
        }
        return 1;
    };
    if (!run_jobs(threads, jobs, run)) {
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        size_t sizes[TRIAL_COUNT];
        size_t best_ungated;
        std::vector<uint8_t> *own = &trials[i * TRIAL_COUNT];
        int *own_made = &made[i * TRIAL_COUNT];
        size_t best = settle_ungated(data[i].size, own, own_made, sizes, &best_ungated);
        for (size_t k = 0; k < TRIAL_COUNT; ++k) {
            if (TRIALS[k].gated &&
                (!gate_open(k, sizes, best_ungated, data[i].size) || own[k].size() > best)) {
                own_made[k] = 0;
            }
        }
        span_stream w{data[i], 0};
        stream_source src = span_source(&w, dictionaries[i]);
        if (!choose_trial(src, own, own_made, &outs[i])) {
            return 0;
        }
    }
    return 1;
}

} // namespace

int pack_streams(const stream_source *sources, packed_stream *outs, size_t count, int threads) {
    if (threads < 2) {
        for (size_t i = 0; i < count; ++i) {
            if (!pack_stream(sources[i], &outs[i])) {
                return 0;
            }
        }
        return 1;
    }
    std::vector<std::vector<uint8_t>> whole(count);
    std::vector<byte_span> data(count);
    std::vector<byte_span> dictionaries(count);
    for (size_t i = 0; i < count; ++i) {
        if (!STORED_ROW.pack(sources[i], sources[i].size, &whole[i])) {
            return 0;
        }
        data[i] = {whole[i].data(), whole[i].size()};
        dictionaries[i] = sources[i].dictionary;
    }
    return pack_spans_parallel(data.data(), dictionaries.data(), count, threads, outs);
}

int pack_bytes(const uint8_t *data, size_t size, int threads, packed_stream *out) {
    byte_span span{data, size};
    byte_span no_dictionary{data, 0};
    if (threads >= 2) {
        return pack_spans_parallel(&span, &no_dictionary, 1, threads, out);
    }
    span_stream w{span, 0};
    stream_source src{&w, whole_next, whole_rewind, size, no_dictionary};
    return pack_stream(src, out);
}

void release_stream_coders() {
    lzma2_release_shared();
    zstd_release_shared();
}

int reader_open(stream_reader *r, uint8_t codec, const uint8_t *packed, size_t packed_size,
                uint64_t raw_size, byte_span dictionary) {
    reader_close(r);
    r->row = row_for(codec);
    r->in = packed;
    r->in_size = packed_size;
    r->in_pos = 0;
    r->raw_left = raw_size;
    r->failed = 0;
    r->finished = 0;
    r->buffer_pos = 0;
    r->buffer_len = 0;
    return r->row != nullptr && r->row->open(r, dictionary);
}

int reader_read(stream_reader *r, uint8_t *dst, size_t n) {
    size_t buffered = std::min(n, r->buffer_len - r->buffer_pos);
    if (buffered > 0) {
        std::memcpy(dst, r->buffer + r->buffer_pos, buffered);
        r->buffer_pos += buffered;
    }
    return pull(r, dst + buffered, n - buffered);
}

byte_span reader_ahead(stream_reader *r) {
    if (r->buffer_pos == r->buffer_len) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(r->raw_left, sizeof r->buffer));
        if (n == 0 || !pull(r, r->buffer, n)) {
            return {r->buffer, 0};
        }
        r->buffer_pos = 0;
        r->buffer_len = n;
    }
    return {r->buffer + r->buffer_pos, r->buffer_len - r->buffer_pos};
}

void reader_take(stream_reader *r, size_t n) {
    r->buffer_pos += n;
}

int reader_byte(stream_reader *r, uint8_t *byte) {
    byte_span ahead = reader_ahead(r);
    if (ahead.size == 0) {
        return 0;
    }
    *byte = ahead.data[0];
    reader_take(r, 1);
    return 1;
}

int reader_varint(stream_reader *r, uint64_t *value) {
    *value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        uint8_t b;
        if (!reader_byte(r, &b)) {
            return 0;
        }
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

int reader_at_end(stream_reader *r) {
    if (r->row == nullptr || r->failed || r->raw_left != 0 || r->buffer_pos != r->buffer_len) {
        return 0;
    }
    return r->row->at_end(r);
}

int packed_bound(uint8_t codec, const uint8_t *packed, size_t size, uint64_t *most) {
    const stream_codec_row *row = row_for(codec);
    return row != nullptr && row->bound(packed, size, most);
}

void reader_close(stream_reader *r) {
    if (r->row != nullptr) {
        r->row->close(r);
    }
    r->row = nullptr;
    r->state = nullptr;
}
