// Byte-wise text rules of code page 932 as DOS programs apply them: double-byte characters,
// white space, ASCII-only case folding and decimal numbers. Pure functions, no system calls.
#pragma once

#include <cstddef>
#include <cstdint>

enum byte_kind { BYTE_SINGLE, BYTE_FIRST, BYTE_SECOND };

bool is_lead_byte(uint8_t byte);
bool is_trail_byte(uint8_t byte);

// The kind of the byte at `pos`, found by scanning `text` from its start.
byte_kind kind_of_byte(const char *text, size_t pos);

// Separators of a DOS path: "\" and "/", but never the second byte of a character.
bool is_separator_at(const char *text, size_t pos);

// White space is 0x09 to 0x0D and 0x20 only.
bool is_dos_space(char c);
// The first byte at or after `p` that is not white space.
const char *skip_dos_space(const char *p);
bool is_ascii_digit(char c);
bool is_ascii_letter(char c);
char ascii_lower(char c);
char ascii_upper(char c);

// 1 when equal, folding only A to Z.
bool equal_ignoring_case(const char *a, const char *b);
// 1 when the first `n` bytes are equal, folding only A to Z; both may end earlier together.
bool equal_ignoring_case_n(const char *a, const char *b, size_t n);
// Byte order with A to Z folded; raw bytes break ties.
int order_ignoring_case(const char *a, const char *b);

// Leading white space, an optional sign, then digits up to the first other byte; 0 without
// digits. Saturates instead of overflowing.
long parse_decimal(const char *text);
