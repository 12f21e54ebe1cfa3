// The fixed message fragments of the archive subsystem.
#pragma once

inline constexpr const char *MSG_TOO_MANY_FILES = "内のファイルが多すぎます(最大1024ファイル)。";
inline constexpr const char *MSG_BAD_VERSION = ": バージョン番号が不正です。";
inline constexpr const char *MSG_NO_TEMP_DIR = "(テンポラリディレクトリ)が作成できません。";
inline constexpr const char *MSG_EXTRACT_FAILED = "の解凍に失敗しました。";
