// A small encoder for -lh4- to -lh7- streams, for the cases no archiver writes on purpose:
// chosen matches, codes of every shape, many blocks, and heads broken in one field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A literal byte, or a match of `length` bytes that begins `distance` bytes back.
struct lzss_token {
    unsigned length; // 0 for a literal
    unsigned distance;
    uint8_t literal;
};

lzss_token literal(uint8_t byte);
lzss_token match(unsigned length, unsigned distance);

// What the tokens stand for; a match that reaches before the start takes '?' bytes there.
std::string expand(const std::vector<lzss_token> &tokens);

// Bits, the first one at the top of each byte.
struct bit_writer {
    std::string bytes;
    size_t bits = 0;
};

// The low `count` bits of `value` (at most 32), the highest first.
void put_bits(bit_writer &w, uint32_t value, unsigned count);
// The bytes written, the last one filled up with 0 bits.
std::string finished(const bit_writer &w);

// The code lengths of one block: for the literals and match lengths, and for the offsets.
struct block_codes {
    std::vector<uint8_t> main;
    std::vector<uint8_t> offsets;
};

unsigned offset_symbols(unsigned window_bits);
unsigned offset_count_bits(unsigned window_bits);

// Huffman code lengths (at most 16) for how often each symbol is used.
std::vector<uint8_t> code_lengths(const std::vector<size_t> &uses);
// The lengths the block's tokens call for.
block_codes codes_for(const std::vector<lzss_token> &tokens, unsigned window_bits);

// A block head for `count` tokens; a code of one used symbol takes the one-symbol form.
void put_block_head(bit_writer &w, uint32_t count, const block_codes &codes, unsigned window_bits);
void put_tokens(bit_writer &w, const std::vector<lzss_token> &tokens, const block_codes &codes);

// The whole stream, in blocks of at most `block_tokens` tokens.
std::string encode(const std::vector<lzss_token> &tokens, unsigned window_bits,
                   size_t block_tokens = 65535);
