// Every fixed text LHA.exe prints, in one place. Written as UTF-8 here; the platform layer
// encodes them to code page 932 on the way out. A message is a subject (a path from the
// command line or a name from the archive) followed by one of these phrases.
#pragma once

// Usage text, one line per command, written to standard output.
inline constexpr const char *MSG_USAGE_HEAD = "使い方:\n";
inline constexpr const char *MSG_USAGE_EXTRACT =
    "  LHA.exe e 書庫 [展開先/]   書庫のファイルをすべて展開先に取り出します\n";
inline constexpr const char *MSG_USAGE_LIST =
    "  LHA.exe l 書庫            書庫の内容を一覧表示します\n";
inline constexpr const char *MSG_USAGE_TEST =
    "  LHA.exe t 書庫            書庫のファイルを書き出さずに検査します\n";

// The archive or the target directory.
inline constexpr const char *MSG_NOT_FOUND = "が見つかりません。\n";
inline constexpr const char *MSG_CANNOT_READ = "が読み込めません。\n";
inline constexpr const char *MSG_NOT_LZH = "はLZH書庫ではありません。\n";
inline constexpr const char *MSG_TRUNCATED = "は途中で切れています。\n";
inline constexpr const char *MSG_DAMAGED = "は壊れています。\n";

// One member of the archive.
inline constexpr const char *MSG_NAME_TOO_LONG = "ではファイル名として長すぎます。\n";
inline constexpr const char *MSG_NAME_UNUSABLE = "はファイル名として使えません。\n";
inline constexpr const char *MSG_NAME_TWICE = "は書庫の中で名前が重複しています。\n";
// The method's five bytes go between these two.
inline constexpr const char *MSG_UNKNOWN_METHOD = "は未対応の圧縮方式 ";
inline constexpr const char *MSG_UNKNOWN_METHOD_END = " で格納されています。\n";
inline constexpr const char *MSG_CRC_MISMATCH = "のCRCが一致しません。\n";

// A file in the target directory.
inline constexpr const char *MSG_ALREADY_EXISTS = "は既に存在します。\n";
inline constexpr const char *MSG_CANNOT_WRITE = "に書き込めません。\n";

// The listing; the heads stand over their columns (a kanji is two columns wide).
inline constexpr const char *MSG_LIST_HEAD =
    "名前           元サイズ 圧縮サイズ 方式  日付       時刻\n";
inline constexpr const char *MSG_LIST_RULE =
    "------------ ---------- ---------- ----- ---------- --------\n";
inline constexpr const char *MSG_LIST_COUNT_UNIT = "件";
