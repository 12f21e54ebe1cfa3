// The messages the platform layer prints itself, each whole in one template (console.h). A
// listing that fails names the directory as the search was given it, then the file; the
// caller's own message follows on a new line.
#pragma once

inline constexpr const char *PLATFORM_NAME_TOO_LONG = "%s%sではファイル名として長すぎます。";
inline constexpr const char *PLATFORM_NAME_UNUSABLE = "%s%sはファイル名として使えません。";
inline constexpr const char *PLATFORM_NAME_TWICE = "%s%sはディレクトリの中で名前が重複しています。";
inline constexpr const char *PLATFORM_FILE_TOO_LARGE =
    "%s%sではファイルが大きすぎます(4GB未満まで)。";

// The end of a progress line (progress.h), after the text of the work: the seconds it has
// taken; or the steps done, the steps in all and the seconds.
inline constexpr const char *PLATFORM_PROGRESS_TIME = " (%s秒)";
inline constexpr const char *PLATFORM_PROGRESS_STEPS = " %s/%s (%s秒)";
