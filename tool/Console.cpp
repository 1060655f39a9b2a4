#include "tool/Console.h"

#include <cstdio>

#include "platform/Platform.h"
#include "tool/Messages.h"

namespace console {
namespace {

platform::ConsoleKind Kind() {
  static const platform::ConsoleKind kind = platform::DetectConsoleKind();
  return kind;
}

// A player who does not read Japanese gets each line's English gloss after it, on a
// console; files and pipes get the Japanese lines alone, byte for byte.
bool ShowsGloss() {
  static const bool shows =
      Kind() != platform::ConsoleKind::kShiftJisBytes && !platform::ConsoleReadsJapanese();
  return shows;
}

// One line built from pieces written one after the other, ended and flushed on destruction.
// The last line shown, in UTF-8, with its gloss: the run report ends with it.
ShownLine lastLine;

class Line {
 public:
  ~Line() {
    lastLine = {utf8_, std::string(gloss_)};
    if (ShowsGloss() && !gloss_.empty()) {
      Piece(" (", platform::TextOrigin::kMessage);
      Piece(gloss_, platform::TextOrigin::kMessage);
      Piece(")", platform::TextOrigin::kMessage);
    }
    Piece("\n", platform::TextOrigin::kMessage);
    platform::FlushStdout();
  }
  Line& operator<<(const Text& text) {
    if (!text.english.empty()) gloss_ = text.english;
    utf8_ += text.utf8;
    return Piece(Kind() == platform::ConsoleKind::kUtf8Terminal ? text.utf8 : text.shiftJis,
                 platform::TextOrigin::kMessage);
  }
  // File names as the system names them; a wide console shows them whole.
  Line& FileName(const std::string& name) {
    utf8_ += name;
    if (Kind() == platform::ConsoleKind::kWideConsole) {
      return Piece(name, platform::TextOrigin::kFileName);
    }
    return Piece(platform::FileNameForOutput(name), platform::TextOrigin::kFileName);
  }
  // Numbers and other ASCII text.
  Line& operator<<(const std::string& ascii) {
    utf8_ += ascii;
    return Piece(ascii, platform::TextOrigin::kMessage);
  }

 private:
  std::string_view gloss_;
  std::string utf8_;  // the line as the report shows it
  Line& Piece(std::string_view bytes, platform::TextOrigin origin) {
    if (Kind() == platform::ConsoleKind::kWideConsole) {
      platform::WriteWideConsole(bytes, origin);
    } else {
      platform::WriteStdout(bytes);
    }
    return *this;
  }
};

}  // namespace

void PrintConverting(const std::string& name) { Line().FileName(name) << kConverting; }
void PrintLoadFailed() { Line() << kLoadFailed; }
void PrintLinkLeft() { Line() << kLinkLeft; }
void PrintReportPlace(const std::string& path) {
  // Files and pipes get exactly the lines they always had.
  if (platform::OutputIsConsole()) (Line() << kReportBefore).FileName(path) << kReportAfter;
}
const ShownLine& LastLine() { return lastLine; }
void PrintNotASaveFile() { Line() << kNotASaveFile; }
void PrintNewerVersion() { Line() << kNewerVersion; }
void PrintInvalidClassId(std::uint32_t classId) {
  Line() << kInvalidClassId << std::to_string(classId);
}
void PrintBackupLimit() { Line() << kBackupLimit; }
void PrintBackupFolderFailed() { Line() << kBackupFolderFailed; }
void PrintBackupCopyFailed(const std::string& name) {
  (Line() << kBackupCopyBefore).FileName(name) << kBackupCopyAfter;
}
void PrintConversionFailed() { Line() << kConversionFailed; }
void PrintConvertedNamesNotDurable() { Line() << kConvertedNamesNotDurable; }
void PrintRestoredNamesNotDurable() { Line() << kRestoredNamesNotDurable; }
void PrintRestoreFailed() { Line() << kRestoreFailed; }
void PrintRestoredButLinks() { Line() << kRestoredButLinks; }
void PrintCompleted() { Line() << kCompleted; }
void PrintFolderBusy() { Line() << kFolderBusy; }
void PrintToolFolderUnreadable() { Line() << kToolFolderUnreadable; }
void PrintRestoring(const std::string& name) { Line().FileName(name) << kRestoring; }
void PrintRestored(const std::string& backupName) {
  (Line() << kBackupNamedBefore).FileName(backupName) << kRestoredAfter;
}
void PrintBackupNotFound(const std::string& backupName) {
  (Line() << kBackupNamedBefore).FileName(backupName) << kBackupNotFoundAfter;
}
void PrintUsage() {
  for (const Text& line : kUsage) Line() << line;
}
void PrintVersion(const std::string& nameAndVersion) { Line() << nameAndVersion; }

void WaitForEnter() {
  // Ends at a line end, at the end of input or on a read error, and after this many bytes
  // without a line end: an input that never ends a line (a device, say) cannot hold it.
  constexpr int kMaxBytes = 64 * 1024;
  char c = 0;
  for (int read = 0; read < kMaxBytes && platform::ReadStdinByte(c) && c != '\n'; ++read) {
  }
}

}  // namespace console
