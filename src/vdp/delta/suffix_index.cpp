#include "vdp/delta/suffix_index.h"

#include "vdp/delta/byte_compare.h"
#include "vdp/delta/parallel.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Below this size one chunk is cheap enough and searches faster.
constexpr size_t SINGLE_CHUNK_MAX = static_cast<size_t>(1) << 20;
// A chunk holds CHUNK_SPAN suffixes or an eighth of them, whichever is more, and no more
// than 2^24 (three bytes an entry): a few chunks keep threads busy, and a search of every
// chunk still costs little more than one of a single array.
constexpr size_t CHUNK_SPAN = static_cast<size_t>(5) << 20;
constexpr size_t CHUNK_SHARE = 8;
constexpr size_t CHUNK_SIZE_MAX = static_cast<size_t>(1) << 24;
constexpr size_t STORAGE_SLACK = 20;
constexpr size_t BUCKET_COUNT = 65536;
// Buckets larger than this get split by the third byte, which saves a search eight steps in
// the prefixes that are most common (runs of zeros, frequent opcodes).
constexpr size_t SPLIT_MIN = 4096;
constexpr size_t SPLIT_SLOTS = 258;
constexpr size_t SPLITS_MAX = 65535;
// Bytes after the last packed entry, so an entry can always be read with one 4-byte load.
constexpr size_t STORAGE_PAD = 8;
// The gram filter has this many bits per string and sets GRAM_PROBES of them in a chunk's
// word for each: a chunk without the string is searched all the same about once in forty
// times.
constexpr size_t GRAM_BITS_PER_POSITION = 8;
constexpr int GRAM_PROBES = 4;
constexpr uint64_t GRAM_BASE = 0x100000001B3ull;
constexpr uint64_t GRAM_SLOT_MIX = 0x9E3779B97F4A7C15ull;
constexpr uint64_t GRAM_BITS_MIX = 0xC2B2AE3D27D4EB4Full;
// Strings are entered in batches: their words are looked up first, then set, so that the
// cache misses overlap.
constexpr size_t GRAM_BATCH = 64;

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
// place, which frees room for the next, smaller chunk's 32-bit entries. Storage of 3 bytes per
// old byte plus a slack of 1/STORAGE_SLACK gives chunks that shrink from the largest allowed
// down to the last few percent.
size_t plan_chunks(size_t text_size, std::vector<suffix_chunk> *chunks) {
    size_t cap = std::min(std::max(CHUNK_SPAN, text_size / CHUNK_SHARE), CHUNK_SIZE_MAX);
    size_t storage_size =
        text_size <= SINGLE_CHUNK_MAX ? 4 * text_size : 3 * text_size + text_size / STORAGE_SLACK;
    size_t begin = 0;
    size_t used = 0;
    while (begin < text_size) {
        size_t start = align4(used);
        size_t room = storage_size > start ? (storage_size - start) / 4 : 0;
        size_t size = std::min({text_size - begin, room, cap});
        if (size == 0) {
            size = std::min(text_size - begin, cap);
            storage_size = start + 4 * size;
        }
        int width = width_for(size);
        chunks->push_back({begin, size, start, width, 0, 0, 0, 0});
        used = start + static_cast<size_t>(width) * size;
        begin += size;
    }
    return std::max(storage_size, used) + STORAGE_PAD;
}

// Packs 32-bit entries at `from` down to `width` bytes each at `to`, which lies at or
// before `from`.
void pack_down(const uint8_t *from, uint8_t *to, size_t count, int width) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t value;
        std::memcpy(&value, from + 4 * i, 4);
        std::memcpy(to + static_cast<size_t>(width) * i, &value, width);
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

// A small chunk's prefixes in the order of its sorted suffixes, which is theirs: the table of
// every prefix would cost more to set up than the whole search of such a chunk.
void list_buckets(suffix_index *index, suffix_chunk *chunk) {
    const uint8_t *end = index->text + chunk->begin + chunk->size;
    for (size_t slot = 0; slot < chunk->size; ++slot) {
        const uint8_t *suffix = index->text + entry_at(*index, *chunk, slot);
        unsigned k = prefix_key(suffix, static_cast<size_t>(end - suffix));
        if (slot == 0 || k != index->keys.back()) {
            index->keys.push_back(static_cast<uint16_t>(k));
            index->buckets.push_back(static_cast<uint32_t>(slot));
        }
    }
    index->buckets.push_back(static_cast<uint32_t>(chunk->size));
    chunk->key_count = index->keys.size() - chunk->key_base;
}

size_t slot_count(const suffix_chunk &chunk) {
    return chunk.key_count != 0 ? chunk.key_count : BUCKET_COUNT;
}

unsigned key_of_slot(const suffix_index &index, const suffix_chunk &chunk, size_t slot) {
    return chunk.key_count != 0 ? index.keys[chunk.key_base + slot] : static_cast<unsigned>(slot);
}

// The bucket of the prefix `k`, or the chunk's slot count when it holds no suffix of it.
size_t slot_of_key(const suffix_index &index, const suffix_chunk &chunk, unsigned k) {
    if (chunk.key_count == 0) {
        return k;
    }
    const uint16_t *first = index.keys.data() + chunk.key_base;
    const uint16_t *last = first + chunk.key_count;
    const uint16_t *at = std::lower_bound(first, last, k);
    return at != last && *at == k ? static_cast<size_t>(at - first) : chunk.key_count;
}

// Slot k + 1 of a split starts the suffixes whose third byte is k; slot 0 those that end
// after two bytes.
size_t third_key(const uint8_t *p, size_t available) {
    return available >= 3 ? static_cast<size_t>(p[2]) + 1 : 0;
}

void fill_splits(const uint8_t *text, const suffix_chunk &chunk, suffix_index *index) {
    const uint32_t *bucket = index->buckets.data() + chunk.bucket_base;
    uint16_t *split_of = index->split_of.data() + chunk.split_base;
    size_t slots_in_chunk = slot_count(chunk);
    std::vector<uint32_t> *splits = &index->splits;
    // Splits are numbered across all chunks.
    size_t before = splits->size() / SPLIT_SLOTS;
    size_t count = before;
    for (size_t k = 0; k < slots_in_chunk && count < SPLITS_MAX; ++k) {
        if (bucket[k + 1] - bucket[k] > SPLIT_MIN) {
            split_of[k] = static_cast<uint16_t>(++count);
        }
    }
    if (count == before) {
        return;
    }
    splits->resize(count * SPLIT_SLOTS, 0);
    const uint8_t *p = text + chunk.begin;
    for (size_t i = 0; i < chunk.size; ++i) {
        size_t k = slot_of_key(*index, chunk, prefix_key(p + i, chunk.size - i));
        if (split_of[k] != 0 && chunk.size - i >= 2) {
            size_t at = (split_of[k] - 1) * SPLIT_SLOTS;
            ++(*splits)[at + third_key(p + i, chunk.size - i) + 1];
        }
    }
    for (size_t k = 0; k < slots_in_chunk; ++k) {
        if (split_of[k] == 0) {
            continue;
        }
        uint32_t *slots = splits->data() + (split_of[k] - 1) * SPLIT_SLOTS;
        // A bucket's first suffix may be the one-byte suffix at the chunk's end, which has
        // no second byte and sorts before all others.
        uint32_t start = bucket[k];
        const uint8_t *last = p + chunk.size - 1;
        start += prefix_key(last, 1) == key_of_slot(*index, chunk, k) ? 1 : 0;
        slots[0] = start;
        for (size_t j = 1; j < SPLIT_SLOTS; ++j) {
            slots[j] += slots[j - 1];
        }
    }
}

// The buckets of every chunk, each a table of every prefix or a list of those it holds.
void fill_all_buckets(const uint8_t *text, suffix_index *index) {
    size_t bucket_room = 0;
    size_t split_room = 0;
    for (const suffix_chunk &chunk : index->chunks) {
        bool listed = chunk.size < BUCKET_COUNT;
        bucket_room += listed ? chunk.size + 1 : BUCKET_COUNT + 1;
        split_room += listed ? chunk.size : BUCKET_COUNT;
    }
    index->buckets.reserve(bucket_room);
    index->split_of.reserve(split_room);
    for (suffix_chunk &chunk : index->chunks) {
        chunk.bucket_base = index->buckets.size();
        chunk.split_base = index->split_of.size();
        chunk.key_base = index->keys.size();
        if (chunk.size < BUCKET_COUNT) {
            list_buckets(index, &chunk);
        } else {
            index->buckets.resize(chunk.bucket_base + BUCKET_COUNT + 1);
            fill_buckets(text, chunk, index->buckets.data() + chunk.bucket_base);
        }
        index->split_of.resize(chunk.split_base + slot_count(chunk), 0);
        fill_splits(text, chunk, index);
    }
}

// Sorts a chunk as 32-bit entries at `at` in the storage.
int sort_chunk(const uint8_t *text, const suffix_chunk &chunk, uint8_t *storage, size_t at) {
    auto *entries = reinterpret_cast<saidx_t *>(storage + at);
    return divsufsort(text + chunk.begin, entries, static_cast<saidx_t>(chunk.size)) == 0;
}

// One chunk after the other, each packed where it was sorted, which frees the room the next
// one is sorted in.
int sort_in_turn(const uint8_t *text, suffix_index *index) {
    uint8_t *storage = index->storage.get();
    for (const suffix_chunk &chunk : index->chunks) {
        if (!sort_chunk(text, chunk, storage, chunk.offset)) {
            return 0;
        }
        pack_down(storage + chunk.offset, storage + chunk.offset, chunk.size, chunk.width);
    }
    return 1;
}

// Chunks sorted side by side lie at four bytes per old position; each is packed down to its
// place in turn: a place never lies past where its chunk was sorted, nor reaches into where
// the next one was.
void pack_side_by_side(suffix_index *index) {
    uint8_t *storage = index->storage.get();
    for (const suffix_chunk &chunk : index->chunks) {
        pack_down(storage + 4 * chunk.begin, storage + chunk.offset, chunk.size, chunk.width);
    }
}

uint64_t gram_hash(const uint8_t *p, size_t n) {
    uint64_t h = 0;
    for (size_t i = 0; i < n; ++i) {
        h = h * GRAM_BASE + p[i];
    }
    return h;
}

// The first word of the slot of a string's hash: the chunks' words follow it.
size_t gram_word(const suffix_index &index, uint64_t h) {
    uint64_t high = (h * GRAM_SLOT_MIX) >> 32;
    return static_cast<size_t>((high * index.gram_slots) >> 32) * index.chunks.size();
}

uint64_t gram_mask(uint64_t h) {
    uint64_t m = h * GRAM_BITS_MIX;
    uint64_t mask = 0;
    for (int k = 0; k < GRAM_PROBES; ++k) {
        mask |= static_cast<uint64_t>(1) << ((m >> (10 + 6 * k)) & 63);
    }
    return mask;
}

void plan_grams(size_t text_size, size_t gram, suffix_index *index) {
    if (gram == 0 || text_size < gram) {
        return;
    }
    size_t positions = text_size - gram + 1;
    size_t words = (GRAM_BITS_PER_POSITION * positions + 63) / 64;
    index->gram = gram;
    index->gram_slots = (words + index->chunks.size() - 1) / index->chunks.size();
    index->gram_words.assign(index->gram_slots * index->chunks.size(), 0);
}

// Enters every string of `gram` bytes that starts in chunk `c`, also those that run on past
// its end: a match found there is cut at the end and extended by the caller.
void fill_grams(const uint8_t *text, size_t text_size, size_t c, suffix_index *index) {
    const suffix_chunk &chunk = index->chunks[c];
    size_t gram = index->gram;
    size_t end = std::min(chunk.begin + chunk.size, text_size - gram + 1);
    uint64_t top = 1;
    for (size_t i = 1; i < gram; ++i) {
        top *= GRAM_BASE;
    }
    uint64_t *words = index->gram_words.data();
    size_t at[GRAM_BATCH];
    uint64_t masks[GRAM_BATCH];
    uint64_t h = gram_hash(text + chunk.begin, gram);
    for (size_t p = chunk.begin; p < end;) {
        size_t n = std::min(GRAM_BATCH, end - p);
        for (size_t k = 0; k < n; ++k, ++p) {
            at[k] = gram_word(*index, h) + c;
            masks[k] = gram_mask(h);
            __builtin_prefetch(words + at[k], 1);
            if (p + gram < text_size) {
                h = (h - text[p] * top) * GRAM_BASE + text[p + gram];
            }
        }
        for (size_t k = 0; k < n; ++k) {
            words[at[k]] |= masks[k];
        }
    }
}

void fill_all_grams(const uint8_t *text, size_t text_size, suffix_index *index) {
    for (size_t c = 0; index->gram > 0 && c < index->chunks.size(); ++c) {
        fill_grams(text, text_size, c, index);
    }
}

// Sorts every chunk and fills the gram filter, on up to `threads` threads: with more than one
// chunk, every chunk and every chunk's filter is a job of its own.
int sort_and_fill(const uint8_t *text, size_t text_size, int threads, int side_by_side,
                  suffix_index *index) {
    if (!side_by_side) {
        return run_jobs(threads > 1 ? 2 : 1, 2, [&](size_t job) {
            if (job == 1) {
                fill_all_grams(text, text_size, index);
                return 1;
            }
            return sort_in_turn(text, index);
        });
    }
    size_t count = index->chunks.size();
    return run_jobs(threads, 2 * count, [&](size_t job) {
        if (job >= count) {
            if (index->gram > 0) {
                fill_grams(text, text_size, job - count, index);
            }
            return 1;
        }
        const suffix_chunk &chunk = index->chunks[job];
        return sort_chunk(text, chunk, index->storage.get(), 4 * chunk.begin);
    });
}

struct probe {
    const uint8_t *key;
    size_t key_size;
    const uint8_t *chunk_end;
};

// Length of the common prefix of `key` and the suffix at `suffix`, known to be at least
// `known` (or the whole suffix, if it is shorter).
size_t match_length(const probe &q, const uint8_t *suffix, size_t known) {
    size_t limit = std::min(q.key_size, static_cast<size_t>(q.chunk_end - suffix));
    known = std::min(known, limit);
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

// Binary search for where the key would sit among the bucket of suffixes that share its
// first two bytes; the longest match is next to that place. The bounds start just outside
// the bucket, where the two bytes are known to match, so no search pays for loading them.
old_match search_chunk(const suffix_index &index, const suffix_chunk &chunk, const uint8_t *key,
                       size_t key_size) {
    size_t k = slot_of_key(index, chunk, prefix_key(key, key_size));
    if (k == slot_count(chunk)) {
        return {0, 0};
    }
    const uint32_t *bucket = index.buckets.data() + chunk.bucket_base;
    size_t first = bucket[k];
    size_t end = bucket[k + 1];
    size_t known = 2;
    uint16_t split = index.split_of[chunk.split_base + k];
    if (split != 0 && key_size >= 3) {
        const uint32_t *slots = index.splits.data() + (split - 1) * SPLIT_SLOTS;
        size_t third = third_key(key, key_size);
        first = slots[third];
        end = slots[third + 1];
        known = 3;
    }
    if (first == end) {
        return {0, 0};
    }
    probe q{key, key_size, index.text + chunk.begin + chunk.size};
    // Slots are counted from one so that the bound below the range is not negative.
    size_t lo = first;
    size_t hi = end + 1;
    size_t lo_len = known;
    size_t hi_len = known;
    old_match lo_match{0, 0};
    old_match hi_match{0, 0};
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        size_t mid_pos = entry_at(index, chunk, mid - 1);
        // Both halves' next entries load while this suffix is compared: the search is bound
        // by cache misses, not by comparing.
        if (mid - lo > 1) {
            prefetch_entry(index, chunk, lo + (mid - lo) / 2 - 1);
        }
        if (hi - mid > 1) {
            prefetch_entry(index, chunk, mid + (hi - mid) / 2 - 1);
        }
        const uint8_t *suffix = index.text + mid_pos;
        size_t len = match_length(q, suffix, std::min(lo_len, hi_len));
        if (len == key_size) {
            return {mid_pos, len};
        }
        if (suffix_below_key(q, suffix, len)) {
            lo = mid;
            lo_len = len;
            lo_match = {mid_pos, len};
        } else {
            hi = mid;
            hi_len = len;
            hi_match = {mid_pos, len};
        }
    }
    return lo_match.length >= hi_match.length ? lo_match : hi_match;
}

} // namespace

int suffix_index_build(const uint8_t *text, size_t text_size, size_t gram, int threads,
                       suffix_index *index) {
    suffix_index_free(index);
    index->text = text;
    index->text_size = text_size;
    if (text_size == 0) {
        return 1;
    }
    size_t storage_size = plan_chunks(text_size, &index->chunks);
    int side_by_side = threads > 1 && index->chunks.size() > 1;
    if (side_by_side) {
        storage_size = std::max(storage_size, 4 * text_size + STORAGE_PAD);
    }
    index->storage.reset(new (std::nothrow) uint8_t[storage_size]);
    if (!index->storage) {
        suffix_index_free(index);
        return 0;
    }
    plan_grams(text_size, gram, index);
    if (!sort_and_fill(text, text_size, threads, side_by_side, index)) {
        suffix_index_free(index);
        return 0;
    }
    if (side_by_side) {
        pack_side_by_side(index);
    }
    fill_all_buckets(text, index);
    return 1;
}

old_match suffix_index_longest(const suffix_index &index, const uint8_t *key, size_t key_size) {
    old_match best{0, 0};
    if (key_size < std::max<size_t>(2, index.gram)) {
        return best;
    }
    size_t word = 0;
    uint64_t mask = 0;
    if (index.gram > 0) {
        uint64_t h = gram_hash(key, index.gram);
        word = gram_word(index, h);
        mask = gram_mask(h);
    }
    for (size_t c = 0; c < index.chunks.size(); ++c) {
        if (index.gram > 0 && (index.gram_words[word + c] & mask) != mask) {
            continue;
        }
        const suffix_chunk &chunk = index.chunks[c];
        old_match m = search_chunk(index, chunk, key, key_size);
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
    index->keys.clear();
    index->keys.shrink_to_fit();
    index->split_of.clear();
    index->split_of.shrink_to_fit();
    index->splits.clear();
    index->splits.shrink_to_fit();
    index->gram = 0;
    index->gram_slots = 0;
    index->gram_words.clear();
    index->gram_words.shrink_to_fit();
    index->text = nullptr;
    index->text_size = 0;
}
