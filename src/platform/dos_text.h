// Byte-wise text rules as DOS programs apply them: white space, ASCII letters and digits, and
// decimal numbers. Pure functions, no system calls. Double-byte characters, separators and
// comparing names ignoring case are the rules of dos_names.h.
#pragma once

// White space is 0x09 to 0x0D and 0x20 only.
bool is_dos_space(char c);
// The first byte at or after `p` that is not white space.
const char *skip_dos_space(const char *p);
bool is_ascii_digit(char c);
bool is_ascii_letter(char c);
char ascii_lower(char c);
char ascii_upper(char c);

// Leading white space, an optional sign, then digits up to the first other byte; 0 without
// digits. Saturates instead of overflowing.
long parse_decimal(const char *text);
