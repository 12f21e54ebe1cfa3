/*
 * Picks the character set for messages and converts text into it. choose_charset settles on UTF-8
 * or code page 932 from the values it is handed. fixed_text_in takes UTF-8 to code page 932, first
 * through the sorted table and, when that lacks a character, through iconv with "?" as the
 * substitute. name_in goes the other way, one path part at a time, and leaves a part alone when it
 * is UTF-8 already or does not convert. A failed conversion may leave partial output in its
 * string, so the callers clear or drop it.
 */
#include "platform/charset.h"

#include "platform/dos_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <iterator>

namespace {

constexpr const char *UTF8_NAMES[] = {"UTF-8", "UTF8"};

bool names_utf8(std::string_view codeset) {
    for (const char *name : UTF8_NAMES) {
        // The sizes must match first: equal_ignoring_case_n looks at no more than codeset.size()
        // bytes, so "UTF" would otherwise pass as the start of "UTF-8", and an empty codeset would
        // match too.
        if (codeset.size() == std::strlen(name) &&
            equal_ignoring_case_n(codeset.data(), name, codeset.size())) {
            return true;
        }
    }
    return false;
}

// A variable that is set but empty counts as not set, so an empty LC_ALL does not hide LANG.
bool is_set(const char *value) {
    return value != nullptr && *value != 0;
}

// The length of the UTF-8 sequence a byte begins; 0 for a byte that begins none.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0x80 to 0xBF are continuation bytes; 0xC0 and 0xC1 could begin only overlong forms of ASCII.
    if (lead < 0xC2) {
        return 0;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    // 0xF4 is the last lead byte that can stay within U+10FFFF.
    return lead < 0xF5 ? 4 : 0;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing
// beyond U+10FFFF.
bool is_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        size_t length = sequence_length(lead);
        // A sequence cut off by the end of the input is refused here, before the loop below reads
        // its continuation bytes.
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        unsigned char second = length > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        // These four lead bytes allow only part of the continuation range as their second byte. E0
        // 9F BF would be U+07FF, which fits in two bytes; ED A0 80 would be the surrogate U+D800;
        // F0 8F BF BF would be U+FFFF, which fits in three; F4 90 80 80 would be U+110000.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A descriptor per conversion, so that no state is shared between threads.
struct converter {
    iconv_t cd;
    converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    ~converter() {
        if (usable()) {
            iconv_close(cd);
        }
    }
    // A copy would close the same descriptor a second time.
    converter(const converter &) = delete;
    converter &operator=(const converter &) = delete;
    bool usable() const {
        return cd != reinterpret_cast<iconv_t>(-1);
    }
};

// Converts `in` whole. A character of UTF-8 that has no form in the target becomes "?" when
// `substitute`; otherwise it, like bytes that are no character of the source, fails the
// conversion.
bool convert(const char *to, const char *from, std::string_view in, bool substitute,
             std::string *out) {
    converter conv(to, from);
    if (!conv.usable()) {
        return false;
    }
    char *src = const_cast<char *>(in.data());
    size_t src_left = in.size();
    while (src_left > 0) {
        char chunk[256];
        char *dst = chunk;
        size_t dst_left = sizeof chunk;
        size_t r = iconv(conv.cd, &src, &src_left, &dst, &dst_left);
        // iconv moves `src` and `dst` past what it converted even when it then fails, so the
        // output before a bad character is kept and the next call resumes at the right byte.
        out->append(chunk, static_cast<size_t>(dst - chunk));
        // E2BIG means only that the chunk is full: the next round goes on with an empty one.
        // Success has used up the input and ends the loop.
        if (r != static_cast<size_t>(-1) || errno == E2BIG) {
            continue;
        }
        if (!substitute) {
            return false;
        }
        out->push_back('?');
        // One "?" stands for the whole character: a lead byte of 0xF0 skips 4 bytes. A byte that
        // begins no sequence still skips 1, or the loop would not end, and the limit below keeps a
        // truncated last character from wrapping `src_left` around.
        size_t skipped = std::max<size_t>(1, sequence_length(static_cast<unsigned char>(*src)));
        skipped = std::min(skipped, src_left);
        src += skipped;
        src_left -= skipped;
    }
    return true;
}

// The code page 932 form of every character that the programs' own texts use, as iconv gives
// it (a test holds them to it): a text of these alone is converted here, which spares loading
// the converter to print a line or two. Any other text goes to iconv.
struct cp932_form {
    char32_t code;
    uint16_t form; // one byte when below 0x100
};

// Sorted by code without duplicates, because convert_known searches it by halves. ASCII needs no
// entry, as convert_known copies it directly. A new character goes in at its place in the order.
constexpr cp932_form TEXT_CHARACTERS[] = {
    {0x2192, 0x81A8}, {0x25A0, 0x81A1}, {0x3001, 0x8141}, {0x3002, 0x8142}, {0x300C, 0x8175},
    {0x300D, 0x8176}, {0x3042, 0x82A0}, {0x3044, 0x82A2}, {0x3048, 0x82A6}, {0x304B, 0x82A9},
    {0x304C, 0x82AA}, {0x304D, 0x82AB}, {0x304E, 0x82AC}, {0x304F, 0x82AD}, {0x3051, 0x82AF},
    {0x3053, 0x82B1}, {0x3054, 0x82B2}, {0x3055, 0x82B3}, {0x3057, 0x82B5}, {0x3058, 0x82B6},
    {0x3059, 0x82B7}, {0x305A, 0x82B8}, {0x305B, 0x82B9}, {0x305F, 0x82BD}, {0x3060, 0x82BE},
    {0x3063, 0x82C1}, {0x3064, 0x82C2}, {0x3066, 0x82C4}, {0x3067, 0x82C5}, {0x3068, 0x82C6},
    {0x306A, 0x82C8}, {0x306B, 0x82C9}, {0x306E, 0x82CC}, {0x306F, 0x82CD}, {0x3079, 0x82D7},
    {0x307E, 0x82DC}, {0x307F, 0x82DD}, {0x3081, 0x82DF}, {0x3082, 0x82E0}, {0x3088, 0x82E6},
    {0x3089, 0x82E7}, {0x308A, 0x82E8}, {0x308B, 0x82E9}, {0x308C, 0x82EA}, {0x308D, 0x82EB},
    {0x308F, 0x82ED}, {0x3092, 0x82F0}, {0x3093, 0x82F1}, {0x30A1, 0x8340}, {0x30A2, 0x8341},
    {0x30A3, 0x8342}, {0x30A4, 0x8343}, {0x30AA, 0x8349}, {0x30AB, 0x834A}, {0x30AD, 0x834C},
    {0x30AF, 0x834E}, {0x30B3, 0x8352}, {0x30B5, 0x8354}, {0x30B7, 0x8356}, {0x30B8, 0x8357},
    {0x30B9, 0x8358}, {0x30BA, 0x8359}, {0x30BF, 0x835E}, {0x30C3, 0x8362}, {0x30C4, 0x8363},
    {0x30C6, 0x8365}, {0x30C7, 0x8366}, {0x30C8, 0x8367}, {0x30C9, 0x8368}, {0x30CD, 0x836C},
    {0x30D0, 0x836F}, {0x30D5, 0x8374}, {0x30D6, 0x8375}, {0x30D7, 0x8376}, {0x30DD, 0x837C},
    {0x30DE, 0x837D}, {0x30E0, 0x8380}, {0x30E1, 0x8381}, {0x30E2, 0x8382}, {0x30E5, 0x8385},
    {0x30E7, 0x8387}, {0x30E9, 0x8389}, {0x30EA, 0x838A}, {0x30EB, 0x838B}, {0x30EC, 0x838C},
    {0x30ED, 0x838D}, {0x30F3, 0x8393}, {0x30FC, 0x815B}, {0x4E00, 0x88EA}, {0x4E0B, 0x89BA},
    {0x4E0D, 0x9573}, {0x4E2D, 0x9286}, {0x4E86, 0x97B9}, {0x4ED8, 0x9574}, {0x4EF6, 0x8C8F},
    {0x4F5C, 0x8DEC}, {0x4F7F, 0x8E67}, {0x4FEE, 0x8F43}, {0x5143, 0x8CB3}, {0x5148, 0x90E6},
    {0x5165, 0x93FC}, {0x5185, 0x93E0}, {0x51CD, 0x9380}, {0x51E6, 0x8F88}, {0x51FA, 0x8F6F},
    {0x5206, 0x95AA}, {0x5207, 0x90D8}, {0x5217, 0x97F1}, {0x5225, 0x95CA}, {0x5229, 0x9798},
    {0x523B, 0x8D8F}, {0x524A, 0x8DED}, {0x524D, 0x914F}, {0x52A0, 0x89C1}, {0x52D5, 0x93AE},
    {0x533A, 0x8BE6}, {0x53D6, 0x8EE6}, {0x53F3, 0x8945}, {0x53F7, 0x8D86}, {0x5408, 0x8D87},
    {0x540C, 0x93AF}, {0x540D, 0x96BC}, {0x5411, 0x8CFC}, {0x5727, 0x88B3}, {0x5728, 0x8DDD},
    {0x58CA, 0x89F3}, {0x5909, 0x95CF}, {0x591A, 0x91BD}, {0x5927, 0x91E5}, {0x5931, 0x8EB8},
    {0x5B57, 0x8E9A}, {0x5B58, 0x91B6}, {0x5B8C, 0x8AAE}, {0x5B9A, 0x92E8}, {0x5B9F, 0x8EC0},
    {0x5BB9, 0x9765}, {0x5BFE, 0x91CE}, {0x5C3E, 0x94F6}, {0x5C55, 0x9357}, {0x5C5E, 0x91AE},
    {0x5DEE, 0x8DB7}, {0x5E38, 0x8FED}, {0x5E8F, 0x8F98}, {0x5EAB, 0x8CC9}, {0x5F0F, 0x8EAE},
    {0x5F62, 0x8C60}, {0x5F8C, 0x8CE3}, {0x5F97, 0x93BE}, {0x5FA9, 0x959C}, {0x5FDC, 0x899E},
    {0x6027, 0x90AB}, {0x6210, 0x90AC}, {0x623B, 0x96DF}, {0x6291, 0x977D}, {0x63A7, 0x8D54},
    {0x63DB, 0x8AB7}, {0x6539, 0x89FC}, {0x6557, 0x9473}, {0x6570, 0x9094}, {0x6587, 0x95B6},
    {0x65AD, 0x9266}, {0x65B0, 0x9056}, {0x65B9, 0x95FB}, {0x65E2, 0x8AF9}, {0x65E5, 0x93FA},
    {0x65E7, 0x8B8C}, {0x660E, 0x96BE}, {0x6613, 0x88D5}, {0x6642, 0x8E9E}, {0x66F4, 0x8D58},
    {0x66F8, 0x8F91}, {0x6700, 0x8DC5}, {0x672A, 0x96A2}, {0x672B, 0x9696}, {0x67FB, 0x8DB8},
    {0x683C, 0x8A69}, {0x6841, 0x8C85}, {0x6848, 0x88C4}, {0x691C, 0x8C9F}, {0x6A5F, 0x8B40},
    {0x6B21, 0x8E9F}, {0x6B62, 0x8E7E}, {0x6B63, 0x90B3}, {0x6B8B, 0x8E63}, {0x6BD4, 0x94E4},
    {0x6E08, 0x8DCF}, {0x6E80, 0x969E}, {0x7167, 0x8FC6}, {0x7248, 0x94C5}, {0x7406, 0x979D},
    {0x7528, 0x9770}, {0x7531, 0x9752}, {0x7565, 0x97AA}, {0x756A, 0x94D4}, {0x7570, 0x88D9},
    {0x76EE, 0x96DA}, {0x78BA, 0x8A6D}, {0x793A, 0x8EA6}, {0x79D2, 0x9562}, {0x7A2E, 0x8EED},
    {0x7A7A, 0x8BF3}, {0x7C21, 0x8AC8}, {0x7D0D, 0x945B}, {0x7E2E, 0x8F6B}, {0x7F6E, 0x9275},
    {0x80FD, 0x945C}, {0x81EA, 0x8EA9}, {0x81F4, 0x9276}, {0x884C, 0x8D73}, {0x8868, 0x955C},
    {0x8907, 0x95A1}, {0x898B, 0x8CA9}, {0x89A7, 0x9797}, {0x89E3, 0x89F0}, {0x8A18, 0x8B4C},
    {0x8A2D, 0x90DD}, {0x8A8D, 0x9446}, {0x8AAD, 0x93C7}, {0x8D77, 0x8B4E}, {0x8DB3, 0x91AB},
    {0x8F03, 0x8A72}, {0x8FBC, 0x8D9E}, {0x8FF0, 0x8F71}, {0x8FFD, 0x92C7}, {0x9014, 0x9372},
    {0x9069, 0x934B}, {0x90E8, 0x9594}, {0x91CD, 0x8F64}, {0x9332, 0x985E}, {0x9577, 0x92B7},
    {0x958B, 0x8A4A}, {0x95A2, 0x8AD6}, {0x9664, 0x8F9C}, {0x96DB, 0x9097}, {0x9805, 0x8D80},
    {0x9806, 0x8F87}, {0x982D, 0x93AA}, {0x985E, 0x97DE}, {0xFF5E, 0x8160}, {0xFF9F, 0xDF},
};

constexpr bool ascending(const cp932_form *begin, const cp932_form *end) {
    for (const cp932_form *f = begin + 1; f < end; ++f) {
        if (f[-1].code >= f->code) {
            return false;
        }
    }
    return true;
}
// An entry out of order or entered twice stops the build, instead of making lower_bound miss
// characters at run time.
static_assert(ascending(std::begin(TEXT_CHARACTERS), std::end(TEXT_CHARACTERS)));

// The code of the well-formed UTF-8 sequence of `length` (2 to 4) bytes at `p`.
char32_t code_at(const unsigned char *p, size_t length) {
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E3
    // 81 82 gives 0x3, then 0xC1, then 0x3042.
    char32_t code = p[0] & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        code = code << 6 | (p[k] & 0x3F);
    }
    return code;
}

// `in` in code page 932 when every character of it has its form above; false otherwise.
bool convert_known(std::string_view in, std::string *out) {
    // Checking the whole text first lets the loop read full sequences without testing for the end
    // each time.
    if (!is_utf8(in)) {
        return false;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    for (size_t i = 0; i < in.size();) {
        size_t length = sequence_length(p[i]);
        if (length == 1) {
            out->push_back(static_cast<char>(p[i++]));
            continue;
        }
        char32_t code = code_at(p + i, length);
        const cp932_form *found =
            std::lower_bound(std::begin(TEXT_CHARACTERS), std::end(TEXT_CHARACTERS), code,
                             [](const cp932_form &f, char32_t c) { return f.code < c; });
        // One unknown character gives up the whole text. What was appended so far stays in `out`,
        // and the caller has to clear it.
        if (found == std::end(TEXT_CHARACTERS) || found->code != code) {
            return false;
        }
        // The high byte goes first: U+3042 has the form 0x82A0 and becomes 82 A0. U+FF9F has the
        // form 0xDF and becomes that single byte.
        if (found->form > 0xFF) {
            out->push_back(static_cast<char>(found->form >> 8));
        }
        out->push_back(static_cast<char>(found->form & 0xFF));
        i += length;
    }
    return true;
}

std::string part_in_utf8(std::string_view part) {
    std::string converted;
    // UTF-8 is tried first, so bytes that are valid in both sets stay as they are: C3 B1 is one
    // character of UTF-8 but also two half-width katakana. Without substitution a part converts
    // whole or not at all.
    if (is_utf8(part) || !convert("UTF-8", "CP932", part, false, &converted)) {
        return std::string(part);
    }
    return converted;
}

} // namespace

bool locale_is_utf8(const char *locale) {
    std::string_view name(locale);
    size_t dot = name.find('.');
    // A name without a dot is taken whole, so "UTF-8" passes and "C" does not. A modifier after
    // "@" is cut off below: "ja_JP.UTF-8@x" leaves "UTF-8".
    std::string_view codeset = dot == std::string_view::npos ? name : name.substr(dot + 1);
    return names_utf8(codeset.substr(0, codeset.find('@')));
}

message_charset choose_charset(const charset_inputs &in) {
    if (is_set(in.vorsa_charset)) {
        return names_utf8(in.vorsa_charset) ? CHARSET_UTF8 : CHARSET_CP932;
    }
    // This comes after the explicit setting, which can therefore put UTF-8 into a pipe or file as
    // well.
    if (!in.to_terminal) {
        return CHARSET_CP932;
    }
    // The first value that is not empty decides, even against UTF-8: "C" in lc_all gives code page
    // 932 although lang says "ja_JP.UTF-8".
    for (const char *locale : {in.lc_all, in.lc_ctype, in.lang}) {
        if (is_set(locale)) {
            return locale_is_utf8(locale) ? CHARSET_UTF8 : CHARSET_CP932;
        }
    }
    return CHARSET_CP932;
}

std::string fixed_text_in(message_charset charset, const char *utf8) {
    std::string out;
    if (charset == CHARSET_UTF8) {
        return utf8;
    }
    if (convert_known(utf8, &out)) {
        return out;
    }
    // Drops what convert_known wrote before it met a character it lacks; the text is converted
    // again from its start.
    out.clear();
    // With substitution on, this fails only when iconv offers no such conversion; the message then
    // goes out as UTF-8 rather than not at all.
    if (!convert("CP932", "UTF-8", utf8, true, &out)) {
        return utf8;
    }
    return out;
}

std::string name_in(message_charset charset, std::string_view raw) {
    if (charset == CHARSET_CP932) {
        return std::string(raw);
    }
    // "/" is never the second byte of a double-byte character, so it parts the path in both.
    std::string out;
    size_t start = 0;
    for (size_t slash = raw.find('/'); slash != std::string_view::npos;
         slash = raw.find('/', start)) {
        out += part_in_utf8(raw.substr(start, slash - start));
        out.push_back('/');
        start = slash + 1;
    }
    // The part after the last slash, or the whole name when it has none. Empty parts stay empty,
    // so leading, doubled and trailing slashes survive.
    return out + part_in_utf8(raw.substr(start));
}
