#include "vdp/delta/plain_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Blocks are judged on their own; a stretch is plain when enough of them in a row are.
constexpr size_t BLOCK = 16 << 10;
constexpr size_t RUN_BLOCKS_MIN = 4;
// The order-0 entropy of random bytes, measured on a block, falls short of 8 bits a byte by
// about 184 bits (23 bytes) whatever the block's size, while LZMA2's literal coder spends about
// 0.4% (65 bytes a block) more than 8 bits a byte on such bytes: a block whose byte counts save
// less than this on paper gains nothing from them.
constexpr double SAVING_BITS_MAX = 80 * 8;
// Four-byte strings seen before (within about the last 64 KiB): random bytes repeat one about
// once in a few blocks.
constexpr int TABLE_LOG = 16;
constexpr size_t REPEATS_MAX = 32;

// Strings of GRAM bytes that start at every STRIDE-th position of what came before (the
// dictionary and the stream so far) are entered into a filter of two bits a string and
// FILTER_SPREAD bits a string in all. A stretch repeated from further back than the four-byte
// table reaches, which LZMA2 would copy, hits it at one position in STRIDE or more; random
// bytes at about one in seventy.
constexpr size_t GRAM = 32;
constexpr size_t STRIDE = 16;
constexpr uint64_t GRAM_BASE = 0x100000001b3;
constexpr size_t FILTER_SPREAD = 16;
constexpr size_t HITS_MAX = BLOCK / (2 * STRIDE);

struct block_judge {
    std::vector<uint32_t> seen = std::vector<uint32_t>(static_cast<size_t>(1) << TABLE_LOG);
    std::vector<uint64_t> filter;
    int filter_log = 0;
    uint64_t base_top = 1; // GRAM_BASE to the power GRAM, which leaves the rolling hash
    // The last GRAM - 1 bytes before the block, then the block; `carried` of them come before.
    std::vector<uint8_t> window = std::vector<uint8_t>(GRAM - 1 + BLOCK);
    size_t carried = 0;
    uint64_t pos = 0; // of the block, counting the dictionary
};

void judge_start(block_judge *j, uint64_t total) {
    j->filter_log = 6;
    while ((static_cast<uint64_t>(1) << j->filter_log) < total / STRIDE * FILTER_SPREAD) {
        ++j->filter_log;
    }
    j->filter.assign((static_cast<size_t>(1) << j->filter_log) / 64, 0);
    for (size_t k = 0; k < GRAM; ++k) {
        j->base_top *= GRAM_BASE;
    }
}

uint64_t gram_hash(const uint8_t *p) {
    uint64_t h = 0;
    for (size_t k = 0; k < GRAM; ++k) {
        h = h * GRAM_BASE + p[k];
    }
    return h;
}

constexpr uint64_t FILTER_MULTIPLIERS[] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full};

uint64_t filter_bit(const block_judge &j, uint64_t h, uint64_t multiplier) {
    return (h * multiplier) >> (64 - j.filter_log);
}

int filter_has(const block_judge &j, uint64_t h) {
    for (uint64_t m : FILTER_MULTIPLIERS) {
        uint64_t bit = filter_bit(j, h, m);
        if (((j.filter[bit / 64] >> (bit % 64)) & 1) == 0) {
            return 0;
        }
    }
    return 1;
}

// Strings of the window that end in the block and are found in the filter.
size_t filter_hits(const block_judge &j, size_t n) {
    const uint8_t *w = j.window.data();
    size_t count = j.carried + n;
    if (count < GRAM) {
        return 0;
    }
    uint64_t h = gram_hash(w);
    size_t hits = filter_has(j, h);
    for (size_t s = 1; s + GRAM <= count; ++s) {
        h = h * GRAM_BASE + w[s + GRAM - 1] - w[s - 1] * j.base_top;
        hits += filter_has(j, h);
    }
    return hits;
}

// Enters the window's strings that start at a multiple of STRIDE and end in the block, and
// keeps the block's last bytes for the next.
void filter_enter(block_judge *j, size_t n) {
    size_t count = j->carried + n;
    uint64_t first = j->pos - j->carried;
    for (size_t s = (STRIDE - first % STRIDE) % STRIDE; s + GRAM <= count; s += STRIDE) {
        uint64_t h = gram_hash(j->window.data() + s);
        for (uint64_t m : FILTER_MULTIPLIERS) {
            uint64_t bit = filter_bit(*j, h, m);
            j->filter[bit / 64] |= static_cast<uint64_t>(1) << (bit % 64);
        }
    }
    size_t keep = std::min(GRAM - 1, count);
    std::memmove(j->window.data(), j->window.data() + count - keep, keep);
    j->carried = keep;
    j->pos += n;
}

uint8_t *block_at(block_judge *j) {
    return j->window.data() + j->carried;
}

double saving_bits(const uint8_t *data, size_t n) {
    uint32_t counts[256] = {};
    for (size_t i = 0; i < n; ++i) {
        ++counts[data[i]];
    }
    double coded = 0;
    for (uint32_t c : counts) {
        if (c > 0) {
            coded += c * std::log2(static_cast<double>(n) / c);
        }
    }
    return 8.0 * static_cast<double>(n) - coded;
}

// Counts the four-byte strings of the block found in the table, and enters them.
size_t repeats(block_judge *j, const uint8_t *data, size_t n) {
    size_t found = 0;
    for (size_t i = 0; i + 4 <= n; ++i) {
        uint32_t gram;
        std::memcpy(&gram, data + i, 4);
        uint32_t &slot = j->seen[(gram * 2654435761u) >> (32 - TABLE_LOG)];
        found += slot == gram;
        slot = gram;
    }
    return found;
}

// Judges the block in the window, then enters it.
int plain_block(block_judge *j, size_t n) {
    const uint8_t *data = block_at(j);
    int plain = repeats(j, data, n) <= REPEATS_MAX && saving_bits(data, n) <= SAVING_BITS_MAX &&
                filter_hits(*j, n) <= HITS_MAX;
    filter_enter(j, n);
    return plain;
}

void note_block(int plain, size_t begin, size_t end, std::vector<plain_run> *runs,
                plain_run *open) {
    if (plain) {
        if (open->end != begin) {
            *open = {begin, begin};
        }
        open->end = end;
        return;
    }
    if (open->end - open->begin >= RUN_BLOCKS_MIN * BLOCK) {
        runs->push_back(*open);
    }
    *open = {0, 0};
}

} // namespace

void find_plain_runs(const stream_source &source, std::vector<plain_run> *runs) {
    runs->clear();
    if (source.size < RUN_BLOCKS_MIN * BLOCK) {
        return;
    }
    block_judge judge;
    judge_start(&judge, source.dictionary.size + source.size);
    for (size_t done = 0; done < source.dictionary.size;) {
        size_t n = std::min(BLOCK, source.dictionary.size - done);
        std::memcpy(block_at(&judge), source.dictionary.data + done, n);
        filter_enter(&judge, n);
        done += n;
    }
    size_t filled = 0;
    size_t pos = 0;
    plain_run open{0, 0};
    source.rewind(source.self);
    for (byte_span piece = source.next(source.self);; piece = source.next(source.self)) {
        size_t taken = 0;
        while (taken < piece.size) {
            size_t n = std::min(BLOCK - filled, piece.size - taken);
            std::memcpy(block_at(&judge) + filled, piece.data + taken, n);
            filled += n;
            taken += n;
            if (filled == BLOCK) {
                note_block(plain_block(&judge, BLOCK), pos, pos + BLOCK, runs, &open);
                pos += BLOCK;
                filled = 0;
            }
        }
        if (piece.size == 0) {
            break;
        }
    }
    note_block(0, pos, pos + filled, runs, &open);
}
