#include "tool/Console.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "platform/ConsoleIo.h"
#include "words/Messages.h"

namespace console {

// A player who does not read Japanese gets each line's English gloss after it, on a
// console; files and pipes get the Japanese lines alone, byte for byte.
Console::Console()
    : kind_(platform::DetectConsoleKind()),
      showsGloss_(kind_ != platform::ConsoleKind::kShiftJisBytes &&
                  !platform::ConsoleReadsJapanese()) {}

// One line of `console` built from pieces written one after the other, ended and flushed on
// destruction, when it becomes the console's last line.
class Line {
 public:
  explicit Line(Console& console) : console_(console) {}
  ~Line() {
    // Short of memory, the line is still shown; the report then goes without it as its last.
    try {
      console_.lastLine_ = {std::move(utf8_), std::string(gloss_)};
    } catch (const std::exception&) {
      console_.lastLine_ = {};
    }
    if (console_.showsGloss_ && !gloss_.empty()) {
      Piece(" (", platform::TextOrigin::kMessage);
      Piece(gloss_, platform::TextOrigin::kMessage);
      Piece(")", platform::TextOrigin::kMessage);
    }
    Piece("\n", platform::TextOrigin::kMessage);
    platform::FlushStdout();
  }
  Line& operator<<(const words::Text& text) {
    if (!text.english.empty()) gloss_ = text.english;
    utf8_ += text.utf8;
    return Piece(console_.kind_ == platform::ConsoleKind::kUtf8Terminal ? text.utf8 : text.shiftJis,
                 platform::TextOrigin::kMessage);
  }
  // File names as the system names them; a wide console shows them whole.
  Line& FileName(const std::string& name) {
    utf8_ += name;
    if (console_.kind_ == platform::ConsoleKind::kWideConsole) {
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
  Console& console_;
  std::string_view gloss_;
  std::string utf8_;  // the line as the report shows it
  Line& Piece(std::string_view bytes, platform::TextOrigin origin) {
    if (console_.kind_ == platform::ConsoleKind::kWideConsole) {
      platform::WriteWideConsole(bytes, origin);
    } else {
      platform::WriteStdout(bytes);
    }
    return *this;
  }
};

void Console::PrintConverting(const std::string& name) {
  Line(*this).FileName(name) << words::kConverting;
}
void Console::PrintLine(const words::CatalogueLine& line) {
  Line(*this) << *line.text << line.number;
}
void Console::PrintLinkLeft() { Line(*this) << words::kLinkLeft; }
void Console::PrintKept(const std::string& name) {
  (Line(*this) << words::kKeptBefore).FileName(name) << words::kKeptAfter;
}
void Console::PrintReportPlace(const std::string& path) {
  // Files and pipes get exactly the lines they always had.
  if (platform::OutputIsConsole())
    (Line(*this) << words::kReportBefore).FileName(path) << words::kReportAfter;
}
void Console::PrintBackupLimit() { Line(*this) << words::kBackupLimit; }
void Console::PrintBackupFolderFailed() { Line(*this) << words::kBackupFolderFailed; }
void Console::PrintBackupCopyFailed(const std::string& name) {
  (Line(*this) << words::kBackupCopyBefore).FileName(name) << words::kBackupCopyAfter;
}
void Console::PrintConversionFailed() { Line(*this) << words::kConversionFailed; }
void Console::PrintConvertedNamesNotDurable() { Line(*this) << words::kConvertedNamesNotDurable; }
void Console::PrintRestoredNamesNotDurable() { Line(*this) << words::kRestoredNamesNotDurable; }
void Console::PrintRestoreFailed() { Line(*this) << words::kRestoreFailed; }
void Console::PrintRestoredButLinks() { Line(*this) << words::kRestoredButLinks; }
void Console::PrintCompleted() { Line(*this) << words::kCompleted; }
void Console::PrintFolderBusy() { Line(*this) << words::kFolderBusy; }
void Console::PrintToolFolderUnreadable() { Line(*this) << words::kToolFolderUnreadable; }
void Console::PrintReason(const std::string& reason) {
  if (platform::OutputIsConsole()) Line(*this).FileName(reason);
}
void Console::PrintRestoring(const std::string& name) {
  Line(*this).FileName(name) << words::kRestoring;
}
void Console::PrintRestored(const std::string& backupName) {
  (Line(*this) << words::kBackupNamedBefore).FileName(backupName) << words::kRestoredAfter;
}
void Console::PrintBackupNotFound(const std::string& backupName) {
  (Line(*this) << words::kBackupNamedBefore).FileName(backupName) << words::kBackupNotFoundAfter;
}
void Console::PrintBackupUnreadable(const std::string& backupName) {
  (Line(*this) << words::kBackupNamedBefore).FileName(backupName) << words::kBackupUnreadableAfter;
}
void Console::PrintUsage() {
  for (const words::Text& line : words::kUsage) Line(*this) << line;
}
void Console::PrintVersion(const std::string& nameAndVersion) { Line(*this) << nameAndVersion; }

void WaitForEnter() {
  // Ends at a line end, at the end of input or on a read error, and after this many bytes
  // without a line end: an input that never ends a line (a device, say) cannot hold it.
  constexpr int kMaxBytes = 64 * 1024;
  char c = 0;
  for (int read = 0; read < kMaxBytes && platform::ReadStdinByte(c) && c != '\n'; ++read) {
  }
}

}  // namespace console
