#include "vdp/delta/suffix_index.h"

#include <divsufsort.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Below this size one chunk is cheap enough and searches faster.
constexpr size_t SINGLE_CHUNK_MAX = static_cast<size_t>(1) << 20;
constexpr size_t CHUNK_SIZE_MAX = INT32_MAX;
constexpr size_t BUCKET_COUNT = 65536;
// Bytes after the last packed entry, so an entry can always be read with one 4-byte load.
constexpr size_t STORAGE_PAD = 8;

int width_for(size_t entries) {
    int width = 1;
    while (width < 4 && entries > (static_cast<size_t>(1) << (8 * width))) {
        ++width;
    }
    return width;
}

size_t align4(size_t n) {
    return (n + 3) & ~static_cast<size_t>(3);
}

// Each chunk is sorted as 32-bit entries at its place in the storage and then packed down in
// place, which frees room for the next chunk's 32-bit entries. With a first chunk of 4/5 of
// the content the storage needs 3.2 bytes per old byte instead of 4.
size_t plan_chunks(size_t text_size, std::vector<suffix_chunk> *chunks) {
    size_t first = text_size <= SINGLE_CHUNK_MAX ? text_size : text_size - text_size / 5;
    first = std::min(first, CHUNK_SIZE_MAX);
    size_t storage_size = 4 * first;
    size_t begin = 0;
    size_t used = 0;
    while (begin < text_size) {
        size_t start = align4(used);
        size_t room = storage_size > start ? (storage_size - start) / 4 : 0;
        size_t size = std::min({text_size - begin, room, CHUNK_SIZE_MAX});
        if (size == 0) {
            size = std::min(text_size - begin, CHUNK_SIZE_MAX);
            storage_size = start + 4 * size;
        }
        int width = width_for(size);
        chunks->push_back({begin, size, start, width, 0});
        used = start + static_cast<size_t>(width) * size;
        begin += size;
    }
    return std::max(storage_size, used) + STORAGE_PAD;
}

void pack_in_place(uint8_t *entries, size_t count, int width) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t value;
        std::memcpy(&value, entries + 4 * i, 4);
        std::memcpy(entries + static_cast<size_t>(width) * i, &value, width);
    }
}

size_t entry_at(const suffix_index &index, const suffix_chunk &chunk, size_t slot) {
    uint32_t value;
    std::memcpy(&value, index.storage.get() + chunk.offset + chunk.width * slot, 4);
    if (chunk.width < 4) {
        value &= (static_cast<uint32_t>(1) << (8 * chunk.width)) - 1;
    }
    return chunk.begin + value;
}

void prefetch_entry(const suffix_index &index, const suffix_chunk &chunk, size_t slot) {
    __builtin_prefetch(index.storage.get() + chunk.offset + chunk.width * slot);
}

unsigned prefix_key(const uint8_t *p, size_t available) {
    return available >= 2 ? static_cast<unsigned>(p[0]) << 8 | p[1]
                          : static_cast<unsigned>(p[0]) << 8;
}

void fill_buckets(const uint8_t *text, const suffix_chunk &chunk, uint32_t *bucket) {
    std::fill(bucket, bucket + BUCKET_COUNT + 1, 0);
    const uint8_t *p = text + chunk.begin;
    for (size_t i = 0; i < chunk.size; ++i) {
        ++bucket[prefix_key(p + i, chunk.size - i) + 1];
    }
    for (size_t k = 1; k <= BUCKET_COUNT; ++k) {
        bucket[k] += bucket[k - 1];
    }
}

int sort_chunk(const uint8_t *text, const suffix_chunk &chunk, uint8_t *storage) {
    auto *entries = reinterpret_cast<saidx_t *>(storage + chunk.offset);
    if (divsufsort(text + chunk.begin, entries, static_cast<saidx_t>(chunk.size)) != 0) {
        return 0;
    }
    pack_in_place(storage + chunk.offset, chunk.size, chunk.width);
    return 1;
}

size_t common_prefix(const uint8_t *a, const uint8_t *b, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            return n + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}

struct probe {
    const uint8_t *key;
    size_t key_size;
    const uint8_t *chunk_end;
};

// Length of the common prefix of `key` and the suffix at `pos`, known to be at least `known`.
size_t match_length(const probe &q, const uint8_t *suffix, size_t known) {
    size_t limit = std::min(q.key_size, static_cast<size_t>(q.chunk_end - suffix));
    return known + common_prefix(suffix + known, q.key + known, limit - known);
}

int suffix_below_key(const probe &q, const uint8_t *suffix, size_t length) {
    if (length == q.key_size) {
        return 0;
    }
    if (suffix + length == q.chunk_end) {
        return 1;
    }
    return suffix[length] < q.key[length];
}

old_match search_chunk(const suffix_index &index, const suffix_chunk &chunk, const uint32_t *bucket,
                       const uint8_t *key, size_t key_size) {
    unsigned k = prefix_key(key, key_size);
    size_t lo = bucket[k];
    size_t hi = bucket[k + 1];
    if (lo == hi) {
        return {0, 0};
    }
    --hi;
    probe q{key, key_size, index.text + chunk.begin + chunk.size};
    size_t lo_pos = entry_at(index, chunk, lo);
    size_t hi_pos = entry_at(index, chunk, hi);
    size_t lo_len = match_length(q, index.text + lo_pos, 0);
    size_t hi_len = match_length(q, index.text + hi_pos, 0);
    while (hi - lo > 1 && lo_len < key_size && hi_len < key_size) {
        size_t mid = lo + (hi - lo) / 2;
        size_t mid_pos = entry_at(index, chunk, mid);
        // Both halves' next entries load while this suffix is compared: the search is bound
        // by cache misses, not by comparing.
        prefetch_entry(index, chunk, lo + (mid - lo) / 2);
        prefetch_entry(index, chunk, mid + (hi - mid) / 2);
        const uint8_t *suffix = index.text + mid_pos;
        size_t len = match_length(q, suffix, std::min(lo_len, hi_len));
        if (suffix_below_key(q, suffix, len)) {
            lo = mid;
            lo_pos = mid_pos;
            lo_len = len;
        } else {
            hi = mid;
            hi_pos = mid_pos;
            hi_len = len;
        }
    }
    return lo_len >= hi_len ? old_match{lo_pos, lo_len} : old_match{hi_pos, hi_len};
}

} // namespace

int suffix_index_build(const uint8_t *text, size_t text_size, suffix_index *index) {
    suffix_index_free(index);
    index->text = text;
    index->text_size = text_size;
    if (text_size == 0) {
        return 1;
    }
    size_t storage_size = plan_chunks(text_size, &index->chunks);
    index->storage.reset(new (std::nothrow) uint8_t[storage_size]);
    if (!index->storage) {
        suffix_index_free(index);
        return 0;
    }
    index->buckets.resize(index->chunks.size() * (BUCKET_COUNT + 1));
    for (size_t c = 0; c < index->chunks.size(); ++c) {
        suffix_chunk &chunk = index->chunks[c];
        chunk.bucket_base = c * (BUCKET_COUNT + 1);
        if (!sort_chunk(text, chunk, index->storage.get())) {
            suffix_index_free(index);
            return 0;
        }
        fill_buckets(text, chunk, index->buckets.data() + chunk.bucket_base);
    }
    return 1;
}

old_match suffix_index_longest(const suffix_index &index, const uint8_t *key, size_t key_size) {
    old_match best{0, 0};
    if (key_size < 2) {
        return best;
    }
    for (const suffix_chunk &chunk : index.chunks) {
        old_match m =
            search_chunk(index, chunk, index.buckets.data() + chunk.bucket_base, key, key_size);
        if (m.length > best.length) {
            best = m;
        }
    }
    return best;
}

void suffix_index_free(suffix_index *index) {
    index->storage.reset();
    index->chunks.clear();
    index->buckets.clear();
    index->buckets.shrink_to_fit();
    index->text = nullptr;
    index->text_size = 0;
}
