/*
 * Turns lists of literals and matches into the Huffman-coded blocks that the -lh4- to -lh7-
 * decoders read, and expands the same lists into the content they stand for. For each block,
 * encode has codes_for count the symbols and choose code lengths, put_block_head write those
 * lengths, and put_tokens write the tokens. Head and tokens must be given the same block_codes,
 * since the codes themselves are never written but follow from the lengths. All output goes
 * through one bit_writer, so a block starts at the very next bit after the one before it.
 */
#include "lzh_encoder.h"

#include <algorithm>
#include <bit>
#include <queue>

namespace {

constexpr unsigned LITERALS = 256;
constexpr unsigned SHORTEST_MATCH = 3;
// 256 literals and the 254 match lengths from 3 to 256.
constexpr unsigned MAIN_SYMBOLS = 510;
constexpr unsigned LENGTH_SYMBOLS = 19;
constexpr unsigned LONGEST_CODE = 16;

struct coded_length {
    unsigned symbol; // of the length code
    unsigned extra;  // the bits after it, for the runs of unused symbols
    unsigned extra_bits;
};

// The main code's lengths as symbols of the length code, runs of zeros folded.
std::vector<coded_length> length_symbols(const std::vector<uint8_t> &lengths, size_t count) {
    std::vector<coded_length> out;
    size_t i = 0;
    while (i < count) {
        if (lengths[i] != 0) {
            // Symbols 0 to 2 stand for runs of zeros, so length 1 becomes symbol 3 and length 16
            // becomes symbol 18, the last there is.
            out.push_back({lengths[i] + 2u, 0, 0});
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < count && lengths[i + run] == 0) {
            ++run;
        }
        i += run;
        while (run > 0) {
            // The longest form that fits is taken until the run is used up. A run of 600 becomes
            // 531 (extra 511) and 69 (extra 49); a run of 19 becomes 18 (extra 15) and a single
            // zero.
            if (run >= 20) {
                size_t piece = std::min<size_t>(run, 20 + 511);
                out.push_back({2, static_cast<unsigned>(piece - 20), 9});
                run -= piece;
            } else if (run >= 3) {
                size_t piece = std::min<size_t>(run, 18);
                out.push_back({1, static_cast<unsigned>(piece - 3), 4});
                run -= piece;
            } else {
                out.push_back({0, 0, 0});
                --run;
            }
        }
    }
    return out;
}

// Zeros after the last used symbol are not written; the count in the head tells where the lengths
// stop.
size_t used_count(const std::vector<uint8_t> &lengths) {
    size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) {
        --n;
    }
    return n;
}

// The only used symbol of a code of one symbol, or -1.
int only_symbol(const std::vector<uint8_t> &lengths) {
    int only = -1;
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) {
            if (only >= 0) {
                return -1;
            }
            only = static_cast<int>(s);
        }
    }
    return only;
}

// Canonical codes: shorter first, symbol order within a length.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t> &lengths) {
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    for (unsigned length = 1; length <= LONGEST_CODE; ++length) {
        for (size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == length) {
                codes[s] = code++;
            }
        }
        code <<= 1;
    }
    return codes;
}

void put_symbol(bit_writer &w, const std::vector<uint8_t> &lengths,
                const std::vector<uint32_t> &codes, unsigned symbol) {
    put_bits(w, codes[symbol], lengths[symbol]);
}

// Lengths from 7 up are written as 7, then a one for each step above it and a closing zero: 9
// becomes 111 11 0.
void put_small_length(bit_writer &w, unsigned length) {
    if (length < 7) {
        put_bits(w, length, 3);
        return;
    }
    put_bits(w, 7, 3);
    for (unsigned i = 7; i < length; ++i) {
        put_bits(w, 1, 1);
    }
    put_bits(w, 0, 1);
}

// The length code or the offset code; `gap_at` 0 for none.
void put_small_code(bit_writer &w, const std::vector<uint8_t> &lengths, unsigned count_bits,
                    size_t gap_at) {
    int only = only_symbol(lengths);
    // A count of zero announces a code whose single symbol follows and takes no bits in the
    // stream. A code without symbols is written the same way, naming symbol 0.
    if (only >= 0 || used_count(lengths) == 0) {
        put_bits(w, 0, count_bits);
        put_bits(w, only >= 0 ? static_cast<unsigned>(only) : 0, count_bits);
        return;
    }
    size_t n = used_count(lengths);
    put_bits(w, static_cast<uint32_t>(n), count_bits);
    size_t i = 0;
    while (i < n) {
        put_small_length(w, lengths[i++]);
        // After the length at `gap_at`, two bits tell how many zero lengths, up to three, are left
        // out. As `i` is already at least 1 here, a `gap_at` of 0 never matches.
        if (i == gap_at) {
            unsigned gap = 0;
            while (gap < 3 && i + gap < n && lengths[i + gap] == 0) {
                ++gap;
            }
            put_bits(w, gap, 2);
            i += gap;
        }
    }
}

// The symbol is the bit width of distance - 1: distance 1 gives 0, 2 gives 1, and 5 gives 3. The
// distance must be at least 1.
unsigned offset_symbol(unsigned distance) {
    return static_cast<unsigned>(std::bit_width(distance - 1));
}

} // namespace

lzss_token literal(uint8_t byte) {
    // A length of 0 is what marks a token as a literal for expand, codes_for and put_tokens.
    return {0, 0, byte};
}

lzss_token match(unsigned length, unsigned distance) {
    return {length, distance, 0};
}

std::string expand(const std::vector<lzss_token> &tokens) {
    std::string out;
    for (const lzss_token &t : tokens) {
        if (t.length == 0) {
            out.push_back(static_cast<char>(t.literal));
            continue;
        }
        for (unsigned i = 0; i < t.length; ++i) {
            // Copying byte by byte lets a match read what it has just written: "ab" and a match of
            // 4 at distance 2 give "ababab". A distance before the start gives '?', so that
            // streams meant to be refused can be expanded too.
            out.push_back(t.distance > out.size() ? '?' : out[out.size() - t.distance]);
        }
    }
    return out;
}

// Bits go out from the highest of the `count` down, filling each byte from its top. A new byte
// starts as zero, so the last one is padded already and finished has nothing to flush. A count of
// 0 writes nothing.
void put_bits(bit_writer &w, uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
        if (w.bits % 8 == 0) {
            w.bytes.push_back(0);
        }
        if ((value >> i) & 1) {
            w.bytes.back() = static_cast<char>(w.bytes.back() | (0x80 >> (w.bits % 8)));
        }
        ++w.bits;
    }
}

std::string finished(const bit_writer &w) {
    return w.bytes;
}

// The largest distance, 1 << window_bits, gives a symbol equal to window_bits, and symbol 0 makes
// one more. For 13 bits that is 14 symbols with a 4-bit count; for 16 bits it is 17 with a 5-bit
// count.
unsigned offset_symbols(unsigned window_bits) {
    return window_bits + 1;
}

unsigned offset_count_bits(unsigned window_bits) {
    return static_cast<unsigned>(std::bit_width(offset_symbols(window_bits)));
}

// Builds a Huffman tree from the use counts and returns the depth of each symbol, 0 for unused
// ones.
std::vector<uint8_t> code_lengths(const std::vector<size_t> &uses) {
    std::vector<uint8_t> lengths(uses.size(), 0);
    // Nodes: the symbols, then the merged pairs; parent[] leads each to the root.
    std::vector<int> parent;
    using weighted = std::pair<size_t, int>;
    std::priority_queue<weighted, std::vector<weighted>, std::greater<>> queue;
    std::vector<int> leaf_of;
    for (size_t s = 0; s < uses.size(); ++s) {
        if (uses[s] > 0) {
            leaf_of.push_back(static_cast<int>(s));
            parent.push_back(-1);
            queue.push({uses[s], static_cast<int>(parent.size() - 1)});
        }
    }
    // A lone symbol has no depth in a tree; it gets length 1 to show that it is used, though the
    // writers spend no bits on it.
    if (leaf_of.size() < 2) {
        for (int s : leaf_of) {
            lengths[static_cast<size_t>(s)] = 1;
        }
        return lengths;
    }
    // The two lightest nodes are merged each time. Equal weights are ordered by node number, so
    // the same counts give the same lengths on every run.
    while (queue.size() > 1) {
        weighted a = queue.top();
        queue.pop();
        weighted b = queue.top();
        queue.pop();
        parent.push_back(-1);
        int node = static_cast<int>(parent.size() - 1);
        parent[static_cast<size_t>(a.second)] = node;
        parent[static_cast<size_t>(b.second)] = node;
        queue.push({a.first + b.first, node});
    }
    unsigned deepest = 0;
    for (size_t leaf = 0; leaf < leaf_of.size(); ++leaf) {
        unsigned depth = 0;
        // Leaves were added to `parent` before any merged node, so a leaf's index is also its node
        // number. The root is the node whose parent is still -1.
        for (int n = static_cast<int>(leaf); parent[static_cast<size_t>(n)] >= 0;
             n = parent[static_cast<size_t>(n)]) {
            ++depth;
        }
        lengths[static_cast<size_t>(leaf_of[leaf])] = static_cast<uint8_t>(depth);
        deepest = std::max(deepest, depth);
    }
    if (deepest <= LONGEST_CODE) {
        return lengths;
    }
    // Too deep: a flat code over the used symbols, some one bit shorter to make it complete.
    unsigned bits = static_cast<unsigned>(std::bit_width(leaf_of.size() - 1));
    // With 300 symbols, bits is 9 and 212 symbols get 8 bits while 88 get 9, which uses up every
    // bit pattern: 212/256 + 88/512 = 1.
    size_t shorter = (size_t{1} << bits) - leaf_of.size();
    for (size_t i = 0; i < leaf_of.size(); ++i) {
        lengths[static_cast<size_t>(leaf_of[i])] =
            static_cast<uint8_t>(i < shorter ? bits - 1 : bits);
    }
    return lengths;
}

// Match lengths must be 3 to 256 and distances must lie within the window, as both index the count
// tables directly.
block_codes codes_for(const std::vector<lzss_token> &tokens, unsigned window_bits) {
    std::vector<size_t> main(MAIN_SYMBOLS, 0);
    std::vector<size_t> offsets(offset_symbols(window_bits), 0);
    for (const lzss_token &t : tokens) {
        if (t.length == 0) {
            ++main[t.literal];
        } else {
            ++main[LITERALS + t.length - SHORTEST_MATCH];
            ++offsets[offset_symbol(t.distance)];
        }
    }
    return {code_lengths(main), code_lengths(offsets)};
}

void put_block_head(bit_writer &w, uint32_t count, const block_codes &codes, unsigned window_bits) {
    put_bits(w, count, 16);
    int only = only_symbol(codes.main);
    if (only >= 0) {
        // With a single main symbol no lengths are sent, so the length code is written as empty.
        put_small_code(w, std::vector<uint8_t>(LENGTH_SYMBOLS, 0), 5, 3);
        put_bits(w, 0, 9);
        put_bits(w, static_cast<unsigned>(only), 9);
    } else {
        size_t n = used_count(codes.main);
        // The lengths are turned into symbols first, because how often each symbol occurs decides
        // the length code that must precede them.
        std::vector<coded_length> symbols = length_symbols(codes.main, n);
        std::vector<size_t> uses(LENGTH_SYMBOLS, 0);
        for (const coded_length &c : symbols) {
            ++uses[c.symbol];
        }
        std::vector<uint8_t> length_code = code_lengths(uses);
        put_small_code(w, length_code, 5, 3);
        put_bits(w, static_cast<uint32_t>(n), 9);
        std::vector<uint32_t> codes_of_lengths = canonical_codes(length_code);
        bool one = only_symbol(length_code) >= 0;
        for (const coded_length &c : symbols) {
            if (!one) {
                put_symbol(w, length_code, codes_of_lengths, c.symbol);
            }
            // The extra bits are written even when the length code has one symbol and the symbol
            // itself takes none.
            put_bits(w, c.extra, c.extra_bits);
        }
    }
    put_small_code(w, codes.offsets, offset_count_bits(window_bits), 0);
}

void put_tokens(bit_writer &w, const std::vector<lzss_token> &tokens, const block_codes &codes) {
    std::vector<uint32_t> main = canonical_codes(codes.main);
    std::vector<uint32_t> offsets = canonical_codes(codes.offsets);
    bool one_main = only_symbol(codes.main) >= 0;
    bool one_offset = only_symbol(codes.offsets) >= 0;
    for (const lzss_token &t : tokens) {
        unsigned symbol = t.length == 0 ? t.literal : LITERALS + t.length - SHORTEST_MATCH;
        if (!one_main) {
            put_symbol(w, codes.main, main, symbol);
        }
        if (t.length == 0) {
            continue;
        }
        unsigned p = offset_symbol(t.distance);
        if (!one_offset) {
            put_symbol(w, codes.offsets, offsets, p);
        }
        // The symbol already tells the top bit of distance - 1, so only the bits below it follow.
        // Distance 6 gives 5, or 101 in binary: symbol 3, then 01. Symbols 0 and 1 stand for a
        // single distance each and need no more bits.
        if (p > 1) {
            put_bits(w, (t.distance - 1) - (1u << (p - 1)), p - 1);
        }
    }
}

// `block_tokens` must be from 1 to 65535: zero would never advance, and the count in the block
// head has 16 bits.
std::string encode(const std::vector<lzss_token> &tokens, unsigned window_bits,
                   size_t block_tokens) {
    bit_writer w;
    for (size_t at = 0; at < tokens.size(); at += block_tokens) {
        std::vector<lzss_token> block(
            tokens.begin() + static_cast<ptrdiff_t>(at),
            tokens.begin() + static_cast<ptrdiff_t>(std::min(tokens.size(), at + block_tokens)));
        block_codes codes = codes_for(block, window_bits);
        put_block_head(w, static_cast<uint32_t>(block.size()), codes, window_bits);
        put_tokens(w, block, codes);
    }
    return finished(w);
}
