// Message output of vorsa: fixed fragments and raw bytes, written one after another to the
// standard error stream with nothing between them.
#pragma once

#include "platform/platform.h"

#include <cstring>

// A fixed fragment of the program's own (written in UTF-8, reaches the console in code page
// 932).
inline void print_fixed(const char *text) {
    os.put_error(text);
}

// A path, a name or a line, exactly as its bytes are.
inline void print_bytes(const char *bytes) {
    os.put_error_raw(bytes, std::strlen(bytes));
}
