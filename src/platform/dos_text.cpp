#include "platform/dos_text.h"

#include <climits>
#include <cstring>

bool is_lead_byte(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_trail_byte(uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

byte_kind kind_of_byte(const char *text, size_t pos) {
    byte_kind kind = BYTE_SINGLE;
    for (size_t i = 0; i <= pos; ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        if (kind == BYTE_FIRST && is_trail_byte(byte)) {
            kind = BYTE_SECOND;
        } else {
            kind = is_lead_byte(byte) ? BYTE_FIRST : BYTE_SINGLE;
        }
        if (byte == 0) {
            break;
        }
    }
    return kind;
}

bool is_separator_at(const char *text, size_t pos) {
    return (text[pos] == '\\' || text[pos] == '/') && kind_of_byte(text, pos) != BYTE_SECOND;
}

bool is_dos_space(char c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

const char *skip_dos_space(const char *p) {
    while (is_dos_space(*p)) {
        ++p;
    }
    return p;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(const char *a, const char *b) {
    return equal_ignoring_case_n(a, b, SIZE_MAX);
}

bool equal_ignoring_case_n(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) {
            return false;
        }
        if (a[i] == 0) {
            return true;
        }
    }
    return true;
}

int order_ignoring_case(const char *a, const char *b) {
    for (size_t i = 0;; ++i) {
        uint8_t fa = static_cast<uint8_t>(ascii_upper(a[i]));
        uint8_t fb = static_cast<uint8_t>(ascii_upper(b[i]));
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
        if (fa == 0) {
            break;
        }
    }
    return std::strcmp(a, b);
}

long parse_decimal(const char *text) {
    const char *p = skip_dos_space(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long value = 0;
    for (; is_ascii_digit(*p); ++p) {
        if (value > (LONG_MAX - 9) / 10) {
            value = LONG_MAX;
        } else {
            value = value * 10 + (*p - '0');
        }
    }
    return negative ? -value : value;
}
