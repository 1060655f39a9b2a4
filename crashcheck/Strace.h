// Reading what strace printed of a run: `strace -f -yy -xx -o FILE`, one system call a line,
// every string in hexadecimal escapes and every descriptor followed by the path behind it.
#pragma once

#include <string>
#include <vector>

namespace crashcheck {

struct Syscall {
  std::string name;
  std::vector<std::string> args;  // as printed, split at the commas of the top level
  long long result = -1;
  std::string resultPath;  // the path behind a returned descriptor, when strace gave one
  std::string line;        // the call as printed, for the explorer's findings
};

// The completed calls in the order they ended. A call that another thread interrupted in the
// output ("<unfinished ...>") is joined with its "<... resumed>" part and takes the place of
// the latter: its effect is known to have happened by then, and not before it began.
std::vector<Syscall> ParseStrace(const std::string& text);

// The bytes of a quoted string argument ("\x2f\x74..."), escapes undone.
std::string DecodeQuoted(const std::string& arg);

// A descriptor argument as -yy prints it, `3<\x2f...>` or `AT_FDCWD<\x2f...>`: its number
// (AT_FDCWD is -100) and its path. False for anything else.
bool ParseDescriptor(const std::string& arg, int& fd, std::string& path);

// `line` with its escapes undone where they give text, and the data of a long string left
// out (its size instead), for the explorer's findings.
std::string Readable(const std::string& line);

}  // namespace crashcheck
