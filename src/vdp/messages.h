// Every message VDP.exe prints, each whole in one template (platform/console.h): "%s" is a
// path from the command line, a number, or a name from a patch made printable first.
#pragma once

// A path.
inline constexpr const char *VDP_NOT_FOUND = "%sが見つかりません。\n";
inline constexpr const char *VDP_CANNOT_READ = "%sが読み込めません。\n";
inline constexpr const char *VDP_CANNOT_WRITE = "%sに書き込めません。\n";
inline constexpr const char *VDP_CANNOT_CREATE = "%sが作成できません。\n";
inline constexpr const char *VDP_CANNOT_DELETE = "%sが削除できません。\n";
inline constexpr const char *VDP_TOO_LARGE = "%sは大きすぎます(4GB未満まで)。\n";
inline constexpr const char *VDP_NOT_DOS_NAME = "%sはDOSのファイル名ではありません。\n";
inline constexpr const char *VDP_NOT_A_FILE = "%sはファイルではありません。\n";
inline constexpr const char *VDP_ALREADY_EXISTS = "%sが既に存在します。\n";
inline constexpr const char *VDP_CONTENT_DIFFERS = "%sの内容が元のファイルと一致しません。\n";
inline constexpr const char *VDP_CANNOT_SET_TIME = "%sの日付が設定できません。\n";
inline constexpr const char *VDP_CANNOT_SET_ATTR = "%sの属性が設定できません。\n";
inline constexpr const char *VDP_NO_MEMORY = "%sを処理するメモリが足りません。\n";
inline constexpr const char *VDP_CHANGED_WHILE_READ = "%sは読み込み中に変更されました。\n";

// The path a rename starts from, and the path it was to give.
inline constexpr const char *VDP_RENAME_FAILED = "%s→%sのリネームに失敗しました。\n";

// The patch.
inline constexpr const char *VDP_NOT_VDP = "%sはvdpファイルではありません。\n";
inline constexpr const char *VDP_NEWER_FORMAT = "%sは対応していない新しい版のvdpファイルです。\n";

// The patch and the number of one of its entries (from 1).
inline constexpr const char *VDP_ENTRY_CUT = "%sの%s番目の項目が途中で切れています。\n";
inline constexpr const char *VDP_ENTRY_DAMAGED = "%sの%s番目の項目が壊れています。\n";
inline constexpr const char *VDP_ENTRY_INVALID = "%sの%s番目の項目の内容が正しくありません。\n";
inline constexpr const char *VDP_ENTRY_UNDECODABLE = "%sの%s番目の項目の差分が展開できません。\n";
inline constexpr const char *VDP_ENTRY_WRONG_RESULT =
    "%sの%s番目の項目から正しい内容が得られません。\n";
inline constexpr const char *VDP_ENTRY_NO_MEMORY =
    "%sの%s番目の項目を展開するメモリが足りません。\n";
// ... and one of the entry's names.
inline constexpr const char *VDP_NAME_REFUSED =
    "%sの%s番目の項目のファイル名「%s」は使えません。\n";
inline constexpr const char *VDP_NAME_OVERLAPS =
    "%sの%s番目の項目のファイル名「%s」は前の項目と重なっています。\n";

// The journal of an interrupted apply, or the directory it was in.
inline constexpr const char *VDP_JOURNAL_DAMAGED =
    "%sが壊れているため、中断された適用を復旧できません。\n";
inline constexpr const char *VDP_JOURNAL_MISMATCH =
    "%sの記録とファイルが合わないため、中断された適用を復旧できません。\n";
inline constexpr const char *VDP_JOURNAL_PENDING =
    "%sが残っています(中断された適用は -a で復旧します)。\n";
inline constexpr const char *VDP_ROLLED_BACK = "%sで中断されていた適用を元に戻しました。\n";
inline constexpr const char *VDP_COMPLETED = "%sで中断されていた適用を完了しました。\n";
inline constexpr const char *VDP_APPLY_RUNNING = "%sでは別の適用が実行中です。\n";
inline constexpr const char *VDP_CANNOT_LOCK = "%sがロックできません。\n";

// Outcomes: the patch and the directory; the directory; the patch.
inline constexpr const char *VDP_APPLIED = "%sを%sに適用しました。\n";
inline constexpr const char *VDP_ALREADY_APPLIED = "%sは%sに適用済みです。\n";
inline constexpr const char *VDP_CAN_APPLY = "%sは%sに適用できます。\n";
inline constexpr const char *VDP_UNCHANGED = "%sは変更していません。\n";
inline constexpr const char *VDP_NOT_RECOVERED = "%sは適用の途中です。次の -a で復旧します。\n";
inline constexpr const char *VDP_TEST_OK = "%sに異常はありません。\n";

// The listing (standard output): a title line, then one line per entry with its old size,
// new size and payload size (each right-aligned in its column, "-" for no such content), its
// name, and the name it gets or its backup name.
inline constexpr const char *VDP_LIST_TITLE =
    "種類      サイズ(旧)  サイズ(新)        差分  ファイル名\n";
inline constexpr const char *VDP_LIST_REMOVAL = "削除      %s  %s  %s  %s  控え:%s\n";
inline constexpr const char *VDP_LIST_CHANGE = "変更      %s  %s  %s  %s  控え:%s\n";
inline constexpr const char *VDP_LIST_ADDITION = "追加      %s  %s  %s  %s\n";
inline constexpr const char *VDP_LIST_RENAME = "名前変更  %s  %s  %s  %s -> %s\n";

// An argument that looks like an option of none of the call forms.
inline constexpr const char *VDP_UNKNOWN_OPTION = "%sは不明なオプションです。\n";

// --version (standard output): the version.
inline constexpr const char *VDP_VERSION = "VDP.exe (vorsa) %s\n";

// The tab-separated listing (-l -p): kind, old size, new size, payload size, method, name, the
// name a rename gives, backup name; "-" where an entry has none.
inline constexpr const char *VDP_LIST_TABBED = "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n";

// The progress line on a terminal (platform/progress.h): the file an entry is made from; the
// patch.
inline constexpr const char *VDP_PROGRESS_BUILDING = "%sの項目を作成しています";
inline constexpr const char *VDP_PROGRESS_TESTING = "%sを検査しています";
inline constexpr const char *VDP_PROGRESS_APPLYING = "%sを適用しています";

// The usage text (standard output).
inline constexpr const char *VDP_USAGE_TITLE = "VDP.exe : 差分ファイル(.vdp)の作成と適用\n";
inline constexpr const char *VDP_USAGE_MAKING = "<差分ファイル作成>\n";
inline constexpr const char *VDP_USAGE_USING = "<差分ファイル利用>\n";
inline constexpr const char *VDP_USAGE_CHANGE =
    " >VDP.exe oldfile newfile vdpfile        変更したファイル\n";
inline constexpr const char *VDP_USAGE_ADDITION =
    " >VDP.exe -c newfile vdpfile             追加したファイル\n";
inline constexpr const char *VDP_USAGE_REMOVAL =
    " >VDP.exe -e backup oldfile vdpfile      削除したファイル\n";
inline constexpr const char *VDP_USAGE_RENAME =
    " >VDP.exe -r oldfile newfile vdpfile     名前を変えたファイル\n";
inline constexpr const char *VDP_USAGE_EMPTY =
    " >VDP.exe -n vdpfile                     変更のない更新(項目なし)\n";
inline constexpr const char *VDP_USAGE_LIST =
    " >VDP.exe -l [-p] vdpfile                項目の一覧(-p : スクリプト向けのタブ区切り)\n";
inline constexpr const char *VDP_USAGE_TEST =
    " >VDP.exe -t vdpfile [dir]               検査(dirの元のファイルとも照合)\n";
inline constexpr const char *VDP_USAGE_APPLY =
    " >VDP.exe -a [-b] vdpfile [dir]          dirに適用(-b : 控えを残す)\n";
