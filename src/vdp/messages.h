// Every fixed text VDP.exe prints, in one place. A message is built from fragments: a path or
// name (raw bytes), then one of these phrases; each complete message ends with "\n".
#pragma once

// After a path.
inline constexpr const char *MSG_NOT_FOUND = "が見つかりません。\n";
inline constexpr const char *MSG_CANNOT_READ = "が読み込めません。\n";
inline constexpr const char *MSG_CANNOT_WRITE = "に書き込めません。\n";
inline constexpr const char *MSG_CANNOT_CREATE = "が作成できません。\n";
inline constexpr const char *MSG_CANNOT_DELETE = "が削除できません。\n";
inline constexpr const char *MSG_TOO_LARGE = "は大きすぎます(4GB未満まで)。\n";
inline constexpr const char *MSG_NOT_DOS_NAME = "はDOSのファイル名ではありません。\n";
inline constexpr const char *MSG_NOT_A_FILE = "はファイルではありません。\n";
inline constexpr const char *MSG_ALREADY_EXISTS = "が既に存在します。\n";
inline constexpr const char *MSG_CONTENT_DIFFERS = "の内容が元のファイルと一致しません。\n";
inline constexpr const char *MSG_CANNOT_SET_TIME = "の日付が設定できません。\n";
inline constexpr const char *MSG_CANNOT_SET_ATTR = "の属性が設定できません。\n";
inline constexpr const char *MSG_NO_MEMORY = "を処理するメモリが足りません。\n";

// A rename: FROM, MSG_ARROW, TO, MSG_RENAME_FAILED.
inline constexpr const char *MSG_ARROW = "→";
inline constexpr const char *MSG_RENAME_FAILED = "のリネームに失敗しました。\n";

// After the patch file's path.
inline constexpr const char *MSG_NOT_VDP = "はvdpファイルではありません。\n";
inline constexpr const char *MSG_NEWER_FORMAT = "は対応していない新しい版のvdpファイルです。\n";

// One entry of a patch: PATCH, MSG_ENTRY_OF, the entry's number, one of these.
inline constexpr const char *MSG_ENTRY_OF = "の";
inline constexpr const char *MSG_ENTRY_CUT = "番目の項目が途中で切れています。\n";
inline constexpr const char *MSG_ENTRY_DAMAGED = "番目の項目が壊れています。\n";
inline constexpr const char *MSG_ENTRY_INVALID = "番目の項目の内容が正しくありません。\n";
inline constexpr const char *MSG_ENTRY_UNDECODABLE = "番目の項目の差分が展開できません。\n";
inline constexpr const char *MSG_ENTRY_WRONG_RESULT = "番目の項目から正しい内容が得られません。\n";
inline constexpr const char *MSG_ENTRY_NO_MEMORY = "番目の項目を展開するメモリが足りません。\n";
// ... the number, MSG_ENTRY_NAME, the name made safe, one of these.
inline constexpr const char *MSG_ENTRY_NAME = "番目の項目のファイル名「";
inline constexpr const char *MSG_NAME_REFUSED = "」は使えません。\n";
inline constexpr const char *MSG_NAME_OVERLAPS = "」は前の項目と重なっています。\n";

// Journal of an interrupted apply (after the journal's or the directory's path).
inline constexpr const char *MSG_JOURNAL_DAMAGED =
    "が壊れているため、中断された適用を復旧できません。\n";
inline constexpr const char *MSG_JOURNAL_MISMATCH =
    "の記録とファイルが合わないため、中断された適用を復旧できません。\n";
inline constexpr const char *MSG_JOURNAL_PENDING =
    "が残っています(中断された適用は -a で復旧します)。\n";
inline constexpr const char *MSG_ROLLED_BACK = "で中断されていた適用を元に戻しました。\n";
inline constexpr const char *MSG_COMPLETED = "で中断されていた適用を完了しました。\n";

// Outcomes: PATCH, MSG_APPLIED_TO, DIR, MSG_APPLIED; PATCH, MSG_TOPIC, DIR, MSG_ALREADY_APPLIED
// or MSG_CAN_APPLY; PATCH, MSG_TEST_OK; DIR, MSG_UNCHANGED or MSG_NOT_RECOVERED.
inline constexpr const char *MSG_APPLIED_TO = "を";
inline constexpr const char *MSG_APPLIED = "に適用しました。\n";
inline constexpr const char *MSG_TOPIC = "は";
inline constexpr const char *MSG_ALREADY_APPLIED = "に適用済みです。\n";
inline constexpr const char *MSG_UNCHANGED = "は変更していません。\n";
inline constexpr const char *MSG_NOT_RECOVERED = "は適用の途中です。次の -a で復旧します。\n";
inline constexpr const char *MSG_TEST_OK = "に異常はありません。\n";
inline constexpr const char *MSG_CAN_APPLY = "に適用できます。\n";

// The listing (standard output): a title line, then one line per entry.
inline constexpr const char *LIST_TITLE =
    "種類      サイズ(旧)  サイズ(新)        差分  ファイル名\n";
inline constexpr const char *LIST_REMOVAL = "削除    ";
inline constexpr const char *LIST_CHANGE = "変更    ";
inline constexpr const char *LIST_ADDITION = "追加    ";
inline constexpr const char *LIST_RENAME = "名前変更";
inline constexpr const char *LIST_BACKUP = "  控え:";

// The usage text (standard output).
inline constexpr const char *USAGE_TITLE = "VDP.exe : 差分ファイル(.vdp)の作成と適用\n";
inline constexpr const char *USAGE_MAKING = "<差分ファイル作成>\n";
inline constexpr const char *USAGE_USING = "<差分ファイル利用>\n";
inline constexpr const char *USAGE_CHANGE =
    " >VDP.exe oldfile newfile vdpfile        変更したファイル\n";
inline constexpr const char *USAGE_ADDITION =
    " >VDP.exe -c newfile vdpfile             追加したファイル\n";
inline constexpr const char *USAGE_REMOVAL =
    " >VDP.exe -e backup oldfile vdpfile      削除したファイル\n";
inline constexpr const char *USAGE_RENAME =
    " >VDP.exe -r oldfile newfile vdpfile     名前を変えたファイル\n";
inline constexpr const char *USAGE_LIST = " >VDP.exe -l vdpfile                     項目の一覧\n";
inline constexpr const char *USAGE_TEST =
    " >VDP.exe -t vdpfile [dir]               検査(dirの元のファイルとも照合)\n";
inline constexpr const char *USAGE_APPLY =
    " >VDP.exe -a [-b] vdpfile [dir]          dirに適用(-b : 控えを残す)\n";
