// A suffix array over the old content, built with libdivsufsort, for finding the longest
// match of any string in it. The array is built in chunks, each packed to as few bytes per
// entry as its size needs, so that index, old and new content together stay well below six
// times the old size (a plain 32-bit array alone would be four times).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct suffix_chunk {
    size_t begin;       // first old position the chunk sorts
    size_t size;        // number of suffixes in it
    size_t offset;      // where its packed entries start in the index's storage
    int width;          // bytes per entry
    size_t bucket_base; // where its two-byte prefix buckets start in `buckets`
    size_t split_base;  // where its entries start in `split_of`
    // A chunk of fewer suffixes than there are two-byte prefixes lists only the prefixes it
    // holds, from `key_base` on in `keys`; 0 when its buckets are one per prefix.
    size_t key_base;
    size_t key_count;
};

struct suffix_index {
    const uint8_t *text = nullptr;
    size_t text_size = 0;
    std::unique_ptr<uint8_t[]> storage;
    std::vector<suffix_chunk> chunks;
    // For each chunk, the first array slot of every two-byte prefix (65537 entries per chunk),
    // so a search starts inside the right bucket; for a chunk that lists its prefixes, the
    // first slot of each prefix listed and then its end.
    std::vector<uint32_t> buckets;
    std::vector<uint16_t> keys;
    // Large buckets are split again by the third byte: split_of[chunk's base + bucket] is 0
    // or one more than the number of its split, whose 258 first slots (suffixes that end
    // after two bytes, then one per third byte, then the end) are in `splits`. A bucket of a
    // chunk that lists its prefixes is the place of its prefix in that list.
    std::vector<uint16_t> split_of;
    std::vector<uint32_t> splits;
    // Which chunks hold a string of `gram` bytes: for each slot one word per chunk, with a few
    // bits set for each string that starts in it. A key whose first `gram` bytes hash to a word
    // without all of its bits is not searched in that chunk, which has no match that long.
    size_t gram = 0;
    size_t gram_slots = 0;
    std::vector<uint64_t> gram_words;
};

struct old_match {
    size_t old_pos;
    size_t length;
};

// 1 when the index over `text` is built, 0 when memory runs out. `text` must outlive it.
// Matches shorter than `gram` bytes are of no use to the caller (0: every match counts).
// With more than one thread the chunks are sorted side by side, which needs a fourth more
// memory; the index is the same.
int suffix_index_build(const uint8_t *text, size_t text_size, size_t gram, int threads,
                       suffix_index *index);

// The longest prefix of `key` that occurs in the old content (length 0 when none does;
// matches shorter than three bytes, or than the index's `gram`, may be missed). A match is
// found only up to the end of the chunk it starts in; callers extend it further.
old_match suffix_index_longest(const suffix_index &index, const uint8_t *key, size_t key_size);

void suffix_index_free(suffix_index *index);
