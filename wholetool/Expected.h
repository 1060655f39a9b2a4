// The tool's lines as it writes them, built from its message texts.
#pragma once

#include <string>

#include "tool/Messages.h"
#include "wholetool/ToolRun.h"

namespace expected {

inline std::string Line(std::string_view text) { return Lines(std::string(text) + "\n"); }
inline std::string Converting(const std::string& name) {
  return Lines(name + std::string(console::kConverting.shiftJis) + "\n");
}
inline std::string LoadFailed() { return Line(console::kLoadFailed.shiftJis); }
inline std::string LinkLeft() { return Line(console::kLinkLeft.shiftJis); }
inline std::string NotASaveFile() { return Line(console::kNotASaveFile.shiftJis); }
inline std::string NewerVersion() { return Line(console::kNewerVersion.shiftJis); }
inline std::string InvalidClassId(unsigned id) {
  return Lines(std::string(console::kInvalidClassId.shiftJis) + std::to_string(id) + "\n");
}
inline std::string BackupLimit() { return Line(console::kBackupLimit.shiftJis); }
inline std::string BackupFolderFailed() { return Line(console::kBackupFolderFailed.shiftJis); }
inline std::string FolderBusy() { return Line(console::kFolderBusy.shiftJis); }
inline std::string ToolFolderUnreadable() { return Line(console::kToolFolderUnreadable.shiftJis); }
inline std::string BackupCopyFailed(const std::string& name) {
  return Lines(std::string(console::kBackupCopyBefore.shiftJis) + name +
               std::string(console::kBackupCopyAfter.shiftJis) + "\n");
}
inline std::string Kept(const std::string& name) {
  return Lines(std::string(console::kKeptBefore.shiftJis) + name +
               std::string(console::kKeptAfter.shiftJis) + "\n");
}
inline std::string ConversionFailed() { return Line(console::kConversionFailed.shiftJis); }
inline std::string Completed() { return Line(console::kCompleted.shiftJis); }
inline std::string RestoreFailed() { return Line(console::kRestoreFailed.shiftJis); }
inline std::string RestoredButLinks() { return Line(console::kRestoredButLinks.shiftJis); }
inline std::string ConvertedNamesNotDurable() {
  return Line(console::kConvertedNamesNotDurable.shiftJis);
}
inline std::string RestoredNamesNotDurable() {
  return Line(console::kRestoredNamesNotDurable.shiftJis);
}
inline std::string Restoring(const std::string& name) {
  return Lines(name + std::string(console::kRestoring.shiftJis) + "\n");
}
inline std::string Restored(const std::string& backup) {
  return Lines(std::string(console::kBackupNamedBefore.shiftJis) + backup +
               std::string(console::kRestoredAfter.shiftJis) + "\n");
}
inline std::string BackupNotFound(const std::string& backup) {
  return Lines(std::string(console::kBackupNamedBefore.shiftJis) + backup +
               std::string(console::kBackupNotFoundAfter.shiftJis) + "\n");
}
inline std::string BackupUnreadable(const std::string& backup) {
  return Lines(std::string(console::kBackupNamedBefore.shiftJis) + backup +
               std::string(console::kBackupUnreadableAfter.shiftJis) + "\n");
}
inline std::string Usage() {
  std::string lines;
  for (const console::Text& line : console::kUsage) lines += Line(line.shiftJis);
  return lines;
}

}  // namespace expected
