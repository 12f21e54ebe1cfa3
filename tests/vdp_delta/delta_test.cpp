// Round trips of the delta engine over generated old/new pairs, and decoding of damaged,
// cut and extended payloads.
#include "test_data.h"
#include "vdp/delta/brotli_whole.h"
#include "vdp/delta/delta.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// std::mt19937's sequence is fixed by the standard, so every run sees the same data.
struct generator {
    std::mt19937 rng;
    explicit generator(uint32_t seed) : rng(seed) {}
    uint32_t below(uint32_t n) {
        return static_cast<uint32_t>(rng() % n);
    }
};

// Lines of words from a small vocabulary, the way source text repeats itself.
bytes text_like(size_t n, uint32_t seed) {
    static const char *const words[] = {"function", "return", "const", "value", "index",
                                        "node",     "if",     "else",  "(",     ")",
                                        "{",        "}",      "=",     ";",     "kind"};
    generator g(seed);
    bytes out;
    while (out.size() < n) {
        std::string w = words[g.below(15)];
        if (g.below(4) == 0) {
            w += std::to_string(g.below(1000));
        }
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(g.below(8) == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

void put32(bytes *b, size_t pos, uint32_t v) {
    std::memcpy(b->data() + pos, &v, 4);
}

// Functions of filler bytes that call each other with E8 rel32, laid out from `sizes`. Calls
// name their targets by function number, so a version with other sizes has every call
// displacement changed while the code around stays the same.
bytes code_like(const std::vector<size_t> &sizes, uint32_t seed) {
    std::vector<size_t> starts;
    size_t total = 0;
    for (size_t s : sizes) {
        starts.push_back(total);
        total += s;
    }
    bytes out(total);
    for (size_t f = 0; f < sizes.size(); ++f) {
        generator g(seed + static_cast<uint32_t>(f));
        size_t end = starts[f] + sizes[f];
        for (size_t p = starts[f]; p < end;) {
            if (g.below(6) == 0 && p + 5 <= end) {
                size_t target = starts[g.below(static_cast<uint32_t>(sizes.size()))];
                out[p] = 0xE8;
                put32(&out, p + 1, static_cast<uint32_t>(target - (p + 5)));
                p += 5;
            } else {
                out[p++] = static_cast<uint8_t>(0x40 + g.below(24));
            }
        }
    }
    return out;
}

std::vector<size_t> function_sizes(size_t count, uint32_t seed) {
    generator g(seed);
    std::vector<size_t> sizes(count);
    for (size_t &s : sizes) {
        s = 64 + g.below(2000);
    }
    return sizes;
}

bytes concat(const bytes &a, const bytes &b) {
    bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

bytes with_changed_bytes(bytes b, size_t count, uint32_t seed) {
    generator g(seed);
    for (size_t i = 0; i < count; ++i) {
        b[g.below(static_cast<uint32_t>(b.size()))] ^= static_cast<uint8_t>(1 + g.below(255));
    }
    return b;
}

// Changes every `step`-th byte, so that no long stretch matches exactly.
bytes with_every_byte_changed(bytes b, size_t step) {
    for (size_t i = 0; i < b.size(); i += step) {
        b[i] ^= 0x55;
    }
    return b;
}

// Moves `count` blocks of `block` bytes each to other places.
bytes with_moved_blocks(bytes b, size_t count, size_t block, uint32_t seed) {
    generator g(seed);
    for (size_t i = 0; i < count; ++i) {
        auto from = b.begin() + g.below(static_cast<uint32_t>(b.size() - block));
        bytes moved(from, from + static_cast<long>(block));
        b.erase(from, from + static_cast<long>(block));
        b.insert(b.begin() + g.below(static_cast<uint32_t>(b.size())), moved.begin(), moved.end());
    }
    return b;
}

// Inserts `count` blocks of `block` fresh bytes and deletes as many others.
bytes with_inserted_blocks(bytes b, size_t count, size_t block, uint32_t seed) {
    generator g(seed);
    for (size_t i = 0; i < count; ++i) {
        bytes fresh = random_bytes(block, seed + static_cast<uint32_t>(i));
        b.insert(b.begin() + g.below(static_cast<uint32_t>(b.size())), fresh.begin(), fresh.end());
        auto gone = b.begin() + g.below(static_cast<uint32_t>(b.size() - block));
        b.erase(gone, gone + static_cast<long>(block));
    }
    return b;
}

bytes repeated(const std::string &unit, size_t n) {
    bytes out;
    while (out.size() < n) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    out.resize(n);
    return out;
}

struct pair_case {
    const char *name;
    bytes (*old_content)();
    bytes (*new_content)();
    // The payload must not exceed this share of the new size (plus a few bytes of framing):
    // a matcher that stops finding what it should shows up here.
    double max_ratio;
};

constexpr size_t FRAMING = 64;
constexpr int THREADS = 4;

const pair_case CASES[] = {
    {"both_empty", [] { return bytes(); }, [] { return bytes(); }, 0},
    {"old_empty_text", [] { return bytes(); }, [] { return text_like(200000, 1); }, 0.35},
    {"old_empty_tiny", [] { return bytes(); },
     [] {
         return bytes{'h', 'i'};
     },
     1},
    {"new_empty", [] { return text_like(50000, 2); }, [] { return bytes(); }, 0},
    {"all_equal_same", [] { return bytes(1 << 20, 0); }, [] { return bytes(1 << 20, 0); }, 0},
    {"all_equal_longer", [] { return bytes(300000, 'a'); }, [] { return bytes(500000, 'a'); },
     0.001},
    {"all_equal_other_byte", [] { return bytes(300000, 0); }, [] { return bytes(300000, 0xFF); },
     0.001},
    {"random_unrelated", [] { return random_bytes(200000, 3); },
     [] { return random_bytes(200000, 4); }, 1},
    {"random_same", [] { return random_bytes(200000, 5); }, [] { return random_bytes(200000, 5); },
     0.001},
    {"random_small_edits", [] { return random_bytes(500000, 6); },
     [] { return with_changed_bytes(random_bytes(500000, 6), 40, 7); }, 0.002},
    {"random_moved_blocks", [] { return random_bytes(600000, 8); },
     [] { return with_moved_blocks(random_bytes(600000, 8), 10, 4096, 9); }, 0.002},
    // 10 fresh blocks of 4096 random bytes are 6.8% of the new content.
    {"random_inserted_blocks", [] { return random_bytes(600000, 8); },
     [] { return with_inserted_blocks(random_bytes(600000, 8), 10, 4096, 9); }, 0.07},
    {"long_repeats", [] { return repeated("abc", 1 << 20); },
     [] { return with_changed_bytes(repeated("abc", 1 << 20), 5, 10); }, 0.001},
    {"long_repeat_blocks", [] { return repeated(std::string(999, 'x') + "y", 700000); },
     [] { return repeated(std::string(1003, 'x') + "z", 800000); }, 0.01},
    {"equal_text", [] { return text_like(500000, 11); }, [] { return text_like(500000, 11); },
     0.001},
    {"text_moved_blocks", [] { return text_like(1000000, 12); },
     [] { return with_moved_blocks(text_like(1000000, 12), 20, 8000, 13); }, 0.002},
    // 20 fresh blocks of 2000 random bytes are 4% of the new content.
    {"text_inserted_blocks", [] { return text_like(1000000, 12); },
     [] { return with_inserted_blocks(text_like(1000000, 12), 20, 2000, 13); }, 0.042},
    {"large_small_edits", [] { return text_like(2500000, 14); },
     [] { return with_changed_bytes(text_like(2500000, 14), 30, 15); }, 0.001},
    {"code_shifted_calls", [] { return code_like(function_sizes(1500, 16), 17); },
     [] {
         std::vector<size_t> sizes = function_sizes(1500, 16);
         for (size_t f = 0; f < sizes.size(); f += 7) {
             sizes[f] += 16;
         }
         return code_like(sizes, 17);
     },
     0.02},
    // No exact match is long enough for the block hashes, so the suffix index spans all of
    // the old content in several parts: a moved block missed in one of them costs 1%.
    {"large_changed_everywhere", [] { return random_bytes(6 << 20, 28); },
     [] {
         return with_moved_blocks(with_every_byte_changed(random_bytes(6 << 20, 28), 40), 12,
                                  1 << 16, 29);
     },
     0.025},
    {"new_is_old_twice", [] { return text_like(100000, 18); },
     [] { return concat(text_like(100000, 18), text_like(100000, 18)); }, 0.01},
    // Every new byte in a long exact match (a release cut short, one grown by a copy of its
    // start), and all of the old content inside the new one between fresh bytes.
    {"random_cut_short", [] { return random_bytes(400000, 33); },
     [] {
         bytes cut = random_bytes(400000, 33);
         cut.resize(300000);
         return cut;
     },
     0.001},
    {"random_grown_by_its_start", [] { return random_bytes(400000, 34); },
     [] {
         bytes start = random_bytes(400000, 34);
         start.resize(100000);
         return concat(random_bytes(400000, 34), start);
     },
     0.001},
    {"random_old_inside_new", [] { return random_bytes(400000, 35); },
     [] {
         return concat(concat(random_bytes(20000, 36), random_bytes(400000, 35)),
                       random_bytes(20000, 37));
     },
     0.1},
    // Random stretches among text, such as compressed data inside a binary: stored as they
    // are while the text around them is packed, with and without old content to match.
    {"old_empty_random_between_text", [] { return bytes(); },
     [] {
         return concat(concat(text_like(300000, 19), random_bytes(300000, 20)),
                       text_like(300000, 21));
     },
     0.56},
    {"old_empty_random_first", [] { return bytes(); },
     [] { return concat(random_bytes(200000, 22), text_like(300000, 23)); }, 0.58},
    {"literals_random_between_text", [] { return text_like(400000, 24); },
     [] {
         return concat(concat(text_like(200000, 25), random_bytes(300000, 26)),
                       concat(text_like(400000, 24), text_like(200000, 27)));
     },
     0.4},
    {"tiny_change", [] { return bytes{'a'}; }, [] { return bytes{'b'}; }, 1},
    {"tiny_growth",
     [] {
         return bytes{'a', 'b'};
     },
     [] {
         return bytes{'a', 'b', 'c'};
     },
     1},
};

void PrintTo(const pair_case &c, std::ostream *os) {
    *os << c.name;
}

class delta_round_trip : public testing::TestWithParam<pair_case> {};

// The encoder writes the bare methods where they exist; the entry's hash checks what they give.
int known_method(uint8_t m) {
    return m == METHOD_STORED || m == METHOD_ZSTD_PREFIX_BARE || m == METHOD_COVERS_BARE ||
           m == METHOD_LZMA2 || m == METHOD_BROTLI;
}

TEST_P(delta_round_trip, rebuilds_new_content_from_small_payload) {
    const pair_case &c = GetParam();
    bytes old_data = c.old_content();
    bytes new_data = c.new_content();
    bytes payload;
    uint8_t method = 0xFF;
    ASSERT_EQ(delta_encode(old_data.data(), old_data.size(), new_data.data(), new_data.size(), 1,
                           &payload, &method),
              1);
    EXPECT_TRUE(known_method(method)) << int(method);
    // Threads change how long it takes, never the bytes.
    bytes threaded;
    uint8_t threaded_method = 0xFF;
    ASSERT_EQ(delta_encode(old_data.data(), old_data.size(), new_data.data(), new_data.size(),
                           THREADS, &threaded, &threaded_method),
              1);
    EXPECT_EQ(threaded_method, method);
    EXPECT_TRUE(threaded == payload);
    EXPECT_LE(payload.size(), c.max_ratio * new_data.size() + FRAMING) << int(method);
    bytes out(new_data.size(), 0x5A);
    ASSERT_EQ(delta_decode(method, old_data.data(), old_data.size(), payload.data(), payload.size(),
                           out.data(), out.size()),
              1)
        << int(method);
    EXPECT_TRUE(out == new_data);
    // The checked form, for files whose readers know only methods 1 to 4, gives the same.
    ASSERT_EQ(
        delta_checked_form(old_data.size(), new_data.data(), new_data.size(), &method, &payload),
        1);
    EXPECT_TRUE(method == METHOD_STORED || method_checks_content(method)) << int(method);
    std::fill(out.begin(), out.end(), 0x5A);
    ASSERT_EQ(delta_decode(method, old_data.data(), old_data.size(), payload.data(), payload.size(),
                           out.data(), out.size()),
              1)
        << int(method);
    EXPECT_TRUE(out == new_data);
}

INSTANTIATE_TEST_SUITE_P(pairs, delta_round_trip, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<pair_case> &param) {
                             return std::string(param.param.name);
                         });

struct encoded {
    bytes old_data;
    bytes new_data;
    bytes payload;
    uint8_t method;
};

encoded encode_pair(bytes old_data, bytes new_data) {
    encoded e{std::move(old_data), std::move(new_data), {}, 0};
    EXPECT_EQ(delta_encode(e.old_data.data(), e.old_data.size(), e.new_data.data(),
                           e.new_data.size(), 1, &e.payload, &e.method),
              1);
    return e;
}

// The same payload with its own check (methods 1 to 3).
encoded checked(encoded e) {
    EXPECT_EQ(delta_checked_form(e.old_data.size(), e.new_data.data(), e.new_data.size(), &e.method,
                                 &e.payload),
              1);
    return e;
}

int decodes(const encoded &e, const bytes &payload, size_t new_size) {
    bytes out(new_size);
    return delta_decode(e.method, e.old_data.data(), e.old_data.size(), payload.data(),
                        payload.size(), out.data(), out.size());
}

// One payload of each method an encoder picks for a kind of input.
struct method_case {
    const char *name;
    encoded (*make)();
    uint8_t method;
};

encoded covers_pair() {
    bytes old_data = text_like(300000, 20);
    return encode_pair(old_data, with_moved_blocks(old_data, 5, 3000, 21));
}

encoded branches_pair() {
    std::vector<size_t> sizes = function_sizes(400, 22);
    bytes old_data = code_like(sizes, 23);
    sizes[3] += 9;
    return encode_pair(old_data, code_like(sizes, 23));
}

// Text of the same words but without long matches: zstd's short matches into the old content
// win.
encoded zstd_pair() {
    return encode_pair(text_like(3000, 24), text_like(3000, 25));
}

// An added text too large for brotli alone.
encoded lzma2_pair() {
    return encode_pair(bytes(), text_like(BROTLI_TEXT_MAX + 4096, 26));
}

const method_case METHOD_CASES[] = {
    {"covers", covers_pair, METHOD_COVERS_BARE},
    {"covers_with_branches", branches_pair, METHOD_COVERS_BARE},
    {"zstd_prefix", zstd_pair, METHOD_ZSTD_PREFIX_BARE},
    {"lzma2", lzma2_pair, METHOD_LZMA2},
    {"brotli_addition", [] { return encode_pair(bytes(), text_like(3000, 29)); }, METHOD_BROTLI},
    // A small text whose old content has nothing to give.
    {"brotli_change", [] { return encode_pair(random_bytes(3000, 30), text_like(2000, 31)); },
     METHOD_BROTLI},
    {"stored", [] { return encode_pair(bytes(), random_bytes(5000, 27)); }, METHOD_STORED},
    {"covers_checked", [] { return checked(covers_pair()); }, METHOD_COVERS},
    {"covers_with_branches_checked", [] { return checked(branches_pair()); }, METHOD_COVERS},
    {"zstd_prefix_checked", [] { return checked(zstd_pair()); }, METHOD_ZSTD_PREFIX},
};

void PrintTo(const method_case &c, std::ostream *os) {
    *os << c.name;
}

class delta_damage : public testing::TestWithParam<method_case> {};

// Cases whose payload checks on its own what it gives; a bare payload leaves that to the
// entry's hash, so damage in it may give other bytes.
class delta_checked_damage : public testing::TestWithParam<method_case> {};

template <size_t N> std::vector<method_case> self_checking(const method_case (&cases)[N]) {
    std::vector<method_case> out;
    for (const method_case &c : cases) {
        if (method_checks_content(c.method)) {
            out.push_back(c);
        }
    }
    return out;
}

std::string case_name(const testing::TestParamInfo<method_case> &param) {
    return param.param.name;
}

// About this many positions of a payload are tried for each kind of damage.
constexpr size_t DAMAGE_POSITIONS = 400;

size_t damage_step(size_t size) {
    return size / DAMAGE_POSITIONS + 1;
}

TEST_P(delta_damage, cut_payloads_are_refused) {
    encoded e = GetParam().make();
    ASSERT_EQ(e.method, GetParam().method);
    ASSERT_EQ(decodes(e, e.payload, e.new_data.size()), 1);
    for (size_t keep = 0; keep < e.payload.size(); keep += damage_step(e.payload.size())) {
        bytes cut(e.payload.begin(), e.payload.begin() + static_cast<long>(keep));
        EXPECT_EQ(decodes(e, cut, e.new_data.size()), 0) << "kept " << keep;
    }
}

TEST_P(delta_damage, extended_payloads_are_refused) {
    encoded e = GetParam().make();
    for (const bytes &tail : {bytes{0}, bytes{0xFF}, random_bytes(16, 28)}) {
        EXPECT_EQ(decodes(e, concat(e.payload, tail), e.new_data.size()), 0) << tail.size();
    }
}

TEST_P(delta_damage, other_sizes_are_refused) {
    encoded e = GetParam().make();
    EXPECT_EQ(decodes(e, e.payload, e.new_data.size() + 1), 0);
    EXPECT_EQ(decodes(e, e.payload, e.new_data.size() - 1), 0);
}

// A flipped bit either makes the decoder refuse or leaves the result the same (a bit the
// decoder does not depend on, such as one in a size hint); it never gives other bytes.
TEST_P(delta_checked_damage, damaged_payloads_never_give_other_content) {
    encoded e = GetParam().make();
    generator g(29);
    size_t refused = 0;
    size_t tried = 0;
    for (size_t pos = 0; pos < e.payload.size(); pos += damage_step(e.payload.size())) {
        bytes damaged = e.payload;
        damaged[pos] ^= static_cast<uint8_t>(1u << g.below(8));
        bytes out(e.new_data.size());
        int ok = delta_decode(e.method, e.old_data.data(), e.old_data.size(), damaged.data(),
                              damaged.size(), out.data(), out.size());
        EXPECT_TRUE(!ok || out == e.new_data) << "at " << pos;
        refused += !ok;
        ++tried;
    }
    EXPECT_GT(refused, tried * 9 / 10);
}

TEST_P(delta_checked_damage, other_old_content_is_refused) {
    encoded e = GetParam().make();
    if (e.old_data.empty() || e.method == METHOD_STORED) {
        GTEST_SKIP() << "the payload does not depend on the old content";
    }
    for (uint8_t &b : e.old_data) {
        ++b;
    }
    EXPECT_EQ(decodes(e, e.payload, e.new_data.size()), 0);
}

TEST_P(delta_damage, other_methods_refuse_the_payload) {
    encoded e = GetParam().make();
    for (uint8_t m : {METHOD_STORED, METHOD_ZSTD_PREFIX, METHOD_COVERS, METHOD_LZMA2,
                      METHOD_ZSTD_PREFIX_BARE, METHOD_COVERS_BARE, METHOD_BROTLI}) {
        if (m == e.method || (m == METHOD_STORED && e.payload.size() != e.new_data.size())) {
            continue;
        }
        encoded other = e;
        other.method = m;
        EXPECT_EQ(decodes(other, e.payload, e.new_data.size()), 0) << int(m);
    }
}

// Sizes that the framing of the payload cannot give are refused before any memory is spent
// on them: the largest a .vdp may declare, and one byte past the true size for the methods
// whose framing tells the size exactly.
TEST_P(delta_damage, declared_sizes_the_framing_cannot_give_are_refused_unread) {
    encoded e = GetParam().make();
    size_t size = e.new_data.size();
    EXPECT_EQ(
        delta_can_rebuild(e.method, e.old_data.size(), e.payload.data(), e.payload.size(), size),
        1);
    EXPECT_EQ(delta_can_rebuild(e.method, e.old_data.size(), e.payload.data(), e.payload.size(),
                                0xFFFFFFFF),
              0);
    if (e.method == METHOD_STORED || e.method == METHOD_LZMA2) {
        EXPECT_EQ(delta_can_rebuild(e.method, e.old_data.size(), e.payload.data(), e.payload.size(),
                                    size + 1),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(methods, delta_damage, testing::ValuesIn(METHOD_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(methods, delta_checked_damage,
                         testing::ValuesIn(self_checking(METHOD_CASES)), case_name);

// The old content and the new one as a streaming decode sees them: reads outside the old
// content fail, and either side can be made to fail after a number of calls.
struct recording_io {
    const bytes *old_data;
    bytes out;
    size_t reads = 0;
    size_t puts = 0;
    size_t fail_read_at = SIZE_MAX;
    size_t fail_put_at = SIZE_MAX;
};

int recording_read(void *self, uint64_t pos, uint8_t *dst, size_t n) {
    auto *r = static_cast<recording_io *>(self);
    if (r->reads++ == r->fail_read_at || pos > r->old_data->size() ||
        n > r->old_data->size() - pos) {
        return 0;
    }
    std::memcpy(dst, r->old_data->data() + pos, n);
    return 1;
}

int recording_put(void *self, const uint8_t *data, size_t n) {
    auto *r = static_cast<recording_io *>(self);
    if (r->puts++ == r->fail_put_at) {
        return 0;
    }
    r->out.insert(r->out.end(), data, data + n);
    return 1;
}

int decodes_streamed(const encoded &e, recording_io *r) {
    delta_io io{r, recording_read, recording_put};
    return delta_decode_stream(e.method, e.old_data.size(), e.payload.data(), e.payload.size(),
                               e.new_data.size(), io);
}

class delta_stream : public testing::TestWithParam<method_case> {};
class delta_checked_stream : public testing::TestWithParam<method_case> {};

TEST_P(delta_stream, rebuilds_the_content_reading_only_inside_the_old_one) {
    encoded e = GetParam().make();
    ASSERT_EQ(e.method, GetParam().method);
    recording_io r{&e.old_data, {}};
    ASSERT_EQ(decodes_streamed(e, &r), 1);
    EXPECT_TRUE(r.out == e.new_data);
}

TEST_P(delta_stream, a_failing_read_or_write_stops_the_decode) {
    encoded e = GetParam().make();
    recording_io counted{&e.old_data, {}};
    ASSERT_EQ(decodes_streamed(e, &counted), 1);
    for (size_t k = 0; k < counted.reads; k += counted.reads / 8 + 1) {
        recording_io r{&e.old_data, {}};
        r.fail_read_at = k;
        EXPECT_EQ(decodes_streamed(e, &r), 0) << "read " << k;
    }
    for (size_t k = 0; k < counted.puts; k += counted.puts / 8 + 1) {
        recording_io r{&e.old_data, {}};
        r.fail_put_at = k;
        EXPECT_EQ(decodes_streamed(e, &r), 0) << "put " << k;
    }
}

TEST_P(delta_checked_stream, damage_inside_a_packed_stream_is_refused) {
    encoded e = GetParam().make();
    // Past the heads, where the packed streams lie.
    for (size_t k = e.payload.size() / 4; k < e.payload.size(); k += e.payload.size() / 16) {
        bytes damaged = e.payload;
        damaged[k] ^= 0x55;
        encoded d{e.old_data, e.new_data, damaged, e.method};
        recording_io r{&e.old_data, {}};
        EXPECT_EQ(decodes_streamed(d, &r), 0) << "byte " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(methods, delta_stream, testing::ValuesIn(METHOD_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(methods, delta_checked_stream,
                         testing::ValuesIn(self_checking(METHOD_CASES)), case_name);

// Payloads whose large streams are read ahead on a thread of their own while they are decoded:
// a difference stream and a literal stream of several hundred kilobytes, and a whole content
// packed on its own.
const method_case READ_AHEAD_CASES[] = {
    {"covers_read_ahead",
     [] {
         bytes old_data = random_bytes(1 << 20, 30);
         bytes new_data = old_data;
         bytes steps = random_bytes(new_data.size() / 10 + 1, 33);
         for (size_t i = 0, k = 0; i < new_data.size(); i += 10 + steps[k++] % 4) {
             new_data[i] = static_cast<uint8_t>(new_data[i] + 1 + steps[k] % 200);
         }
         bytes text = text_like(400000, 31);
         new_data.insert(new_data.begin() + (1 << 19), text.begin(), text.end());
         return encode_pair(old_data, new_data);
     },
     METHOD_COVERS_BARE},
    {"lzma2_read_ahead", [] { return encode_pair(bytes(), text_like(600000, 32)); }, METHOD_LZMA2},
};

INSTANTIATE_TEST_SUITE_P(read_ahead, delta_stream, testing::ValuesIn(READ_AHEAD_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(read_ahead, delta_checked_stream,
                         testing::ValuesIn(self_checking(READ_AHEAD_CASES)), case_name);

// A zstd frame for METHOD_ZSTD_PREFIX made with the given window, which zstd keeps in the
// frame when it does not know the content's size before it starts.
bytes zstd_frame(const bytes &content, int window_log) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    bytes out(ZSTD_compressBound(content.size()) + 64);
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    ZSTD_inBuffer in{content.data(), content.size(), 0};
    size_t left = ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_continue);
    while (!ZSTD_isError(left)) {
        left = ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end);
        if (left == 0) {
            break;
        }
    }
    ZSTD_freeCCtx(cctx);
    out.resize(ZSTD_isError(left) ? 0 : o.pos);
    return out;
}

// The window may reach from the end of the new content to the start of the old one, rounded
// up to a power of two and at least 2^10: for 3000 + 3000 bytes, 2^13.
TEST(delta_decode_method, zstd_frames_asking_for_a_larger_window_are_refused) {
    bytes old_data = text_like(3000, 32);
    bytes new_data = text_like(3000, 33);
    struct window_case {
        int log;
        int accepted;
    };
    for (window_case c : {window_case{10, 1}, {13, 1}, {14, 0}, {27, 0}}) {
        {
            uint8_t method = METHOD_ZSTD_PREFIX;
            bytes frame = zstd_frame(new_data, c.log);
            ASSERT_FALSE(frame.empty());
            bytes out(new_data.size());
            ZSTD_DCtx *dctx = ZSTD_createDCtx();
            ZSTD_DCtx_refPrefix(dctx, old_data.data(), old_data.size());
            ASSERT_EQ(ZSTD_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size()),
                      out.size())
                << "zstd itself takes the frame";
            ZSTD_freeDCtx(dctx);
            EXPECT_EQ(delta_decode(method, old_data.data(), old_data.size(), frame.data(),
                                   frame.size(), out.data(), out.size()),
                      c.accepted)
                << "window 2^" << c.log;
            encoded e{old_data, new_data, frame, method};
            recording_io r{&old_data, {}};
            EXPECT_EQ(decodes_streamed(e, &r), c.accepted) << "streamed, window 2^" << c.log;
        }
    }
}

TEST(delta_decode_method, unknown_methods_are_refused) {
    encoded e = encode_pair(text_like(1000, 30), text_like(1000, 31));
    for (int m = METHOD_BROTLI + 1; m <= 0xFF; ++m) {
        encoded other = e;
        other.method = static_cast<uint8_t>(m);
        EXPECT_EQ(decodes(other, e.payload, e.new_data.size()), 0) << m;
    }
}

} // namespace
