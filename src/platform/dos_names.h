// DOS names in code page 932, in one place for vorsa, LHA.exe and VDP.exe: which bytes form a
// double-byte character, where the separators and the file name of a path are, how names
// compare ignoring case, what a DOS file name may be, and how a name from outside is shown.
// Pure functions, no system calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ---- characters --------------------------------------------------------------------------

// A double-byte character is a lead byte (0x81 to 0x9F, 0xE0 to 0xFC) followed by a trail byte
// (0x40 to 0x7E, 0x80 to 0xFC). BYTE_FIRST is a lead byte, BYTE_SECOND the trail byte after one.
enum byte_kind { BYTE_SINGLE, BYTE_FIRST, BYTE_SECOND };

// The kind of the byte at `pos`, found by scanning `text` from its start.
byte_kind kind_of_byte(const char *text, size_t pos);

// ---- separators --------------------------------------------------------------------------

// The separator a program puts into a path itself.
inline constexpr char SEPARATOR = '/';

// Separators of a DOS path: "\" and "/", but never the second byte of a character.
bool is_separator_at(const char *text, size_t pos);

// The position just after the last separator of `path`; 0 when it has none.
size_t after_last_separator(std::string_view path);

bool ends_in_separator(std::string_view path);

// A drive letter and ":" at the start of `path`.
bool starts_with_drive(std::string_view path);

// Where the file name of a path begins: after its last separator, or after a leading drive.
size_t file_name_at(std::string_view path);

// ---- case --------------------------------------------------------------------------------

// The key under which names match ignoring case: the letters A to Z as capitals.
std::string name_key(std::string_view name);
// The name with the letters A to Z as small letters.
std::string lower_case_name(std::string_view name);

// 1 when equal ignoring case.
bool equal_ignoring_case(const char *a, const char *b);
// 1 when the first `n` bytes are equal ignoring case; both may end earlier together.
bool equal_ignoring_case_n(const char *a, const char *b, size_t n);
// Byte order of the name keys; raw bytes break ties.
int order_ignoring_case(const char *a, const char *b);
// The same for names whose keys are made already.
int order_by_keys(const std::string &key_a, const char *a, const std::string &key_b, const char *b);

// ---- valid names -------------------------------------------------------------------------

// The longest base name and extension (without its dot) of a DOS file name.
inline constexpr size_t DOS_BASE_MAX = 8;
inline constexpr size_t DOS_EXTENSION_MAX = 3;

enum name_verdict {
    NAME_FITS,     // a DOS 8.3 name of characters DOS allows
    NAME_TOO_LONG, // more than 8 bytes before the dot or more than 3 after it
    NAME_UNUSABLE, // empty, "." or "..", a second dot, a byte DOS refuses, a device name
};

// The whole rule for a DOS file name, for a name that is made into a file and for a name that
// a listing gives: the 8.3 shape (a base of 1 to 8 bytes, optionally "." and 1 to 3 bytes, no
// second "."), whole characters, no control byte, space, separator, drive, wildcard or other
// byte DOS refuses, and no device name (CON, NUL, COM1, ...).
name_verdict check_dos_name(std::string_view name);

// ---- showing names -----------------------------------------------------------------------

// The bytes with every control byte, and every byte that begins no character of code page
// 932, replaced by "?", so that a name cannot move the cursor or retitle a terminal.
std::string printable(std::string_view bytes);
