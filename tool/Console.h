// The lines the tool shows the user, and the pause that ends every run. Each line is
// written whole, ends with a line feed and is flushed at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ConsoleIo.h"
#include "words/Messages.h"

namespace console {

// A line as it was shown: its UTF-8 text, and its English gloss if it has one.
struct ShownLine {
  std::string utf8;
  std::string english;
};

// The console of one run: its kind, found once when it is made, whether a line's English
// gloss follows it there, and the last line shown, which the run report ends with. The
// entry point makes one and hands it to whatever prints.
class Console {
 public:
  Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void PrintConverting(const std::string& name);
  // A line that a load came to (OutcomeLines.h).
  void PrintLine(const words::CatalogueLine& line);
  void PrintLinkLeft();
  // A file that another program wrote, kept under the name `name` rather than removed.
  void PrintKept(const std::string& name);
  // Where the run report is (a path from the tool's folder), on a console only.
  void PrintReportPlace(const std::string& path);
  void PrintBackupLimit();
  void PrintBackupFolderFailed();
  void PrintBackupCopyFailed(const std::string& name);
  void PrintConversionFailed();
  // The saves are in place, but the folder's new entries could not be made sure to last.
  void PrintConvertedNamesNotDurable();
  void PrintRestoredNamesNotDurable();
  void PrintRestoreFailed();
  // Every file put back but the saves that are links, which stay as they are.
  void PrintRestoredButLinks();
  void PrintCompleted();
  void PrintFolderBusy();
  void PrintToolFolderUnreadable();
  // Why the line before it came to be, in English, as the run report would say it, where
  // no report is written: on a console only, so that files and pipes get exactly the lines
  // they always had.
  void PrintReason(const std::string& reason);
  void PrintRestoring(const std::string& name);
  void PrintRestored(const std::string& backupName);
  void PrintBackupNotFound(const std::string& backupName);
  // "Backup [ BackupNN ] could not be read.": it is there, and cannot be opened or listed.
  void PrintBackupUnreadable(const std::string& backupName);
  // What the command line takes, one line after the other.
  void PrintUsage();
  // One line of ASCII text as it is: the program's name and version.
  void PrintVersion(const std::string& nameAndVersion);

  // The last line shown so far.
  const ShownLine& LastLine() const { return lastLine_; }

 private:
  friend class Line;
  platform::ConsoleKind kind_;
  bool showsGloss_;
  ShownLine lastLine_;
};

// Reads standard input up to and including the next line feed, to its end, or 64 KiB.
void WaitForEnter();

}  // namespace console
