// Our -lh4- to -lh7- decoder on streams made token by token: every valid stream gives the
// content the tokens stand for, exactly as liblhasa's decoder gives it, whatever pieces the
// source hands over; every damaged one is refused, without reading or writing out of bounds.
#include "lha/decoders/decoder.h"
#include "lzh_encoder.h"

#include <functional>
#include <gtest/gtest.h>
#include <lhasa.h>
#include <optional>
#include <random>

namespace {

struct source {
    const std::string *packed;
    size_t at;
    size_t piece; // the most one pull gives
    bool fails;
};

long pull(void *context, uint8_t *buf, size_t size) {
    source *s = static_cast<source *>(context);
    if (s->fails) {
        return -1;
    }
    size_t n = std::min({size, s->piece, s->packed->size() - s->at});
    std::copy_n(s->packed->data() + s->at, n, buf);
    s->at += n;
    return static_cast<long>(n);
}

struct sink {
    std::string content;
    bool refuses;
};

int take(void *context, const uint8_t *data, size_t size) {
    sink *s = static_cast<sink *>(context);
    s->content.append(reinterpret_cast<const char *>(data), size);
    return s->refuses ? 0 : 1;
}

struct decoded {
    decode_end end;
    std::string content;
};

decoded decode(const char *method, const std::string &packed, uint64_t size,
               size_t piece = SIZE_MAX, bool source_fails = false, bool sink_refuses = false) {
    const member_decoder *decoder = find_decoder(method);
    EXPECT_NE(decoder, nullptr) << method;
    source in{&packed, 0, piece, source_fails};
    sink out{"", sink_refuses};
    decode_memory memory;
    decode_job job{size, pull, &in, take, &out, &memory};
    return {decoder->decode(decoder->window_bits, job), out.content};
}

size_t liblhasa_pull(void *buf, size_t size, void *context) {
    long got = pull(context, static_cast<uint8_t *>(buf), size);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// liblhasa's decoder on the same stream: the content, when it gives all of it.
std::optional<std::string> decode_with_liblhasa(const char *method, const std::string &packed,
                                                uint64_t size) {
    std::string name = method;
    source in{&packed, 0, SIZE_MAX, false};
    LHADecoder *decoder =
        lha_decoder_new(lha_decoder_for_name(name.data()), liblhasa_pull, &in, size);
    std::string content;
    uint8_t buf[4096];
    while (size_t got = lha_decoder_read(decoder, buf, sizeof buf)) {
        content.append(reinterpret_cast<const char *>(buf), got);
    }
    lha_decoder_free(decoder);
    if (content.size() != size) {
        return std::nullopt;
    }
    return content;
}

const char *const METHODS[] = {"-lh4-", "-lh5-", "-lh6-", "-lh7-"};
// -lh4- reaches as far back as -lh5-, as in liblhasa.
const unsigned WINDOW_BITS[] = {13, 13, 15, 16};

// Pseudo-random content: literals and matches as far back as the window and the content so
// far allow.
std::vector<lzss_token> mixed_tokens(size_t bytes, unsigned window_bits, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<lzss_token> tokens;
    size_t made = 0;
    while (made < bytes) {
        if (made < 8 || random() % 3 == 0) {
            tokens.push_back(literal(static_cast<uint8_t>("abcdefgh\n \x00\xff"[random() % 12])));
            ++made;
            continue;
        }
        size_t reach = std::min<size_t>(made, size_t{1} << window_bits);
        unsigned distance =
            static_cast<unsigned>(random() % 4 == 0 ? reach - random() % std::min<size_t>(reach, 16)
                                                    : 1 + random() % std::min<size_t>(reach, 64));
        unsigned length = 3 + random() % (random() % 8 == 0 ? 254 : 20);
        tokens.push_back(match(length, distance));
        made += length;
    }
    return tokens;
}

// Literal i used 2^i times, and offsets of every bit length the window allows, the
// shortest used most: codes as deep as one block allows.
std::vector<lzss_token> skewed_tokens(unsigned window_bits) {
    std::vector<lzss_token> tokens;
    for (unsigned i = 0; i < 15; ++i) {
        for (unsigned n = 0; n < (1u << i); ++n) {
            tokens.push_back(literal(static_cast<uint8_t>('A' + i)));
        }
    }
    tokens.push_back(literal('Z'));
    for (unsigned p = 0; p <= std::min(window_bits, 13u); ++p) {
        for (unsigned n = 0; n < (1u << (13 - p)); ++n) {
            unsigned offset = p == 0 ? 0 : (1u << (p - 1)) + n % (1u << (p - 1));
            tokens.push_back(match(3, offset + 1));
        }
    }
    return tokens;
}

std::vector<lzss_token> repeated(const std::vector<lzss_token> &unit, size_t times) {
    std::vector<lzss_token> tokens;
    for (size_t i = 0; i < times; ++i) {
        tokens.insert(tokens.end(), unit.begin(), unit.end());
    }
    return tokens;
}

std::vector<lzss_token> text(const std::string &bytes) {
    std::vector<lzss_token> tokens;
    for (char c : bytes) {
        tokens.push_back(literal(static_cast<uint8_t>(c)));
    }
    return tokens;
}

std::vector<lzss_token> operator+(std::vector<lzss_token> a, const std::vector<lzss_token> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tokens and an encoding of them that ends exactly on a byte boundary: literals with a
// one-bit code are added until it does.
std::string ending_on_a_byte(std::vector<lzss_token> *tokens) {
    for (;;) {
        bit_writer w;
        block_codes codes = codes_for(*tokens, 13);
        put_block_head(w, static_cast<uint32_t>(tokens->size()), codes, 13);
        put_tokens(w, *tokens, codes);
        if (w.bits % 8 == 0) {
            return finished(w);
        }
        tokens->push_back(literal('b'));
    }
}

struct valid_case {
    const char *title;
    std::vector<lzss_token> tokens;
    size_t block_tokens = 65535;
    size_t size_cut = 0; // bytes of the expansion past the member's size
};

std::vector<valid_case> valid_cases(unsigned window_bits) {
    size_t window = size_t{1} << window_bits;
    std::vector<lzss_token> far = mixed_tokens(window, window_bits, 1) +
                                  std::vector<lzss_token>{match(256, static_cast<unsigned>(window)),
                                                          match(3, static_cast<unsigned>(window))};
    return {
        {"literals", text("Hello, world.\r\nHello again.\r\n")},
        {"one literal only", text(std::string(1000, 'A'))},
        {"runs of one byte", text("x") + repeated({match(256, 1), match(3, 1), match(17, 1)}, 40)},
        {"overlapping matches at short distances",
         text("0123456789") + std::vector<lzss_token>{match(10, 2), match(33, 3), match(5, 4),
                                                      match(40, 5), match(7, 6), match(256, 7),
                                                      match(9, 8), match(100, 9), match(3, 16)}},
        {"the farthest distance and the longest match", far},
        {"codes as long as they can be", skewed_tokens(window_bits)},
        {"many small blocks", mixed_tokens(5000, window_bits, 2), 7},
        {"content in many pieces", mixed_tokens(1500000, window_bits, 3), 16000},
        {"a last match that runs past the size",
         text("abc") + std::vector<lzss_token>{match(200, 3)}, 65535, 150},
    };
}

TEST(StaticHuffmanDecoder, ValidStreamsGiveTheirContentAsLiblhasaDoes) {
    for (size_t m = 0; m < std::size(METHODS); ++m) {
        for (const valid_case &c : valid_cases(WINDOW_BITS[m])) {
            SCOPED_TRACE(std::string(METHODS[m]) + ": " + c.title);
            std::string packed = encode(c.tokens, WINDOW_BITS[m], c.block_tokens);
            std::string content = expand(c.tokens);
            content.resize(content.size() - c.size_cut);
            for (size_t piece : {SIZE_MAX, size_t{3}}) {
                decoded got = decode(METHODS[m], packed, content.size(), piece);
                EXPECT_EQ(got.end, DECODE_DONE);
                EXPECT_TRUE(got.content == content) << got.content.size() << " bytes";
            }
            std::optional<std::string> reference =
                decode_with_liblhasa(METHODS[m], packed, content.size());
            EXPECT_TRUE(reference == content);
        }
    }
}

TEST(StaticHuffmanDecoder, AStreamThatEndsOnAByteBoundaryIsWhole) {
    std::vector<lzss_token> tokens = text("ab");
    std::string packed = ending_on_a_byte(&tokens);
    decoded got = decode("-lh5-", packed, expand(tokens).size());
    EXPECT_EQ(got.end, DECODE_DONE);
    EXPECT_EQ(got.content, expand(tokens));
}

// A block head of `count` tokens whose length code has one symbol: every main code length
// that follows is then that symbol's, and takes no bits.
void put_one_symbol_length_code(bit_writer &w, uint32_t count, unsigned symbol) {
    put_bits(w, count, 16);
    put_bits(w, 0, 5);
    put_bits(w, symbol, 5);
}

std::string block_head_then(std::function<void(bit_writer &)> rest) {
    bit_writer w;
    rest(w);
    for (int i = 0; i < 4; ++i) {
        put_bits(w, 0, 32);
    }
    return finished(w);
}

// Two literals with two-bit codes, where half of the bit patterns would begin no code, and
// then "ab" in them.
std::string unused_patterns() {
    return block_head_then([](bit_writer &w) {
        block_codes codes{std::vector<uint8_t>(510, 0), std::vector<uint8_t>(14, 0)};
        codes.main['a'] = 2;
        codes.main['b'] = 2;
        put_block_head(w, 2, codes, 13);
        put_bits(w, 0, 2);
        put_bits(w, 1, 2);
    });
}

// The stream of `tokens` up to the byte that holds the end of the first token's code.
std::string cut_after_first_token(const std::vector<lzss_token> &tokens) {
    bit_writer w;
    block_codes codes = codes_for(tokens, 13);
    put_block_head(w, static_cast<uint32_t>(tokens.size()), codes, 13);
    put_tokens(w, {tokens[0]}, codes);
    return encode(tokens, 13).substr(0, (w.bits + 7) / 8);
}

struct damaged_case {
    const char *title;
    const char *method;
    std::string packed;
    uint64_t size;
};

std::vector<damaged_case> damaged_cases() {
    std::string whole = encode(mixed_tokens(20000, 13, 5), 13);
    std::vector<lzss_token> ends_in_zero_codes = text("b" + std::string(100, 'a'));
    return {
        {"a block of no codes", "-lh5-", block_head_then([](bit_writer &w) { put_bits(w, 0, 16); }),
         10},
        {"more length code lengths than symbols", "-lh5-", block_head_then([](bit_writer &w) {
             put_bits(w, 1, 16);
             put_bits(w, 20, 5);
         }),
         10},
        {"a one-symbol length code beyond its symbols", "-lh5-",
         block_head_then([](bit_writer &w) { put_one_symbol_length_code(w, 1, 19); }), 10},
        {"a code length over 16", "-lh5-", block_head_then([](bit_writer &w) {
             put_bits(w, 1, 16);
             put_bits(w, 1, 5);
             put_bits(w, 7, 3);
             put_bits(w, 0x3FF, 10);
             put_bits(w, 0, 1);
         }),
         10},
        {"lengths that claim more codes than exist", "-lh5-", block_head_then([](bit_writer &w) {
             // Length code symbols 0, 3 and 4 with one bit each; without the third, the rest
             // would be the one-bit code of 'a' and a literal 'a'.
             put_bits(w, 1, 16);
             put_bits(w, 5, 5);
             put_bits(w, 1, 3);
             put_bits(w, 0, 3);
             put_bits(w, 0, 3);
             put_bits(w, 0, 2);
             put_bits(w, 1, 3);
             put_bits(w, 1, 3);
             put_bits(w, 'a' + 1, 9);
             for (unsigned i = 0; i < 'a'; ++i) {
                 put_bits(w, 0, 1);
             }
             put_bits(w, 1, 1);
             put_bits(w, 0, 8);
             put_bits(w, 0, 1);
         }),
         1},
        {"more main code lengths than symbols", "-lh5-", block_head_then([](bit_writer &w) {
             put_one_symbol_length_code(w, 1, 3);
             put_bits(w, 511, 9);
         }),
         10},
        {"a one-symbol main code beyond its symbols", "-lh5-", block_head_then([](bit_writer &w) {
             // A block of one literal, then one whose only symbol would be a match of 257.
             for (unsigned symbol : {unsigned{'x'}, 510u}) {
                 put_one_symbol_length_code(w, 1, 3);
                 put_bits(w, 0, 9);
                 put_bits(w, symbol, 9);
                 put_bits(w, 0, 4);
                 put_bits(w, 0, 4);
             }
         }),
         258},
        {"unused symbols past the last one", "-lh5-", block_head_then([](bit_writer &w) {
             // Length code symbols 2 and 4 with one bit each: symbol 0 gets length 2, then a
             // run of 531 unused symbols goes past the 510 there are.
             put_bits(w, 1, 16);
             put_bits(w, 5, 5);
             put_bits(w, 0, 3);
             put_bits(w, 0, 3);
             put_bits(w, 1, 3);
             put_bits(w, 1, 2);
             put_bits(w, 1, 3);
             put_bits(w, 510, 9);
             put_bits(w, 1, 1);
             put_bits(w, 0, 1);
             put_bits(w, 511, 9);
             put_bits(w, 0, 8);
             put_bits(w, 0, 2);
         }),
         1},
        {"a one-symbol offset code beyond its symbols", "-lh5-", block_head_then([](bit_writer &w) {
             put_one_symbol_length_code(w, 1, 3);
             put_bits(w, 0, 9);
             put_bits(w, 'a', 9);
             put_bits(w, 0, 4);
             put_bits(w, 14, 4);
         }),
         10},
        {"more offset lengths than symbols", "-lh5-", block_head_then([](bit_writer &w) {
             put_one_symbol_length_code(w, 1, 3);
             put_bits(w, 0, 9);
             put_bits(w, 'a', 9);
             put_bits(w, 15, 4);
         }),
         10},
        {"lengths that leave bit patterns unused", "-lh5-", unused_patterns(), 2},
        {"a match that reaches before the start", "-lh5-",
         encode(text("x") + std::vector<lzss_token>{match(3, 2)}, 13), 4},
        {"a stream cut short", "-lh5-", whole.substr(0, whole.size() / 2),
         expand(mixed_tokens(20000, 13, 5)).size()},
        // The most used literal has the code of 0 bits, so the zeros a lenient reader would
        // put after the cut make the content it stood for.
        {"a stream cut where zeros would go on", "-lh5-", cut_after_first_token(ends_in_zero_codes),
         expand(ends_in_zero_codes).size()},
        {"content longer than the stream", "-lh5-", encode(text("abc"), 13), 4},
        {"no stream at all", "-lh7-", "", 1},
    };
}

TEST(StaticHuffmanDecoder, DamagedStreamsAreRefused) {
    for (const damaged_case &c : damaged_cases()) {
        SCOPED_TRACE(c.title);
        for (size_t piece : {SIZE_MAX, size_t{1}}) {
            decoded got = decode(c.method, c.packed, c.size, piece);
            EXPECT_EQ(got.end, DECODE_DAMAGED);
            EXPECT_LE(got.content.size(), c.size);
        }
    }
}

// A block of `count` tokens whose length code and offset code have no symbols at all, and
// whose main code is the one symbol `only`.
void put_block_of_unused_codes(bit_writer &w, uint32_t count, unsigned only) {
    put_bits(w, count, 16);
    put_bits(w, 3, 5);
    for (int i = 0; i < 3; ++i) {
        put_bits(w, 0, 3);
    }
    put_bits(w, 0, 2);
    put_bits(w, 0, 9);
    put_bits(w, only, 9);
    put_bits(w, 14, 4);
    for (int i = 0; i < 14; ++i) {
        put_bits(w, 0, 3);
    }
}

TEST(StaticHuffmanDecoder, ACodeOfNoSymbolsIsTakenUntilItIsUsed) {
    bit_writer unused;
    put_block_of_unused_codes(unused, 2, 'q');
    std::string packed = finished(unused);
    decoded got = decode("-lh5-", packed, 2);
    EXPECT_EQ(got.end, DECODE_DONE);
    EXPECT_EQ(got.content, "qq");
    EXPECT_TRUE(decode_with_liblhasa("-lh5-", packed, 2) == std::string("qq"));

    // The second block's only symbol is a match, whose offset has no code.
    bit_writer used = unused;
    put_block_of_unused_codes(used, 1, 256);
    EXPECT_EQ(decode("-lh5-", finished(used), 5).end, DECODE_DAMAGED);
}

TEST(StaticHuffmanDecoder, FaultsOfTheSourceAndTheSinkAreTold) {
    std::string packed = encode(text("some content"), 13);
    EXPECT_EQ(decode("-lh5-", packed, 12, SIZE_MAX, true).end, DECODE_READ_FAULT);
    EXPECT_EQ(decode("-lh5-", packed, 12, SIZE_MAX, false, true).end, DECODE_SINK_FAULT);
}

TEST(StaticHuffmanDecoder, OnlyTheStaticHuffmanMethodsAreOurs) {
    for (const char *method : {"-lh0-", "-lh1-", "-lzs-", "-lz5-", "-lh8-", "-lhd-"}) {
        EXPECT_EQ(find_decoder(method), nullptr) << method;
    }
}

} // namespace
