// Which stretches of a stream are stored without trying to pack them: random bytes, unless
// they repeat something the packer could copy.
#include "test_data.h"
#include "vdp/delta/plain_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t BLOCK = 16 << 10;

// The digit put in after every 97th character breaks up the repeats of the 56-character sentence.
// A pass can add two bytes, so the final resize trims a possible extra one.
bytes text(size_t n) {
    static const std::string words = "const value = node.kind; if (index) return next(value);\n";
    bytes out;
    for (size_t i = 0; out.size() < n; ++i) {
        out.push_back(static_cast<uint8_t>(words[i % words.size()]));
        if (i % 97 == 0) {
            out.push_back(static_cast<uint8_t>('0' + i % 10));
        }
    }
    out.resize(n);
    return out;
}

// The left operand is taken by value, so a chain grows one temporary while a named operand such as
// STRETCH stays unchanged.
bytes operator+(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both contents come from plain function pointers, so the lambdas in CASES must not capture, and
// nothing is generated until a test runs. The expected runs are half-open byte ranges of the
// stream, in order.
struct plain_case {
    const char *name;
    bytes (*dictionary)();
    bytes (*stream)();
    std::vector<plain_run> runs;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would dump the raw
// bytes of the struct.
void PrintTo(const plain_case &c, std::ostream *os) {
    *os << c.name;
}

const bytes STRETCH = random_bytes(12 * BLOCK, 1);

// In random_between_text the random bytes fill [100000, 600000), which is blocks 6.1 to 36.6, so
// the run covers [7, 36). In random_repeated_far_on the second STRETCH starts at block 12 + 64 =
// 76, where the run must end.
const plain_case CASES[] = {
    {"text", [] { return bytes(); }, [] { return text(64 * BLOCK); }, {}},
    {"random",
     [] { return bytes(); },
     [] { return random_bytes(64 * BLOCK, 2); },
     {{0, 64 * BLOCK}}},
    // Only whole blocks of random bytes count.
    {"random_between_text",
     [] { return bytes(); },
     [] { return text(100000) + random_bytes(500000, 3) + text(100000); },
     {{7 * BLOCK, 36 * BLOCK}}},
    {"random_too_short",
     [] { return bytes(); },
     [] { return text(4 * BLOCK) + random_bytes(3 * BLOCK, 4) + text(4 * BLOCK); },
     {}},
    {"random_of_fewer_values",
     [] { return bytes(); },
     [] { return random_bytes(64 * BLOCK, 5, 128); },
     {}},
    // A stretch seen before, further back than a short table reaches, is no plain stretch.
    {"random_repeated_far_on",
     [] { return bytes(); },
     [] { return STRETCH + random_bytes(64 * BLOCK, 6) + STRETCH; },
     {{0, 76 * BLOCK}}},
    {"random_in_the_dictionary",
     [] { return random_bytes(4 * BLOCK, 7) + STRETCH; },
     [] { return STRETCH; },
     {}},
};

class plain_runs_of : public testing::TestWithParam<plain_case> {};

TEST_P(plain_runs_of, stream) {
    const plain_case &c = GetParam();
    bytes dictionary = c.dictionary();
    bytes stream = c.stream();
    // The source works on pointers into these local vectors, so both must stay alive and unresized
    // until the search returns.
    span_stream whole{{stream.data(), stream.size()}, 0};
    stream_source source = span_source(&whole, {dictionary.data(), dictionary.size()});
    std::vector<plain_run> runs;
    find_plain_runs(source, &runs);
    // A wrong count has to stop the test here, as the loop indexes both lists by the same k.
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].begin, c.runs[k].begin) << k;
        EXPECT_EQ(runs[k].end, c.runs[k].end) << k;
    }
}

// Names become part of the test names, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, plain_runs_of, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<plain_case> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
