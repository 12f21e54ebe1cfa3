// Every message of vorsa, each a whole template for print_error and print_output of
// platform/console.h: "%s" stands for a path, a name or a line, which is printed as its raw
// bytes; the rest is the program's own text, printed in the message character set.
#pragma once

// ---- the command line

inline constexpr const char *MSG_BANNER =
    "VORSA.exe Version 2.06  差分ファイル作成ツール (Linux版)\n\n";

inline constexpr const char *MSG_USAGE =
    "<vrsファイル作成>\n"
    " >VORSA orgfile[.lzh]\n"
    " >VORSA -vn orgfile[.lzh] [vrsfile[.vrs]]\n"
    "\t-vn : バージョン番号の桁数(n=1～6)\n"
    "\n"
    "<差分作成>\n"
    " >VORSA [-m][-cn][-o][-r] orgfile[.lzh] newfile[.lzh] [vrsfile[.vrs]]\n"
    "\t-cn : 比較モード n=1...比較しない(すべての差分を作成)\n"
    "\t                 n=2...簡略(日付とサイズのみ)\n"
    "\t                 n=3...内容も比較\n"
    "\t-m  : 差分に関する簡易ドキュメントを作成(-m-で抑止)\n"
    "\t-o  : ディレクトリの順序に対応させて差分を作成\n"
    "\t-r  : vrsファイルのfilesの項の自動書き換え機能を抑止\n";

// --version on standard output: the version.
inline constexpr const char *MSG_VERSION = "vorsa %s\n";

// ---- the final line of a run

inline constexpr const char *MSG_MADE = "\n<%s>を作成しました。\n";
inline constexpr const char *MSG_BOTH_MADE = "\n<%s>と<%s>を作成しました。\n";
inline constexpr const char *MSG_MAKING_FAILED = "\n<%s>の作成に失敗しました。\n";
inline constexpr const char *MSG_VRS_FAILED = "\nvrsファイルの作成に失敗しました。\n";
inline constexpr const char *MSG_VDP_FAILED = "\nvdpファイルの作成に失敗しました。\n";

// ---- files

inline constexpr const char *MSG_NOT_FOUND = "%sが見つかりません。";
inline constexpr const char *MSG_NOT_FOUND_LZH = "%s(.lzh)が見つかりません。";
inline constexpr const char *MSG_ALREADY_EXISTS = "%sが既に存在します。";
inline constexpr const char *MSG_CANNOT_CREATE = "%sが作成できません。";
inline constexpr const char *MSG_CANNOT_READ = "%sが読み込めません。";
inline constexpr const char *MSG_CANNOT_WRITE = "%sに書き込めません。";
inline constexpr const char *MSG_VANISHED = "処理中に%sがなくなってしまいました。";
inline constexpr const char *MSG_RENAME_FAILED = "%s→%sのリネームに失敗しました。";
inline constexpr const char *MSG_NAME_TOO_LONG = "%sではファイル名として長すぎます。";
inline constexpr const char *MSG_LINK_FAILED = "%s→%sのリンクの作成に失敗しました。";
inline constexpr const char *MSG_NOT_A_FILE = "%sはファイルではありません。";

// ---- the helper programs: the program's name; a line of its own, as their own messages are

inline constexpr const char *MSG_HELPER_NOT_FOUND = "%sが見つかりません。\n";
inline constexpr const char *MSG_HELPER_NOT_STARTED = "%sが起動できません。\n";

// ---- interruption: the final line of the run follows

inline constexpr const char *MSG_INTERRUPTED = "処理が中断されました。";

// ---- archives and work directories

inline constexpr const char *MSG_TOO_MANY_FILES = "%s内のファイルが多すぎます(最大1024ファイル)。";
inline constexpr const char *MSG_BAD_VERSION = "%s: バージョン番号が不正です。";
inline constexpr const char *MSG_VERSIONS_EQUAL =
    "%sと%sのバージョン番号(%s)が一致してしまっています。";
inline constexpr const char *MSG_NO_TEMP_DIR = "%s(テンポラリディレクトリ)が作成できません。";
inline constexpr const char *MSG_EXTRACT_FAILED = "%sの解凍に失敗しました。";

// ---- control files: the path, then the key or the line

inline constexpr const char *MSG_INVALID_LINE = "%s内に不正な行があります。\n%s";
inline constexpr const char *MSG_KEY_INVALID = "%s内の%sの項目が不正です。";
inline constexpr const char *MSG_KEY_UNSET = "%s内の%sの項目がありません。";
inline constexpr const char *MSG_KEY_MISSING = "%s内に%sの項目がありません。";
inline constexpr const char *MSG_VER_FIG_DISAGREES =
    "vorsa.cfgと%sとで、ver_figの項目が一致しません。";
inline constexpr const char *MSG_FILES_INVALID_LINE = "%s内のfiles内に不正な行があります。\n%s";
inline constexpr const char *MSG_FILES_COMMENT =
    "%s内のfilesの項目内にコメントがあります。\nコメントは空行の後に書いて下さい。";
inline constexpr const char *MSG_PATTERN_TOO_LONG =
    "%s内のfilesの項目に記述されている%sではファイル名として長すぎます。";
inline constexpr const char *MSG_MEMBER_TOO_LONG =
    "%s内に記述されている%sではファイル名として長すぎます。";
inline constexpr const char *MSG_PATTERNS_COLLIDE =
    "%s内に記述されている%sと%sが、\nバージョン番号(%s)を入れることにより重複してしまいます。\n"
    "%sを修正してください。";
inline constexpr const char *MSG_MEMBERS_DIFFER =
    "%s内のfilesの項目の右列の内容と%sの内容が一致しません。";
inline constexpr const char *MSG_FILES_UNENDED = "%sのfilesの項目内に改行がありません。";

// ---- comparison and the rewrite

inline constexpr const char *MSG_OUT_OF_MEMORY = "メモリが足りなくなってしまいました。szﾟ";
inline constexpr const char *MSG_NO_TEMP_FILE = "%s(テンポラリファイル)が作成できません。";
inline constexpr const char *MSG_TEMP_FILE_GONE = "%sがなくなってしまいました。";
