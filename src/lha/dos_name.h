// The file name that a stored member path gives. The rules a name must meet, and the form in
// which names from an archive may reach the terminal, are the platform's (dos_names.h).
#pragma once

#include "platform/dos_names.h"

#include <string>

// The last component of a stored path: what follows its last "\" or "/" (never the second
// byte of a double-byte character).
std::string final_name(const std::string &stored_path);
