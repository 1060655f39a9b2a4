// The lines the tool shows the user, and the pause that ends every run. Each line is
// written whole, ends with a line feed and is flushed at once.
#pragma once

#include <cstdint>
#include <string>

namespace console {

void PrintConverting(const std::string& name);
void PrintLoadFailed();
void PrintLinkLeft();
// Where the run report is (a path from the tool's folder), on a console only.
void PrintReportPlace(const std::string& path);

// A line as it was shown: its UTF-8 text, and its English gloss if it has one.
struct ShownLine {
  std::string utf8;
  std::string english;
};
// The last line shown so far.
const ShownLine& LastLine();
void PrintNotASaveFile();
void PrintNewerVersion();
void PrintInvalidClassId(std::uint32_t classId);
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
void PrintRestoring(const std::string& name);
void PrintRestored(const std::string& backupName);
void PrintBackupNotFound(const std::string& backupName);
// What the command line takes, one line after the other.
void PrintUsage();
// One line of ASCII text as it is: the program's name and version.
void PrintVersion(const std::string& nameAndVersion);

// Reads standard input up to and including the next line feed, to its end, or 64 KiB.
void WaitForEnter();

}  // namespace console
