/*
 * Classifies and converts single bytes by fixed ASCII ranges, whatever the locale, and builds the
 * decimal parser on those tests.
 */
#include "platform/dos_text.h"

#include <climits>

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

long parse_decimal(const char *text) {
    const char *p = skip_dos_space(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long value = 0;
    for (; is_ascii_digit(*p); ++p) {
        // Below this limit value * 10 + 9 still fits. Once at LONG_MAX the value stays there for
        // the remaining digits, and its negation fits as well.
        if (value > (LONG_MAX - 9) / 10) {
            value = LONG_MAX;
        } else {
            value = value * 10 + (*p - '0');
        }
    }
    return negative ? -value : value;
}
