// The operating system behind one small interface: the only code that differs between
// the Linux and the Windows build. Paths and names are byte strings in the system's
// code page, passed through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Asks the heap to keep the memory that is freed for later allocations rather than give
// it back to the system at once: each save's records are freed just before the next
// save's are made, and fresh pages from the system cost far more than reused ones.
// Called once, at the start of the run.
void KeepFreedMemory();

// The separator between a folder and a name: '/' on Linux, '\\' on Windows.
char PathSeparator();

// Position of the last separator in `path`, or npos. On Windows a double-byte character of
// the system code page may end in the separator's byte: such a byte is no separator.
std::size_t LastSeparator(std::string_view path);

// The full path of the running program's own file; empty if it cannot be found.
std::string ProgramPath();

// Bare names of the entries of `dir` (ending with the separator) whose names match the
// wildcard `pattern` ('*' and '?', ASCII letters compared without regard to case).
// Entries of every kind are listed. A search that cannot start yields nothing.
std::vector<std::string> ListMatching(const std::string& dir, const std::string& pattern);

// Whether anything at all exists at `path`; any failure counts as nothing.
bool PathExists(const std::string& path);

// Creates one folder and, where the system allows, makes its entry durable; false if it
// cannot.
bool CreateFolder(const std::string& path);

// Copies a file to `to`, replacing a file there. The copy is durable on disk only once
// MakeFolderDurable of its folder has succeeded.
bool CopyFileContents(const std::string& from, const std::string& to);

// Makes the folder's entries and every file copied into it durable on disk; false if that
// cannot be made sure of. One call after many copies costs far less than a flush of each.
bool MakeFolderDurable(const std::string& folder);

// Reads the whole file into `content`. False if it cannot be opened or read in full.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& content);

// Replaces the content of the file at `path` atomically: written to a temporary file in
// the same folder, flushed to disk, then renamed over the file, keeping its permissions.
// On any failure the temporary file is removed, the file is untouched, and false returns.
bool ReplaceFileContent(const std::string& path, const std::uint8_t* data, std::size_t size);

// The console. Output goes to standard output, which is a text stream.
enum class ConsoleKind {
  kRecordBytes,   // a file, a pipe, or a console that shows Shift-JIS: the bytes of record
  kUtf8Terminal,  // an interactive terminal that shows UTF-8
  kWideConsole,   // a Windows console whose code page is not 932: wide-character output
};
ConsoleKind DetectConsoleKind();

// Where a piece of console text comes from, so a wide console can decode it.
enum class TextOrigin { kMessage, kFileName };

void WriteStdout(std::string_view bytes);
// For kWideConsole only: decodes `bytes` (Shift-JIS for messages, the system code page
// for file names) and writes it to the console.
void WriteWideConsole(std::string_view bytes, TextOrigin origin);
void FlushStdout();

}  // namespace platform
