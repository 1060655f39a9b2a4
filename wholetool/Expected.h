// The tool's lines as it writes them, built from its message texts.
#pragma once

#include <string>

#include "wholetool/ToolRun.h"
#include "words/Messages.h"

namespace expected {

// Ends the text with "\n" before it calls Lines, as the builders that insert a name or number do
// themselves. Tests join the results with + and add no separator of their own.
inline std::string Line(std::string_view text) { return Lines(std::string(text) + "\n"); }
// The name comes first and nothing is put between it and the message, so any space or punctuation
// there has to be part of kConverting.
inline std::string Converting(const std::string& name) {
  return Lines(name + std::string(words::kConverting.shiftJis) + "\n");
}
inline std::string LoadFailed() { return Line(words::kLoadFailed.shiftJis); }
inline std::string LinkLeft() { return Line(words::kLinkLeft.shiftJis); }
inline std::string NotASaveFile() { return Line(words::kNotASaveFile.shiftJis); }
inline std::string NewerVersion() { return Line(words::kNewerVersion.shiftJis); }
// The id follows the text in decimal, so 35 adds "35".
inline std::string InvalidClassId(unsigned id) {
  return Lines(std::string(words::kInvalidClassId.shiftJis) + std::to_string(id) + "\n");
}
inline std::string BackupLimit() { return Line(words::kBackupLimit.shiftJis); }
// Expected both when the folder cannot be made and when flushing it fails after the copies are in
// it.
inline std::string BackupFolderFailed() { return Line(words::kBackupFolderFailed.shiftJis); }
inline std::string FolderBusy() { return Line(words::kFolderBusy.shiftJis); }
inline std::string ToolFolderUnreadable() { return Line(words::kToolFolderUnreadable.shiftJis); }
// The pieces are joined as bytes, so the name must already be in the encoding of the message text;
// plain ASCII letters, as in "b.sav", are the same in Shift-JIS.
inline std::string BackupCopyFailed(const std::string& name) {
  return Lines(std::string(words::kBackupCopyBefore.shiftJis) + name +
               std::string(words::kBackupCopyAfter.shiftJis) + "\n");
}
// Takes the name the file is kept under, such as "a.sav.savemigrate-kept", not the temporary name
// it had.
inline std::string Kept(const std::string& name) {
  return Lines(std::string(words::kKeptBefore.shiftJis) + name +
               std::string(words::kKeptAfter.shiftJis) + "\n");
}
inline std::string ConversionFailed() { return Line(words::kConversionFailed.shiftJis); }
inline std::string Completed() { return Line(words::kCompleted.shiftJis); }
inline std::string RestoreFailed() { return Line(words::kRestoreFailed.shiftJis); }
inline std::string RestoredButLinks() { return Line(words::kRestoredButLinks.shiftJis); }
// Goes with exit code 1 although the saves are already converted: the renames are done when the
// folder's flush fails.
inline std::string ConvertedNamesNotDurable() {
  return Line(words::kConvertedNamesNotDurable.shiftJis);
}
inline std::string RestoredNamesNotDurable() {
  return Line(words::kRestoredNamesNotDurable.shiftJis);
}
inline std::string Restoring(const std::string& name) {
  return Lines(name + std::string(words::kRestoring.shiftJis) + "\n");
}
// Shares its opening with the next two builders; only the tail tells the three outcomes apart.
inline std::string Restored(const std::string& backup) {
  return Lines(std::string(words::kBackupNamedBefore.shiftJis) + backup +
               std::string(words::kRestoredAfter.shiftJis) + "\n");
}
inline std::string BackupNotFound(const std::string& backup) {
  return Lines(std::string(words::kBackupNamedBefore.shiftJis) + backup +
               std::string(words::kBackupNotFoundAfter.shiftJis) + "\n");
}
inline std::string BackupUnreadable(const std::string& backup) {
  return Lines(std::string(words::kBackupNamedBefore.shiftJis) + backup +
               std::string(words::kBackupUnreadableAfter.shiftJis) + "\n");
}
// Each entry passes through Line separately, so the last one ends with a newline too.
inline std::string Usage() {
  std::string lines;
  for (const words::Text& line : words::kUsage) lines += Line(line.shiftJis);
  return lines;
}

}  // namespace expected
