/*
 * Checks that a message template leaves in pieces, fixed text by the encoding service and names by
 * the raw one. A console_recorder replaces the four output functions of the global `os` for its
 * lifetime, and the replacements append to `seen`. The brackets in the expected strings thus show
 * which way each piece went.
 */
#include "platform/console.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What reached the console, fixed text in [brackets] and raw names as they are.
std::string seen;

void record_fixed(const char *text) {
    seen.append("[").append(text).append("]");
}

void record_raw(const char *bytes, size_t size) {
    seen.append(bytes, size);
}

struct console_recorder {
    // Copied by the member initializer, before the constructor body overwrites the functions, so
    // the destructor can put the whole table back.
    platform_services saved = os;
    console_recorder() {
        seen.clear();
        os.put_error = record_fixed;
        os.put_error_raw = record_raw;
        os.put_output = record_fixed;
        os.put_output_raw = record_raw;
    }
    ~console_recorder() {
        os = saved;
    }
};

TEST(Console, TemplatesEncodeFixedTextAndPassNamesRaw) {
    struct row {
        const char *tmpl;
        std::initializer_list<std::string_view> names;
        const char *expected;
    };
    // A name that looks like a template must stay a name; "%%" is one percent sign.
    const row rows[] = {
        {"%sが見つかりません。\n", {"A.TXT"}, "A.TXT[が見つかりません。\n]"},
        {"\n<%s>と<%s>を作成しました。",
         {"P.vdp", "P.doc"},
         "[\n<]P.vdp[>と<]P.doc[>を作成しました。]"},
        {"%s", {"%s%%"}, "%s%%"},
        {"100%% %s", {"X"}, "[100% ]X"},
        {"固定のみ\n", {}, "[固定のみ\n]"},
        {"%s%s", {"A", "B"}, "AB"},
    };
    console_recorder recorder;
    for (const row &r : rows) {
        // The recorder clears `seen` once, so each row has to start it afresh.
        seen.clear();
        print_error(r.tmpl, r.names);
        EXPECT_EQ(seen, r.expected) << r.tmpl;
    }
}

TEST(Console, NamesMayHoldZeroBytesAndOutputHasItsOwnStream) {
    console_recorder recorder;
    // The length is given because a string made from the bare literal would end at the zero byte.
    std::string with_zero("A\0B", 3);
    print_output("<%s>", {with_zero});
    EXPECT_EQ(seen, "[<]" + with_zero + "[>]");
}

} // namespace
