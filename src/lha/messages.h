// Every message LHA.exe prints, each whole in one template (platform/console.h): "%s" is a
// path from the command line, or a name or method from the archive made printable first.
#pragma once

// Usage text, one line per command, written to standard output.
inline constexpr const char *LHA_USAGE_HEAD = "使い方:\n";
inline constexpr const char *LHA_USAGE_EXTRACT =
    "  LHA.exe e 書庫 [展開先/]   書庫のファイルをすべて展開先に取り出します\n";
inline constexpr const char *LHA_USAGE_LIST =
    "  LHA.exe l 書庫            書庫の内容を一覧表示します\n";
inline constexpr const char *LHA_USAGE_TEST =
    "  LHA.exe t[v] 書庫         書庫のファイルを書き出さずに検査します(v : 名前も表示)\n";

// A command word that is none of the commands, or an option that is none of ours.
inline constexpr const char *LHA_UNKNOWN_COMMAND = "%sは不明なコマンドです。\n";
inline constexpr const char *LHA_UNKNOWN_OPTION = "%sは不明なオプションです。\n";

// --version (standard output): the version.
inline constexpr const char *LHA_VERSION = "LHA.exe (vorsa) %s\n";

// The archive or the target directory.
inline constexpr const char *LHA_NOT_FOUND = "%sが見つかりません。\n";
inline constexpr const char *LHA_CANNOT_READ = "%sが読み込めません。\n";
inline constexpr const char *LHA_NOT_A_FILE = "%sはファイルではありません。\n";
inline constexpr const char *LHA_NOT_LZH = "%sはLZH書庫ではありません。\n";
inline constexpr const char *LHA_TRUNCATED = "%sは途中で切れています。\n";
inline constexpr const char *LHA_DAMAGED = "%sは壊れています。\n";

// One member of the archive.
inline constexpr const char *LHA_NAME_TOO_LONG = "%sではファイル名として長すぎます。\n";
inline constexpr const char *LHA_NAME_UNUSABLE = "%sはファイル名として使えません。\n";
inline constexpr const char *LHA_NAME_TWICE = "%sは書庫の中で名前が重複しています。\n";
inline constexpr const char *LHA_CRC_MISMATCH = "%sのCRCが一致しません。\n";
// ... and its method's five bytes.
inline constexpr const char *LHA_UNKNOWN_METHOD = "%sは未対応の圧縮方式 %s で格納されています。\n";

// A file in the target directory.
inline constexpr const char *LHA_ALREADY_EXISTS = "%sは既に存在します。\n";
inline constexpr const char *LHA_CANNOT_WRITE = "%sに書き込めません。\n";

// tv (standard output): a member whose content was found whole.
inline constexpr const char *LHA_TESTED = "%sは正常です。\n";

// The listing; the heads stand over their columns (a kanji is two columns wide).
inline constexpr const char *LHA_LIST_HEAD =
    "名前           元サイズ 圧縮サイズ 方式  日付       時刻\n";
inline constexpr const char *LHA_LIST_RULE =
    "------------ ---------- ---------- ----- ---------- --------\n";
// One member: name, size, packed size, method, date and time, each filled to its column.
inline constexpr const char *LHA_LIST_MEMBER = "%s %s %s %s %s %s\n";
// Below the rule: the number of members, their sizes and their packed sizes.
inline constexpr const char *LHA_LIST_TOTALS = "%s件 %s %s\n";
