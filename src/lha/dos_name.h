// The rules a member name must meet before LHA.exe makes a file of it, and the form in which
// names from an archive may reach the terminal. Names are code page 932 bytes.
#pragma once

#include <string>

enum name_verdict {
    NAME_FITS,     // a DOS 8.3 name of characters DOS allows
    NAME_TOO_LONG, // more than 8 bytes before the dot or more than 3 after it
    NAME_UNUSABLE, // empty, "." or "..", a second dot, or a byte DOS does not allow in a name
};

// The last component of a stored path: what follows its last "\" or "/" (never the second
// byte of a double-byte character).
std::string final_name(const std::string &stored_path);

name_verdict check_dos_name(const std::string &name);

// The bytes with every control byte, and every byte that begins no character of code page
// 932, replaced by "?", so that a name cannot move the cursor or retitle a terminal.
std::string printable(const std::string &bytes);
