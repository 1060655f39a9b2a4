// Every text the tool prints. Files and pipes get the Shift-JIS bytes (code page 932); the
// UTF-8 form of the same text is shown beside them, and is what a UTF-8 terminal gets. A
// console whose reader is not Japanese also gets the English gloss at the end of the line.
#pragma once

#include <string>
#include <string_view>

namespace words {

struct Text {
  std::string_view shiftJis;
  std::string_view utf8;
  std::string_view english = {};  // the gloss of the line that this text ends, if any
};

// A line of the catalogue: its text, and the number that follows it, if any (a ClassID).
struct CatalogueLine {
  const Text* text = nullptr;
  std::string number;

  std::string Utf8() const { return std::string(text->utf8) + number; }
  std::string ShiftJis() const { return std::string(text->shiftJis) + number; }
  std::string_view English() const { return text->english; }
};

// clang-format off
// after the file name: "<name> is being converted..."
inline constexpr Text kConverting{
    " \202\360\225\317\212\267\222\206...",
    " を変換中...",
    "Converting this file..."};
// "Loading failed."
inline constexpr Text kLoadFailed{
    "\203\215\201[\203h\202\311\216\270\224s\202\265\202\334\202\265\202\275\201B",
    "ロードに失敗しました。",
    "The file could not be read, or is empty. It is left as it is."};
// "This is not a save file" (no closing full stop)
inline constexpr Text kNotASaveFile{
    "\203Z\201[\203u\203t\203@\203C\203\213\202\305\202\315\202\240\202\350\202\334\202\271\202\361",
    "セーブファイルではありません",
    "This is not a save file. It is left as it is."};
// "The save data's version is newer, / this tool's version is old." with two CR LF of its own
inline constexpr Text kNewerVersion{
    "\203Z\201[\203u\203f\201[\203^\202\314\203o\201[\203W\203\207\203\223\202\314\202\331\202\244\202\252\220V\202\265\202\242\202\314\202\305\201A\r\n\202\261\202\314\203c\201[\203\213\202\314\203o\201[\203W\203\207\203\223\202\252\214\303\202\242\201B\r\n",
    "セーブデータのバージョンのほうが新しいので、\r\nこのツールのバージョンが古い。\r\n",
    "The save is newer than this tool knows. It is left as it is."};
// before the number: "Invalid ClassID: "
inline constexpr Text kInvalidClassId{
    "\226\263\214\370\202\310ClassID: ",
    "無効なClassID: ",
    "The save holds an object of an unknown kind."};
// "Backup folders exceed 100."
inline constexpr Text kBackupLimit{
    "\203o\203b\203N\203A\203b\203v\203f\203B\203\214\203N\203g\203\212100\202\360\222\264\202\246\202\304\202\334\202\267\201B",
    "バックアップディレクトリ100を超えてます。",
    "Backup01 to Backup99 all exist. Delete old backup folders."};
// "The backup folder could not be created."
inline constexpr Text kBackupFolderFailed{
    "\203o\203b\203N\203A\203b\203v\203f\203B\203\214\203N\203g\203\212\202\252\215\354\220\254\202\305\202\334\202\271\202\361\202\305\202\265\202\275\201B",
    "バックアップディレクトリが作成でませんでした。",
    "The backup folder could not be created."};
// before the file name: "Save file [ "
inline constexpr Text kBackupCopyBefore{
    "\203Z\201[\203u\203t\203@\203C\203\213[ ",
    "セーブファイル[ "};
// after the file name: " ] could not be backed up."
inline constexpr Text kBackupCopyAfter{
    " ]\202\314\203o\203b\203N\203A\203b\203v\202\252\216\346\202\352\202\334\202\271\202\361\202\305\202\265\202\275\201B",
    " ]のバックアップが取れませんでした。",
    "This file could not be backed up. Nothing was converted."};
// "An error occurred during conversion."
inline constexpr Text kConversionFailed{
    "\225\317\212\267\222\206\202\311\203G\203\211\201[\202\252\224\255\220\266\202\265\202\334\202\265\202\275\201B",
    "変換中にエラーが発生しました。",
    "An error occurred while converting. The files it had not finished are left as they were; the run report says what became of each file."};
// "Converting the save data is complete."
inline constexpr Text kCompleted{
    "\203Z\201[\203u\203f\201[\203^\202\314\225\317\212\267\202\252\212\256\227\271\202\265\202\334\202\265\202\275\201B",
    "セーブデータの変換が完了しました。",
    "Done: every save file is converted, but those that a line above leaves as they are."};
// "The save data has been converted, but with a power cut the files' names may be lost."
inline constexpr Text kConvertedNamesNotDurable{
    "\203Z\201[\203u\203f\201[\203^\202\315\225\317\212\267\202\265\202\334\202\265\202\275\202\252\201A\222\342\223d\202\267\202\351\202\306\203t\203@\203C\203\213\226\274\202\252\216\270\202\355\202\352\202\351\202\250\202\273\202\352\202\252\202\240\202\350\202\334\202\267\201B",
    "セーブデータは変換しましたが、停電するとファイル名が失われるおそれがあります。",
    "The saves have been converted, but their names may not survive a power cut."};
// "The save data has been restored, but with a power cut the files' names may be lost."
inline constexpr Text kRestoredNamesNotDurable{
    "\203Z\201[\203u\203f\201[\203^\202\315\225\234\214\263\202\265\202\334\202\265\202\275\202\252\201A\222\342\223d\202\267\202\351\202\306\203t\203@\203C\203\213\226\274\202\252\216\270\202\355\202\352\202\351\202\250\202\273\202\352\202\252\202\240\202\350\202\334\202\267\201B",
    "セーブデータは復元しましたが、停電するとファイル名が失われるおそれがあります。",
    "The saves have been put back, but their names may not survive a power cut."};
// "The files other than the links have been restored."
inline constexpr Text kRestoredButLinks{
    "\203\212\203\223\203N\202\314\203t\203@\203C\203\213\202\314\202\331\202\251\202\315\225\234\214\263\202\265\202\334\202\265\202\275\201B",
    "リンクのファイルのほかは復元しました。",
    "Every file but the links has been put back."};
// "An error occurred during restoring."
inline constexpr Text kRestoreFailed{
    "\225\234\214\263\222\206\202\311\203G\203\211\201[\202\252\224\255\220\266\202\265\202\334\202\265\202\275\201B",
    "復元中にエラーが発生しました。",
    "An error occurred while restoring. The saves not put back keep their content."};
// "Another conversion is running in this folder."
inline constexpr Text kFolderBusy{
    "\202\261\202\314\203t\203H\203\213\203_\201[\202\305\202\315\225\312\202\314\225\317\212\267\202\252\216\300\215s\222\206\202\305\202\267\201B",
    "このフォルダーでは別の変換が実行中です。",
    "Another conversion is running in this folder. Nothing was done."};
// "The tool's folder could not be read."
inline constexpr Text kToolFolderUnreadable{
    "\203c\201[\203\213\202\314\203t\203H\203\213\203_\201[\202\360\223\307\202\335\216\346\202\352\202\334\202\271\202\361\202\305\202\265\202\275\201B",
    "ツールのフォルダーを読み取れませんでした。",
    "The tool's folder could not be read. Nothing was done."};
// "It is a link, so it was left as it is."
inline constexpr Text kLinkLeft{
    "\203\212\203\223\203N\202\310\202\314\202\305\201A\202\273\202\314\202\334\202\334\202\311\202\265\202\334\202\265\202\275\201B",
    "リンクなので、そのままにしました。",
    "This file is a link to a file elsewhere. It is left as it is."};
// after the file name: "<name> is being restored..."
inline constexpr Text kRestoring{
    " \202\360\225\234\214\263\222\206...",
    " を復元中...",
    "Restoring this file..."};
// before the backup folder's name: "Backup [ "
inline constexpr Text kBackupNamedBefore{
    "\203o\203b\203N\203A\203b\203v[ ",
    "バックアップ[ "};
// after the backup folder's name: " ] restored from."
inline constexpr Text kRestoredAfter{
    " ]\202\251\202\347\225\234\214\263\202\265\202\334\202\265\202\275\201B",
    " ]から復元しました。",
    "The saves have been put back from this backup."};
// after the backup folder's name: " ] cannot be found."
inline constexpr Text kBackupNotFoundAfter{
    " ]\202\252\214\251\202\302\202\251\202\350\202\334\202\271\202\361\201B",
    " ]が見つかりません。",
    "There is no backup folder of this name beside the tool. Nothing was done."};
// after the backup folder's name: " ] could not be read."
inline constexpr Text kBackupUnreadableAfter{
    " ]\202\360\223\307\202\335\216\346\202\352\202\334\202\271\202\361\202\305\202\265\202\275\201B",
    " ]を読み取れませんでした。",
    "This backup folder could not be read. Nothing was done."};
// The usage, one text a line: what the command line takes, in Japanese, then in English.
inline constexpr Text kUsage[] = {
    {"\216g\202\242\225\373: savemigrate [--restore BackupNN | --inspect FILE... | --help | --version]",
     "使い方: savemigrate [--restore BackupNN | --inspect FILE... | --help | --version]"},
    {"  \210\370\220\224\202\310\202\265: \203c\201[\203\213\202\314\203t\203H\203\213\203_\201[\202\314\203Z\201[\203u\203t\203@\203C\203\213\202\360\203o\203b\203N\203A\203b\203v\202\265\202\304\202\251\202\347\225\317\212\267\202\265\202\334\202\267\201B",
     "  引数なし: ツールのフォルダーのセーブファイルをバックアップしてから変換します。"},
    {"  --restore BackupNN: \215\241\202\314\203Z\201[\203u\203t\203@\203C\203\213\202\360\203o\203b\203N\203A\203b\203v\202\265\202\304\202\251\202\347\201ABackupNN \202\314\203Z\201[\203u\203t\203@\203C\203\213\202\360\214\263\202\311\226\337\202\265\202\334\202\267\201B",
     "  --restore BackupNN: 今のセーブファイルをバックアップしてから、BackupNN のセーブファイルを元に戻します。"},
    {"  BackupNN \203t\203H\203\213\203_\201[\202\360\203c\201[\203\213\202\311\203h\203\215\203b\203v\202\265\202\304\202\340\214\263\202\311\226\337\202\271\202\334\202\267\201B",
     "  BackupNN フォルダーをツールにドロップしても元に戻せます。"},
    {"  --inspect FILE...: \212e\203t\203@\203C\203\213\202\314\222\206\220g\202\360 JSON \202\305\225\134\216\246\202\265\202\334\202\267\201B\211\275\202\340\225\317\215X\202\265\202\334\202\271\202\361\201B",
     "  --inspect FILE...: 各ファイルの中身を JSON で表示します。何も変更しません。"},
    {"  --help: \202\261\202\314\220\340\226\276\202\360\225\134\216\246\202\265\202\334\202\267\201B  --version: \203o\201[\203W\203\207\203\223\202\360\225\134\216\246\202\265\202\334\202\267\201B",
     "  --help: この説明を表示します。  --version: バージョンを表示します。"},
    {"Usage: savemigrate [--restore BackupNN | --inspect FILE... | --help | --version]",
     "Usage: savemigrate [--restore BackupNN | --inspect FILE... | --help | --version]"},
    {"  No argument: back up the save files in the tool's folder, then convert them.",
     "  No argument: back up the save files in the tool's folder, then convert them."},
    {"  --restore BackupNN: back up the save files as they are, then put back those of BackupNN.",
     "  --restore BackupNN: back up the save files as they are, then put back those of BackupNN."},
    {"  Dropping a BackupNN folder onto the tool does the same.",
     "  Dropping a BackupNN folder onto the tool does the same."},
    {"  --inspect FILE...: describe each file as JSON, changing nothing.",
     "  --inspect FILE...: describe each file as JSON, changing nothing."},
    {"  --help: show this text.  --version: show the tool's version.",
     "  --help: show this text.  --version: show the tool's version."},
};
// before the report's path: "Details are in "
inline constexpr Text kReportBefore{
    "\217\332\215\327\202\315 ",
    "詳細は "};
// after the report's path: " ."
inline constexpr Text kReportAfter{
    " \202\311\202\240\202\350\202\334\202\267\201B",
    " にあります。",
    "The details of this run, file by file, are in that file."};
// before a file's name: "File [ "
inline constexpr Text kKeptBefore{
    "\203t\203@\203C\203\213[ ",
    "ファイル[ "};
// after a file's name: " ] cannot be shown to be what this tool wrote, so it was kept under
// this name."
inline constexpr Text kKeptAfter{
    " ]\202\315\202\261\202\314\203c\201[\203\213\202\252\217\221\202\242\202\275\202\340\202\314\202\306\212m\202\251\202\337\202\347\202\352\202\310\202\242\202\314\202\305\201A\202\261\202\314\226\274\221O\202\305\216c\202\265\202\334\202\265\202\275\201B",
    " ]はこのツールが書いたものと確かめられないので、この名前で残しました。",
    "The tool cannot show that this file, found under its temporary name, is its own (another program may have written it, or the disk lost part of it): it is kept under this name, beside the save."};
// clang-format on

// Every text above but the usage's lines (kUsage), for the checks of the catalogue and of
// the players' documents.
inline constexpr const Text* kAllTexts[] = {&kConverting,
                                            &kLoadFailed,
                                            &kNotASaveFile,
                                            &kNewerVersion,
                                            &kInvalidClassId,
                                            &kBackupLimit,
                                            &kBackupFolderFailed,
                                            &kBackupCopyBefore,
                                            &kBackupCopyAfter,
                                            &kConversionFailed,
                                            &kCompleted,
                                            &kFolderBusy,
                                            &kToolFolderUnreadable,
                                            &kRestoring,
                                            &kBackupNamedBefore,
                                            &kRestoredAfter,
                                            &kBackupNotFoundAfter,
                                            &kLinkLeft,
                                            &kReportBefore,
                                            &kReportAfter,
                                            &kConvertedNamesNotDurable,
                                            &kRestoredNamesNotDurable,
                                            &kRestoreFailed,
                                            &kRestoredButLinks,
                                            &kBackupUnreadableAfter,
                                            &kKeptBefore,
                                            &kKeptAfter};

}  // namespace words
