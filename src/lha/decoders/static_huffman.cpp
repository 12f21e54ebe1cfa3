#include "lha/decoders/static_huffman.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// ---- The format ----------------------------------------------------------------------------

constexpr unsigned LONGEST_CODE = 16;
constexpr unsigned LITERALS = 256;
constexpr unsigned SHORTEST_MATCH = 3;
constexpr unsigned LONGEST_MATCH = 256;
// The main code: the literals, then one symbol for each match length.
constexpr unsigned CODE_SYMBOLS = LITERALS + LONGEST_MATCH - SHORTEST_MATCH + 1;
constexpr unsigned CODE_COUNT_BITS = 9;
// The main code's lengths are coded too: symbols 0 to 2 stand for runs of unused symbols, the
// others for the lengths 1 to 16.
constexpr unsigned LENGTH_SYMBOLS = 19;
constexpr unsigned LENGTH_COUNT_BITS = 5;
constexpr unsigned RUN_SYMBOLS = 3;
constexpr unsigned LENGTH_OF_SYMBOL = RUN_SYMBOLS - 1; // symbol 3 is length 1
// Run symbol 1 adds 4 bits to 3 unused symbols, run symbol 2 adds 9 bits to 20.
constexpr unsigned SHORT_RUN_BITS = 4;
constexpr unsigned SHORT_RUN_BASE = 3;
constexpr unsigned LONG_RUN_BITS = 9;
constexpr unsigned LONG_RUN_BASE = 20;
// The lengths of the length code and of the offset code: three bits, where 7 goes on with a
// 1 bit for each step further and a 0 bit at the end.
constexpr unsigned SMALL_LENGTH_BITS = 3;
constexpr unsigned SMALL_LENGTH_OPEN = 7;
// After the length code's third length, two bits count the unused symbols that follow.
constexpr unsigned LENGTH_GAP_AT = 3;
constexpr unsigned LENGTH_GAP_BITS = 2;
constexpr unsigned NO_GAP = 0;
constexpr unsigned BLOCK_SIZE_BITS = 16;

// ---- Buffers -------------------------------------------------------------------------------

constexpr unsigned LARGEST_WINDOW_BITS = 16;
constexpr size_t LARGEST_WINDOW = size_t{1} << LARGEST_WINDOW_BITS;
// Content goes to the sink in pieces of about this size; the window before them is kept.
constexpr size_t OUTPUT_PIECE = 256 * 1024;
// A match copies eight bytes at a time and may write up to seven bytes past its end.
constexpr size_t COPY_STEP = 8;
constexpr size_t HISTORY_SIZE = LARGEST_WINDOW + OUTPUT_PIECE + LONGEST_MATCH + COPY_STEP;
constexpr size_t INPUT_PIECE = 64 * 1024;
// Zero bytes after the last packed byte, so that reading ahead needs no check; a stream that
// gets as far as their second half has used bits it does not have.
constexpr size_t ZERO_PAD = 2 * sizeof(uint64_t);

// ---- Reading bits --------------------------------------------------------------------------

struct bit_reader {
    uint64_t bits;       // the next bits of the stream, the first one at the top
    unsigned count;      // how many of them are valid (the rest are 0 or the bits that follow)
    const uint8_t *next; // the first byte not yet counted in `bits`
    const uint8_t *end;  // the end of what the buffer holds
    uint8_t *buffer;
    const uint8_t *data_end; // once the source is drained: the end of its real bytes
    bool drained;
    bool read_fault;
    packed_source source;
    void *source_context;
};

uint64_t big_endian_64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// Moves what is left to the front of the buffer and appends what the source gives; once it
// gives nothing more, zeros.
void pull_more(bit_reader &r) {
    size_t kept = static_cast<size_t>(r.end - r.next);
    std::memmove(r.buffer, r.next, kept);
    r.next = r.buffer;
    r.end = r.buffer + kept;
    long got = r.source(r.source_context, r.buffer + kept, INPUT_PIECE - kept);
    if (got > 0) {
        r.end += got;
        return;
    }
    r.read_fault = got < 0;
    r.drained = true;
    r.data_end = r.end;
    std::memset(r.buffer + kept, 0, ZERO_PAD);
    r.end += ZERO_PAD;
}

// Whether the stream has used bits past its last real byte.
bool overran(const bit_reader &r) {
    return r.drained && (r.next - r.data_end) * 8 > static_cast<ptrdiff_t>(r.count);
}

void fill_from_buffer(bit_reader &r) {
    r.bits |= big_endian_64(r.next) >> r.count;
    r.next += (63 - r.count) >> 3;
    r.count |= 56;
}

[[gnu::noinline]] void refill_slowly(bit_reader &r) {
    while (!r.drained && r.end - r.next < 8) {
        pull_more(r);
    }
    if (r.end - r.next >= 8) {
        fill_from_buffer(r);
        return;
    }
    // Deep in the zeros: the stream has overrun, which `overran` tells; only zeros follow.
    r.count = 63;
}

// At least 56 valid bits afterwards.
inline void refill(bit_reader &r) {
    if (r.end - r.next >= 8) [[likely]] {
        fill_from_buffer(r);
    } else {
        refill_slowly(r);
    }
}

inline void consume(bit_reader &r, unsigned n) {
    r.bits <<= n;
    r.count -= n;
}

// 1 to 32 bits, after a refill.
inline uint32_t take(bit_reader &r, unsigned n) {
    uint32_t v = static_cast<uint32_t>(r.bits >> (64 - n));
    consume(r, n);
    return v;
}

// 1 to 32 bits.
uint32_t get_bits(bit_reader &r, unsigned n) {
    if (r.count < n) {
        refill(r);
    }
    return take(r, n);
}

// ---- Huffman tables ------------------------------------------------------------------------

// An entry gives the symbol (above VALUE_SHIFT) and the code's length (the low bits), or
// points at the second-level entries for the codes that begin with its bits.
constexpr uint32_t ENTRY_LENGTH = 0x1F;
constexpr uint32_t ENTRY_LINK = 1u << 8;
constexpr uint32_t ENTRY_NONE = 1u << 9; // no code begins with these bits
constexpr unsigned VALUE_SHIFT = 16;

// First-level index widths: codes longer than that continue in a second level.
constexpr unsigned CODE_FIRST_BITS = 10;
constexpr unsigned SMALL_FIRST_BITS = 8;

constexpr size_t table_capacity(unsigned symbols, unsigned first_bits) {
    return (size_t{1} << first_bits) + symbols * (size_t{1} << (LONGEST_CODE - first_bits));
}

// One offset symbol for each bit length an offset within the window can have, 0 to
// `window_bits`.
constexpr unsigned offset_symbols_for(unsigned window_bits) {
    return window_bits + 1;
}

constexpr unsigned MOST_OFFSET_SYMBOLS = offset_symbols_for(LARGEST_WINDOW_BITS);
constexpr unsigned MOST_SMALL_SYMBOLS = std::max(LENGTH_SYMBOLS, MOST_OFFSET_SYMBOLS);
constexpr size_t CODE_TABLE_SIZE = table_capacity(CODE_SYMBOLS, CODE_FIRST_BITS);
constexpr size_t SMALL_TABLE_SIZE = table_capacity(MOST_SMALL_SYMBOLS, SMALL_FIRST_BITS);

struct huffman_table {
    uint32_t *entries;
    unsigned first_bits;
    unsigned longest; // the second level is indexed by the code's bits after the first level
};

inline uint32_t look_up(const huffman_table &t, uint64_t bits) {
    uint32_t entry = t.entries[bits >> (64 - t.first_bits)];
    if (entry & ENTRY_LINK) [[unlikely]] {
        uint64_t rest = bits << t.first_bits;
        entry = t.entries[(entry >> VALUE_SHIFT) + (rest >> (64 - (t.longest - t.first_bits)))];
    }
    return entry;
}

// Decodes one symbol into `symbol`; 0 for bits that begin no code.
inline int decode_symbol(bit_reader &r, const huffman_table &t, unsigned *symbol) {
    uint32_t entry = look_up(t, r.bits);
    if (entry & ENTRY_NONE) [[unlikely]] {
        return 0;
    }
    consume(r, entry & ENTRY_LENGTH);
    *symbol = entry >> VALUE_SHIFT;
    return 1;
}

// A code of one symbol, which takes no bits.
void single_symbol_table(unsigned symbol, huffman_table *t) {
    t->first_bits = 1;
    t->longest = 1;
    t->entries[0] = t->entries[1] = symbol << VALUE_SHIFT;
}

void fill(uint32_t *at, size_t count, uint32_t entry) {
    std::fill(at, at + count, entry);
}

// Builds the canonical code of `lengths` (0 for an unused symbol): shorter codes first, and in
// symbol order within one length. Every bit pattern must begin a code, as encoders make them
// and as the classic extractors require; only a code of no symbols at all is taken (its
// patterns are refused where they appear), since a block may carry a code it never uses.
int build_table(const uint8_t *lengths, unsigned symbols, unsigned widest_first, huffman_table *t) {
    unsigned count[LONGEST_CODE + 1] = {};
    for (unsigned s = 0; s < symbols; ++s) {
        ++count[lengths[s]];
    }
    uint32_t next_code[LONGEST_CODE + 1] = {};
    int64_t unused = 1;
    uint32_t code = 0;
    unsigned longest = 0;
    for (unsigned length = 1; length <= LONGEST_CODE; ++length) {
        unused = unused * 2 - count[length];
        if (unused < 0) {
            return 0;
        }
        next_code[length] = code;
        code = (code + count[length]) << 1;
        longest = count[length] > 0 ? length : longest;
    }
    if (unused != 0 && longest != 0) {
        return 0;
    }
    t->first_bits = std::clamp(longest, 1u, widest_first);
    t->longest = longest;
    size_t used = size_t{1} << t->first_bits;
    fill(t->entries, used, ENTRY_NONE);
    unsigned second_bits = longest > t->first_bits ? longest - t->first_bits : 0;
    for (unsigned s = 0; s < symbols; ++s) {
        unsigned length = lengths[s];
        if (length == 0) {
            continue;
        }
        uint32_t c = next_code[length]++;
        uint32_t entry = (s << VALUE_SHIFT) | length;
        if (length <= t->first_bits) {
            fill(t->entries + (c << (t->first_bits - length)),
                 size_t{1} << (t->first_bits - length), entry);
            continue;
        }
        uint32_t &head = t->entries[c >> (length - t->first_bits)];
        if (!(head & ENTRY_LINK)) {
            head = static_cast<uint32_t>(used << VALUE_SHIFT) | ENTRY_LINK;
            fill(t->entries + used, size_t{1} << second_bits, ENTRY_NONE);
            used += size_t{1} << second_bits;
        }
        uint32_t low = c & ((1u << (length - t->first_bits)) - 1);
        fill(t->entries + (head >> VALUE_SHIFT) + (low << (longest - length)),
             size_t{1} << (longest - length), entry);
    }
    return 1;
}

// ---- Block heads ---------------------------------------------------------------------------

struct block_tables {
    huffman_table codes;   // literals and match lengths
    huffman_table offsets; // the bit length of a match offset
    huffman_table lengths; // the main code's lengths, while the block head is read
};

// The length code or the offset code. `count_bits` give how many lengths follow; none means
// a code of one symbol, given in as many bits.
int read_small_code(bit_reader &r, unsigned symbols, unsigned count_bits, unsigned gap_at,
                    huffman_table *t) {
    unsigned n = get_bits(r, count_bits);
    if (n == 0) {
        unsigned only = get_bits(r, count_bits);
        if (only >= symbols) {
            return 0;
        }
        single_symbol_table(only, t);
        return 1;
    }
    if (n > symbols) {
        return 0;
    }
    uint8_t lengths[MOST_SMALL_SYMBOLS] = {};
    unsigned i = 0;
    while (i < n) {
        refill(r);
        unsigned length = take(r, SMALL_LENGTH_BITS);
        if (length == SMALL_LENGTH_OPEN) {
            unsigned more = static_cast<unsigned>(std::countl_one(r.bits));
            if (length + more > LONGEST_CODE) {
                return 0;
            }
            consume(r, more + 1);
            length += more;
        }
        lengths[i++] = static_cast<uint8_t>(length);
        if (i == gap_at) {
            i += get_bits(r, LENGTH_GAP_BITS);
        }
    }
    return build_table(lengths, symbols, SMALL_FIRST_BITS, t);
}

int read_main_code(bit_reader &r, block_tables &tables) {
    unsigned n = get_bits(r, CODE_COUNT_BITS);
    if (n == 0) {
        unsigned only = get_bits(r, CODE_COUNT_BITS);
        if (only >= CODE_SYMBOLS) {
            return 0;
        }
        single_symbol_table(only, &tables.codes);
        return 1;
    }
    if (n > CODE_SYMBOLS) {
        return 0;
    }
    uint8_t lengths[CODE_SYMBOLS] = {};
    unsigned i = 0;
    while (i < n) {
        refill(r);
        unsigned symbol;
        if (!decode_symbol(r, tables.lengths, &symbol)) {
            return 0;
        }
        if (symbol >= RUN_SYMBOLS) {
            lengths[i++] = static_cast<uint8_t>(symbol - LENGTH_OF_SYMBOL);
            continue;
        }
        unsigned run = symbol == 0   ? 1
                       : symbol == 1 ? take(r, SHORT_RUN_BITS) + SHORT_RUN_BASE
                                     : take(r, LONG_RUN_BITS) + LONG_RUN_BASE;
        if (run > CODE_SYMBOLS - i) {
            return 0;
        }
        i += run;
    }
    return build_table(lengths, CODE_SYMBOLS, CODE_FIRST_BITS, &tables.codes);
}

struct offset_code {
    unsigned symbols;
    unsigned count_bits;
};

// A block: how many codes it holds, then the three tables. 0 when the head is damaged.
int read_block_head(bit_reader &r, block_tables &tables, offset_code offsets,
                    uint32_t *codes_left) {
    uint32_t codes = get_bits(r, BLOCK_SIZE_BITS);
    if (codes == 0 ||
        !read_small_code(r, LENGTH_SYMBOLS, LENGTH_COUNT_BITS, LENGTH_GAP_AT, &tables.lengths) ||
        !read_main_code(r, tables) ||
        !read_small_code(r, offsets.symbols, offsets.count_bits, NO_GAP, &tables.offsets)) {
        return 0;
    }
    *codes_left = codes;
    return !overran(r);
}

// ---- Content -------------------------------------------------------------------------------

// Copies a match that may overlap what it writes.
inline void copy_match(uint8_t *out, size_t distance, unsigned length) {
    const uint8_t *from = out - distance;
    if (distance >= COPY_STEP) {
        uint8_t *end = out + length;
        do {
            std::memcpy(out, from, COPY_STEP);
            out += COPY_STEP;
            from += COPY_STEP;
        } while (out < end);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else {
        for (unsigned i = 0; i < length; ++i) {
            out[i] = from[i];
        }
    }
}

struct decoder_state {
    bit_reader reader;
    block_tables tables;
    offset_code offsets;
    uint32_t codes_left; // in the current block
    size_t window;
    uint8_t *history; // the window, then the content not yet given to the sink
};

// Decodes until `*out` reaches `stop` (the last match may run past it); 0 when the stream
// is damaged.
int decode_until(decoder_state &s, uint8_t **out_at, uint8_t *stop) {
    bit_reader &r = s.reader;
    uint8_t *out = *out_at;
    int whole = 1;
    while (out < stop) {
        if (s.codes_left == 0 && !read_block_head(r, s.tables, s.offsets, &s.codes_left)) {
            whole = 0;
            break;
        }
        --s.codes_left;
        refill(r);
        unsigned symbol;
        if (!decode_symbol(r, s.tables.codes, &symbol)) {
            whole = 0;
            break;
        }
        if (symbol < LITERALS) {
            *out++ = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned length = symbol - LITERALS + SHORTEST_MATCH;
        unsigned offset_bits;
        if (!decode_symbol(r, s.tables.offsets, &offset_bits)) {
            whole = 0;
            break;
        }
        size_t distance = offset_bits <= 1
                              ? offset_bits + 1
                              : (size_t{1} << (offset_bits - 1)) + take(r, offset_bits - 1) + 1;
        if (distance > static_cast<size_t>(out - s.history)) {
            whole = 0;
            break;
        }
        copy_match(out, distance, length);
        out += length;
    }
    *out_at = out;
    return whole;
}

} // namespace

decode_end decode_static_huffman(unsigned window_bits, const decode_job &job) {
    decode_memory &memory = *job.memory;
    memory.history.resize(HISTORY_SIZE);
    memory.input.resize(INPUT_PIECE + ZERO_PAD);
    memory.tables.resize(CODE_TABLE_SIZE + 2 * SMALL_TABLE_SIZE);
    decoder_state s;
    s.reader = bit_reader{
        0,     0,     memory.input.data(), memory.input.data(), memory.input.data(), nullptr,
        false, false, job.source,          job.source_context};
    s.tables.codes.entries = memory.tables.data();
    s.tables.offsets.entries = s.tables.codes.entries + CODE_TABLE_SIZE;
    s.tables.lengths.entries = s.tables.offsets.entries + SMALL_TABLE_SIZE;
    unsigned offset_symbols = offset_symbols_for(window_bits);
    s.offsets = {offset_symbols, static_cast<unsigned>(std::bit_width(offset_symbols))};
    s.codes_left = 0;
    s.window = size_t{1} << window_bits;
    s.history = memory.history.data();

    uint8_t *const flush_at = s.history + s.window + OUTPUT_PIECE;
    uint8_t *out = s.history;
    uint8_t *unsent = s.history;
    uint64_t left = job.size;
    int whole = 1;
    while (left > 0 && whole) {
        uint8_t *start = out;
        size_t room = static_cast<size_t>(flush_at - out);
        whole = decode_until(s, &out, out + (left < room ? left : room)) && !overran(s.reader);
        uint64_t made = static_cast<uint64_t>(out - start);
        if (made >= left) {
            out = start + left;
            made = left;
        }
        left -= made;
        if (out < flush_at && left > 0) {
            continue;
        }
        if (!job.sink(job.sink_context, unsent, static_cast<size_t>(out - unsent))) {
            return DECODE_SINK_FAULT;
        }
        size_t kept = std::min(s.window, static_cast<size_t>(out - s.history));
        std::memmove(s.history, out - kept, kept);
        out = s.history + kept;
        unsent = out;
    }
    if (s.reader.read_fault) {
        return DECODE_READ_FAULT;
    }
    return whole ? DECODE_DONE : DECODE_DAMAGED;
}
