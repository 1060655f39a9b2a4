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

// One line built from pieces written one after the other, ended and flushed on destruction.
class Line {
 public:
  ~Line() {
    Piece("\n", platform::TextOrigin::kMessage);
    platform::FlushStdout();
  }
  Line& operator<<(const Text& text) {
    return Piece(Kind() == platform::ConsoleKind::kUtf8Terminal ? text.utf8 : text.shiftJis,
                 platform::TextOrigin::kMessage);
  }
  // File names and numbers go out as the bytes they have.
  Line& operator<<(const std::string& bytes) {
    return Piece(bytes, platform::TextOrigin::kFileName);
  }

 private:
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

void PrintConverting(const std::string& name) { Line() << name << kConverting; }
void PrintLoadFailed() { Line() << kLoadFailed; }
void PrintNotASaveFile() { Line() << kNotASaveFile; }
void PrintNewerVersion() { Line() << kNewerVersion; }
void PrintInvalidClassId(std::uint32_t classId) {
  Line() << kInvalidClassId << std::to_string(classId);
}
void PrintBackupLimit() { Line() << kBackupLimit; }
void PrintBackupFolderFailed() { Line() << kBackupFolderFailed; }
void PrintBackupCopyFailed(const std::string& name) {
  Line() << kBackupCopyBefore << name << kBackupCopyAfter;
}
void PrintConversionFailed() { Line() << kConversionFailed; }
void PrintCompleted() { Line() << kCompleted; }

void WaitForEnter() {
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace console
