// Whether an original file and its new counterpart differ, as hard as the comparison mode
// asks: 1 no comparison, 2 date and size, 3 contents as well.
#pragma once

#include <cstdint>

inline constexpr int16_t COMPARE_NONE = 1;
inline constexpr int16_t COMPARE_BRIEF = 2;

// 1 same, 0 different, -1 failure after its message.
int compare_files(const char *org_path, const char *new_path, int16_t mode);
