// The messages the platform layer prints itself, each whole in one template (console.h). A
// listing that fails names the directory as the search was given it, then the file; the
// caller's own message follows on a new line.
#pragma once

inline constexpr const char *PLATFORM_NAME_TOO_LONG = "%s%sではファイル名として長すぎます。";
inline constexpr const char *PLATFORM_FILE_TOO_LARGE =
    "%s%sではファイルが大きすぎます(4GB未満まで)。";
