// The fixed message fragments of the document and the control-file rewrite.
#pragma once

inline constexpr const char *MSG_NO_TEMP_FILE = "(テンポラリファイル)が作成できません。";
inline constexpr const char *MSG_OF = "の";
inline constexpr const char *MSG_NO_EMPTY_LINE = "の項目内に改行がありません。";
