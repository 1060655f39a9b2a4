// The console as the system gives it: standard output, which is a text stream, standard
// input, and the Windows console's QuickEdit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class ConsoleKind {
  kShiftJisBytes,  // a file, a pipe, or a console that shows Shift-JIS: the messages' own bytes
  kUtf8Terminal,   // an interactive terminal that shows UTF-8
  kWideConsole,    // a Windows console whose code page is not 932: wide-character output
};
ConsoleKind DetectConsoleKind();
// Whether the console's reader is likely to read Japanese (a Japanese locale or code page);
// otherwise each line is followed by its English gloss.
bool ConsoleReadsJapanese();

// Where a piece of console text comes from, so a wide console can decode it.
enum class TextOrigin { kMessage, kFileName };

void WriteStdout(std::string_view bytes);
// A file name as the bytes of the system's code page that a file or pipe gets: on Linux
// the name itself; on Windows the ANSI code page's form of the UTF-8 name.
std::string FileNameForOutput(const std::string& name);
// For kWideConsole only: decodes `bytes` (Shift-JIS for messages, UTF-8 for file names)
// and writes it to the console.
void WriteWideConsole(std::string_view bytes, TextOrigin origin);
// False if anything written to standard output since the start could not be written.
bool FlushStdout();

// Whether standard output is a console or terminal that a person reads (not a file or pipe).
bool OutputIsConsole();

// Reads one byte of standard input; false at its end or on an error.
bool ReadStdinByte(char& c);

// On a Windows console, a click into the window with QuickEdit on freezes the program
// until a key is pressed: QuickEdit is off while the saves are converted, for as long as
// one of these lives, and the mode the console had comes back when it ends, however its
// scope is left (before the pause). Nothing elsewhere.
class QuickEditOff {
 public:
  QuickEditOff();
  ~QuickEditOff();
  QuickEditOff(const QuickEditOff&) = delete;
  QuickEditOff& operator=(const QuickEditOff&) = delete;

 private:
  // The console input's mode before, where it was changed (the Windows build's alone).
  [[maybe_unused]] std::uint32_t savedMode_ = 0;
  [[maybe_unused]] bool saved_ = false;
};

}  // namespace platform
