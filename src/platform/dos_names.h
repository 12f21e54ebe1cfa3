// What a DOS file name may be, and how a name from outside is shown. Pure functions on code
// page 932 bytes, shared by the listing of directories, LHA.exe and VDP.exe.
#pragma once

#include <cstddef>
#include <string>

// The longest base name and extension (without its dot) of a DOS file name.
inline constexpr size_t DOS_BASE_MAX = 8;
inline constexpr size_t DOS_EXTENSION_MAX = 3;

enum name_verdict {
    NAME_FITS,     // a DOS 8.3 name of characters DOS allows
    NAME_TOO_LONG, // more than 8 bytes before the dot or more than 3 after it
    NAME_UNUSABLE, // empty, "." or "..", a second dot, a byte DOS refuses, a device name
};

// The shape of an 8.3 name: a base of 1 to 8 bytes, optionally "." and 1 to 3 bytes, no
// second ".". This is what a directory listing can represent.
bool has_dos_name_shape(const char *name);

// The whole rule for a name that is made into a file: the shape, whole characters, no
// control byte, space, separator, drive, wildcard or other byte DOS refuses, and no device
// name (CON, NUL, COM1, ...).
name_verdict check_dos_name(const std::string &name);

// The bytes with every control byte, and every byte that begins no character of code page
// 932, replaced by "?", so that a name cannot move the cursor or retitle a terminal.
std::string printable(const std::string &bytes);
