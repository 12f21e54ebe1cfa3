// Whether an original file and its new counterpart differ, as hard as the comparison mode
// asks: 1 no comparison, 2 date and size, 3 contents as well.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int16_t COMPARE_NONE = 1;
inline constexpr int16_t COMPARE_BRIEF = 2;

// What a comparison found, its message (if it failed) kept to be printed when its row comes.
struct comparison {
    int same = 0;                  // 1 same, 0 different, -1 failure
    const char *message = nullptr; // the failure's template, naming `path` where it has %s
    std::string path;
};

// Compares and prints nothing.
comparison compare_quietly(const char *org_path, const char *new_path, int16_t mode);

// Prints the failure's message, if any; gives the comparison's `same`.
int report_comparison(const comparison &found);

// 1 same, 0 different, -1 failure after its message.
int compare_files(const char *org_path, const char *new_path, int16_t mode);
