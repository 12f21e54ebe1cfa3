// The fixed message fragments that several of vorsa's subsystems print.
#pragma once

inline constexpr const char *MSG_NOT_FOUND = "が見つかりません。";
inline constexpr const char *MSG_ALREADY_EXISTS = "が既に存在します。";
inline constexpr const char *MSG_CANNOT_CREATE = "が作成できません。";
inline constexpr const char *MSG_CANNOT_READ = "が読み込めません。";
inline constexpr const char *MSG_CANNOT_WRITE = "に書き込めません。";
inline constexpr const char *MSG_LZH_HINT = "(.lzh)";
inline constexpr const char *MSG_VANISHED_BEFORE = "処理中に";
inline constexpr const char *MSG_VANISHED_AFTER = "がなくなってしまいました。";
inline constexpr const char *MSG_TOO_LONG_FOR_NAME = "ではファイル名として長すぎます。";
inline constexpr const char *MSG_INVALID_LINE = "内に不正な行があります。\n";
inline constexpr const char *MSG_IN = "内に";
inline constexpr const char *MSG_WITHIN = "内の";
inline constexpr const char *MSG_ENTRY_MISSING = "の項目がありません。";
inline constexpr const char *MSG_AND = "と";
inline constexpr const char *MSG_RENAME_ARROW = "→";
inline constexpr const char *MSG_RENAME_FAILED = "のリネームに失敗しました。";

// Final lines of the driver.
inline constexpr const char *MSG_FINAL_OPEN = "\n<";
inline constexpr const char *MSG_FINAL_CLOSE = ">";
inline constexpr const char *MSG_FINAL_AND = ">と<";
inline constexpr const char *MSG_FINAL_MADE = ">を作成しました。";
inline constexpr const char *MSG_FINAL_NO_VRS = "\nvrsファイル";
inline constexpr const char *MSG_FINAL_NO_VDP = "\nvdpファイル";
inline constexpr const char *MSG_FINAL_FAILED = "の作成に失敗しました。";
inline constexpr const char *MSG_FINAL_END = "\n";
