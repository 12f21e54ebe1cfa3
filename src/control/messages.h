// The fixed message fragments and words of the control-file format.
#pragma once

// Keys and words of the format.
inline constexpr const char *KEY_VER_FIG = "ver_fig";
inline constexpr const char *KEY_COMP_MODE = "comp_mode";
inline constexpr const char *KEY_MSG_FILE = "msg_file";
// line_has_key compares just the letters of the key, ignoring case and leading spaces, so a line
// such as "Files:" opens the section too.
inline constexpr const char *KEY_FILES = "files";
inline constexpr const char *KEY_README = "readme";

// Begins with a particle, so it reads as a sentence only straight after the name it speaks of.
inline constexpr const char *MSG_ENTRY_INVALID = "の項目が不正です。";
inline constexpr const char *MSG_CFG_AND = "vorsa.cfgと";
inline constexpr const char *MSG_AND_IN = "とで、";
inline constexpr const char *MSG_DISAGREE = "の項目が一致しません。";

inline constexpr const char *MSG_COMMENT_IN_FILES =
    "の項目内にコメントがあります。\nコメントは空行の後に書いて下さい。";
inline constexpr const char *MSG_WRITTEN_IN_ENTRY = "の項目に記述されている";
inline constexpr const char *MSG_WRITTEN_IN = "内に記述されている";
// Leaves a parenthesis open that MSG_COLLIDE_DUPLICATE closes; the version text belongs between
// the two.
inline constexpr const char *MSG_COLLIDE_VERSION = "が、\nバージョン番号(";
inline constexpr const char *MSG_COLLIDE_DUPLICATE = ")を入れることにより重複してしまいます。\n";
inline constexpr const char *MSG_PLEASE_FIX = "を修正してください。";
inline constexpr const char *MSG_RIGHT_COLUMN = "の項目の右列の内容と";
inline constexpr const char *MSG_CONTENTS_DIFFER = "の内容が一致しません。";
