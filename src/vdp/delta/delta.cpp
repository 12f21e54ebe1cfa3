#include "vdp/delta/delta.h"

#include "vdp/delta/brotli_whole.h"
#include "vdp/delta/cover_format.h"
#include "vdp/delta/cover_search.h"
#include "vdp/delta/parallel.h"
#include "vdp/delta/stream_codec.h"
#include "vdp/delta/stream_prefetch.h"
#include "vdp/delta/walked_pages.h"
#include "vdp/delta/zstd_prefix.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Payloads of methods 1 to 3 check what they rebuild: zstd frames carry zstd's own checksum of
// the content, covers and LZMA2 payloads end with its XXH32. The encoder makes the bare forms
// of 1 and 2, whose content the entry's hash checks.
constexpr size_t CHECK_SIZE = 4;
// Below this much old and new content together, starting threads costs more than they save:
// the zstd probe, which then runs beside the main payload without its limit, alone takes
// longer than the whole call on one thread where most of the content is unchanged.
constexpr size_t THREADS_SPAN_MIN = static_cast<size_t>(8) << 20;
// The smallest payload so far. Storing the new content as it is always works, so it is the
// starting point, but it is copied only if nothing beats it.
struct candidate {
    uint8_t method;
    size_t size;
    std::vector<uint8_t> payload;
};

int encode_lzma2(const uint8_t *new_data, size_t new_size, int threads,
                 std::vector<uint8_t> *payload) {
    packed_stream packed;
    if (!pack_bytes(new_data, new_size, threads, &packed)) {
        return 0;
    }
    if (packed.codec != CODEC_LZMA2) {
        payload->clear();
        return 1;
    }
    payload->swap(packed.bytes);
    return 1;
}

// Decoded bytes are handed on in pieces of this size.
constexpr size_t DECODE_PIECE = 64 << 10;

int decode_lzma2(const uint8_t *payload, size_t payload_size, size_t new_size, const delta_io &io) {
    stream_reader r;
    std::vector<uint8_t> piece(std::min(new_size, DECODE_PIECE));
    int ok = reader_open(&r, CODEC_LZMA2, payload, payload_size, new_size, {payload, 0});
    if (ok) {
        reader_prefetch(&r);
    }
    for (size_t left = new_size; ok && left > 0;) {
        size_t n = std::min(left, piece.size());
        ok = reader_read(&r, piece.data(), n) && io.put_new(io.self, piece.data(), n);
        left -= n;
    }
    ok = ok && reader_at_end(&r);
    reader_close(&r);
    return ok;
}

int encode_covers_method(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                         size_t new_size, int threads, std::vector<uint8_t> *payload) {
    match_profile profile = profile_for(new_data, new_size);
    let_go_of_walked_pages();
    std::vector<cover> covers;
    {
        match_index index;
        if (!match_index_build(old_data, old_size, new_data, new_size, profile.min_match,
                               profile.binary, threads, &index)) {
            return 0;
        }
        let_go_of_walked_pages();
        find_covers(index, profile, new_data, new_size, threads, &covers);
    }
    stretch_covers(old_data, old_size, new_data, new_size, profile, &covers);
    let_go_of_walked_pages();
    return encode_covers(old_data, old_size, new_data, new_size, covers, profile.binary, threads,
                         payload);
}

void append_check(const uint8_t *data, size_t size, std::vector<uint8_t> *payload) {
    uint32_t check = XXH32(data, size, 0);
    for (size_t k = 0; k < CHECK_SIZE; ++k) {
        payload->push_back(static_cast<uint8_t>(check >> (8 * k)));
    }
}

uint32_t stored_check(const uint8_t *check) {
    uint32_t expected = 0;
    for (size_t k = 0; k < CHECK_SIZE; ++k) {
        expected |= static_cast<uint32_t>(check[k]) << (8 * k);
    }
    return expected;
}

// Hands the new bytes on, taking their XXH32 when `state` is set, and refuses more than the
// new size.
struct checked_io {
    const delta_io *inner;
    XXH32_state_t *state;
    uint64_t written;
    uint64_t size;
};

int checked_read(void *self, uint64_t pos, uint8_t *dst, size_t n) {
    const delta_io &inner = *static_cast<checked_io *>(self)->inner;
    return inner.read_old(inner.self, pos, dst, n);
}

int checked_put(void *self, const uint8_t *data, size_t n) {
    auto *c = static_cast<checked_io *>(self);
    if (n > c->size - c->written) {
        return 0;
    }
    c->written += n;
    if (c->state != nullptr) {
        XXH32_update(c->state, data, n);
    }
    return c->inner->put_new(c->inner->self, data, n);
}

// Covers or LZMA2: a body of exactly the new size, which in methods 2 and 3 is followed by
// the XXH32 of the new content.
int decode_body(uint8_t method, size_t old_size, const uint8_t *payload, size_t payload_size,
                size_t new_size, const delta_io &io) {
    bool with_check = method_checks_content(method);
    size_t body_size = payload_size;
    XXH32_state_t *state = nullptr;
    if (with_check) {
        if (payload_size < CHECK_SIZE || (state = XXH32_createState()) == nullptr) {
            return 0;
        }
        XXH32_reset(state, 0);
        body_size -= CHECK_SIZE;
    }
    checked_io checked{&io, state, 0, new_size};
    delta_io through{&checked, checked_read, checked_put};
    int ok = method == METHOD_COVERS || method == METHOD_COVERS_BARE
                 ? decode_covers(old_size, payload, body_size, new_size, through)
                 : decode_lzma2(payload, body_size, new_size, through);
    ok = ok && checked.written == new_size &&
         (!with_check || XXH32_digest(state) == stored_check(payload + body_size));
    XXH32_freeState(state);
    return ok;
}

// The old and new content in memory.
struct memory_io {
    const uint8_t *old_data;
    size_t old_size;
    uint8_t *out;
    size_t new_size;
    size_t written;
};

int memory_read(void *self, uint64_t pos, uint8_t *dst, size_t n) {
    auto *m = static_cast<memory_io *>(self);
    if (pos > m->old_size || n > m->old_size - pos) {
        return 0;
    }
    if (n > 0) {
        std::memcpy(dst, m->old_data + pos, n);
    }
    return 1;
}

int memory_put(void *self, const uint8_t *data, size_t n) {
    auto *m = static_cast<memory_io *>(self);
    if (n > m->new_size - m->written) {
        return 0;
    }
    if (n > 0) {
        std::memcpy(m->out + m->written, data, n);
    }
    m->written += n;
    return 1;
}

void keep_smaller(candidate *best, uint8_t method, std::vector<uint8_t> *payload) {
    if (!payload->empty() && payload->size() < best->size) {
        best->method = method;
        best->size = payload->size();
        best->payload.swap(*payload);
    }
}

// The payload of the suffix search, or for an added file of LZMA2 with its check.
int encode_main_payload(const uint8_t *old_data, size_t old_size, const uint8_t *new_data,
                        size_t new_size, int threads, std::vector<uint8_t> *payload) {
    if (old_size > 0) {
        return encode_covers_method(old_data, old_size, new_data, new_size, threads, payload);
    }
    int ok = encode_lzma2(new_data, new_size, threads, payload);
    if (ok && !payload->empty()) {
        append_check(new_data, new_size, payload);
    }
    return ok;
}

// Its streams packed, the coders kept for them would only add to the memory of the trials
// after it.
int encode_main(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
                int threads, std::vector<uint8_t> *payload) {
    int ok = encode_main_payload(old_data, old_size, new_data, new_size, threads, payload);
    release_stream_coders();
    return ok;
}

// Brotli on its own is tried on small contents only while the best payload keeps more than
// this share of the new size: below it the old content does work that brotli alone cannot.
constexpr size_t BROTLI_SHARE_DIVISOR = 3;

bool worth_brotli(size_t new_size, size_t best_size) {
    return new_size <= BROTLI_TRIAL_MAX && best_size > new_size / BROTLI_SHARE_DIVISOR;
}

bool brotli_alone(size_t old_size, const uint8_t *new_data, size_t new_size) {
    return old_size == 0 && new_size <= BROTLI_TEXT_MAX && !profile_for(new_data, new_size).binary;
}

int try_brotli(const uint8_t *new_data, size_t new_size, candidate *best,
               std::vector<uint8_t> *trial) {
    if (!brotli_encode_whole(new_data, new_size, trial)) {
        return 0;
    }
    keep_smaller(best, METHOD_BROTLI, trial);
    return 1;
}

// LZMA2 with its check, or the content as it is when LZMA2 does not make it smaller.
int lzma2_or_stored(const uint8_t *new_data, size_t new_size, uint8_t *method,
                    std::vector<uint8_t> *payload) {
    if (!encode_main(nullptr, 0, new_data, new_size, 1, payload)) {
        return 0;
    }
    *method = payload->empty() ? METHOD_STORED : METHOD_LZMA2;
    if (payload->empty()) {
        payload->assign(new_data, new_data + new_size);
    }
    return 1;
}

// The main method and the zstd probe; with more than one thread they run side by side, the
// probe then without the limit that the main payload would have set it.
int encode_all(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
               int threads, candidate *best) {
    best->method = METHOD_STORED;
    best->size = new_size;
    if (new_size == 0) {
        return 1;
    }
    std::vector<uint8_t> trial;
    if (brotli_alone(old_size, new_data, new_size)) {
        return try_brotli(new_data, new_size, best, &trial);
    }
    uint8_t method = old_size > 0 ? METHOD_COVERS_BARE : METHOD_LZMA2;
    zstd_probe probe;
    if (threads < 2) {
        if (!encode_main(old_data, old_size, new_data, new_size, 1, &trial)) {
            return 0;
        }
        keep_smaller(best, method, &trial);
        if (!zstd_prefix_probe(old_data, old_size, new_data, new_size,
                               zstd_probe_limit(old_size, new_size, best->size), &probe)) {
            return 0;
        }
    } else {
        size_t limit = zstd_probe_limit(old_size, new_size, new_size);
        if (!run_jobs(2, 2, [&](size_t job) {
                return job == 0 ? encode_main(old_data, old_size, new_data, new_size, threads - 1,
                                              &trial)
                                : zstd_prefix_probe(old_data, old_size, new_data, new_size, limit,
                                                    &probe);
            })) {
            return 0;
        }
        keep_smaller(best, method, &trial);
    }
    if (!zstd_prefix_finish(old_data, old_size, new_data, new_size, best->size, &probe, &trial)) {
        return 0;
    }
    keep_smaller(best, METHOD_ZSTD_PREFIX_BARE, &trial);
    return !worth_brotli(new_size, best->size) || try_brotli(new_data, new_size, best, &trial);
}

} // namespace

int delta_encode(const uint8_t *old_data, size_t old_size, const uint8_t *new_data, size_t new_size,
                 int threads, std::vector<uint8_t> *payload, uint8_t *method) {
    candidate best;
    if (old_size + new_size < THREADS_SPAN_MIN) {
        threads = 1;
    }
    // Vectors report running out of memory by throwing; the contract says 0.
    try {
        if (!encode_all(old_data, old_size, new_data, new_size, threads, &best)) {
            return 0;
        }
        if (best.method == METHOD_STORED) {
            best.payload.assign(new_data, new_data + new_size);
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    *method = best.method;
    payload->swap(best.payload);
    return 1;
}

int method_checks_content(uint8_t method) {
    return method >= METHOD_ZSTD_PREFIX && method <= METHOD_LZMA2;
}

int delta_checked_form(size_t old_size, const uint8_t *new_data, size_t new_size, uint8_t *method,
                       std::vector<uint8_t> *payload) {
    try {
        switch (*method) {
        case METHOD_ZSTD_PREFIX_BARE:
            *method = METHOD_ZSTD_PREFIX;
            return zstd_prefix_checked(old_size, new_data, new_size, payload);
        case METHOD_COVERS_BARE:
            *method = METHOD_COVERS;
            append_check(new_data, new_size, payload);
            return 1;
        case METHOD_BROTLI:
            return lzma2_or_stored(new_data, new_size, method, payload);
        default:
            return 1;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int delta_can_rebuild(uint8_t method, size_t old_size, const uint8_t *payload, size_t payload_size,
                      size_t new_size) {
    uint64_t most = 0;
    switch (method) {
    case METHOD_STORED:
        return payload_size == new_size;
    case METHOD_ZSTD_PREFIX:
    case METHOD_ZSTD_PREFIX_BARE:
        return zstd_prefix_can_rebuild(method == METHOD_ZSTD_PREFIX_BARE, old_size, payload,
                                       payload_size, new_size);
    case METHOD_COVERS:
        return payload_size >= CHECK_SIZE &&
               covers_bound(old_size, payload, payload_size - CHECK_SIZE, &most) &&
               new_size <= most;
    case METHOD_COVERS_BARE:
        return covers_bound(old_size, payload, payload_size, &most) && new_size <= most;
    case METHOD_LZMA2:
        return payload_size >= CHECK_SIZE &&
               packed_bound(CODEC_LZMA2, payload, payload_size - CHECK_SIZE, &most) &&
               new_size <= most;
    case METHOD_BROTLI:
        return brotli_can_rebuild(payload, payload_size, new_size);
    default:
        return 0;
    }
}

int delta_decode_stream(uint8_t method, size_t old_size, const uint8_t *payload,
                        size_t payload_size, size_t new_size, const delta_io &io) {
    if (!delta_can_rebuild(method, old_size, payload, payload_size, new_size)) {
        return 0;
    }
    switch (method) {
    case METHOD_STORED:
        return new_size == 0 || io.put_new(io.self, payload, new_size);
    case METHOD_ZSTD_PREFIX:
    case METHOD_ZSTD_PREFIX_BARE:
        return zstd_prefix_decode_stream(method == METHOD_ZSTD_PREFIX_BARE, old_size, payload,
                                         payload_size, new_size, io);
    case METHOD_BROTLI:
        return brotli_decode_stream(payload, payload_size, new_size, io);
    default:
        return decode_body(method, old_size, payload, payload_size, new_size, io);
    }
}

int delta_decode(uint8_t method, const uint8_t *old_data, size_t old_size, const uint8_t *payload,
                 size_t payload_size, uint8_t *out, size_t new_size) {
    if (method == METHOD_ZSTD_PREFIX || method == METHOD_ZSTD_PREFIX_BARE) {
        return delta_can_rebuild(method, old_size, payload, payload_size, new_size) &&
               zstd_prefix_decode(method == METHOD_ZSTD_PREFIX_BARE, old_data, old_size, payload,
                                  payload_size, out, new_size);
    }
    memory_io m{old_data, old_size, out, new_size, 0};
    delta_io io{&m, memory_read, memory_put};
    return delta_decode_stream(method, old_size, payload, payload_size, new_size, io) &&
           m.written == new_size;
}
