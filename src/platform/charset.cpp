#include "platform/charset.h"

#include "platform/dos_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

constexpr const char *UTF8_NAMES[] = {"UTF-8", "UTF8"};

bool names_utf8(std::string_view codeset) {
    for (const char *name : UTF8_NAMES) {
        if (codeset.size() == std::strlen(name) &&
            equal_ignoring_case_n(codeset.data(), name, codeset.size())) {
            return true;
        }
    }
    return false;
}

bool is_set(const char *value) {
    return value != nullptr && *value != 0;
}

// The length of the UTF-8 sequence a byte begins; 0 for a byte that begins none.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead < 0xC2) {
        return 0;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    return lead < 0xF5 ? 4 : 0;
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing
// beyond U+10FFFF.
bool is_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        size_t length = sequence_length(lead);
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        unsigned char second = length > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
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
        out->append(chunk, static_cast<size_t>(dst - chunk));
        if (r != static_cast<size_t>(-1) || errno == E2BIG) {
            continue;
        }
        if (!substitute) {
            return false;
        }
        out->push_back('?');
        size_t skipped = std::max<size_t>(1, sequence_length(static_cast<unsigned char>(*src)));
        skipped = std::min(skipped, src_left);
        src += skipped;
        src_left -= skipped;
    }
    return true;
}

std::string part_in_utf8(std::string_view part) {
    std::string converted;
    if (is_utf8(part) || !convert("UTF-8", "CP932", part, false, &converted)) {
        return std::string(part);
    }
    return converted;
}

} // namespace

bool locale_is_utf8(const char *locale) {
    std::string_view name(locale);
    size_t dot = name.find('.');
    std::string_view codeset = dot == std::string_view::npos ? name : name.substr(dot + 1);
    return names_utf8(codeset.substr(0, codeset.find('@')));
}

message_charset choose_charset(const charset_inputs &in) {
    if (is_set(in.vorsa_charset)) {
        return names_utf8(in.vorsa_charset) ? CHARSET_UTF8 : CHARSET_CP932;
    }
    if (!in.to_terminal) {
        return CHARSET_CP932;
    }
    for (const char *locale : {in.lc_all, in.lc_ctype, in.lang}) {
        if (is_set(locale)) {
            return locale_is_utf8(locale) ? CHARSET_UTF8 : CHARSET_CP932;
        }
    }
    return CHARSET_CP932;
}

std::string fixed_text_in(message_charset charset, const char *utf8) {
    std::string out;
    if (charset == CHARSET_UTF8 || !convert("CP932", "UTF-8", utf8, true, &out)) {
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
    return out + part_in_utf8(raw.substr(start));
}
