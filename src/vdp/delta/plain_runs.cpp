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

struct block_judge {
    std::vector<uint32_t> seen = std::vector<uint32_t>(static_cast<size_t>(1) << TABLE_LOG);
};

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

int plain_block(block_judge *j, const uint8_t *data, size_t n) {
    size_t found = repeats(j, data, n);
    return found <= REPEATS_MAX && saving_bits(data, n) <= SAVING_BITS_MAX;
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
    std::vector<uint8_t> block(BLOCK);
    size_t filled = 0;
    size_t pos = 0;
    plain_run open{0, 0};
    source.rewind(source.self);
    for (byte_span piece = source.next(source.self);; piece = source.next(source.self)) {
        size_t taken = 0;
        while (taken < piece.size) {
            size_t n = std::min(BLOCK - filled, piece.size - taken);
            std::memcpy(block.data() + filled, piece.data + taken, n);
            filled += n;
            taken += n;
            if (filled == BLOCK) {
                note_block(plain_block(&judge, block.data(), BLOCK), pos, pos + BLOCK, runs, &open);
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
