/*
 * Turns the text of a strace log into a list of completed calls, and decodes single arguments on
 * request. ParseStrace goes line by line, joins split calls by thread and hands each whole call to
 * ParseCall, which cuts it into name, arguments and result. Arguments stay escaped in the list
 * until DecodeQuoted or ParseDescriptor is asked for one. The scanners look for raw quotes,
 * brackets and commas, so splitting must come before unescaping. Text that does not parse is left
 * out without an error.
 */
#include "crashcheck/Strace.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace crashcheck {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes strace's escapes in the text between two delimiters.
std::string Unescape(const std::string& text, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    // A backslash with nothing after it is kept as it stands.
    if (text[i] != '\\' || i + 1 >= end) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'x' && i + 2 < end + 1 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // For \x2f this is 2 * 16 + 15 = 47, a slash.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (c >= '0' && c <= '7') {
      int value = 0, digits = 0;
      // Takes one to three octal digits: \101 gives 65. The loop stops one past the last digit, so
      // i steps back afterwards to suit the outer loop's increment.
      while (digits < 3 && i < end && text[i] >= '0' && text[i] <= '7') {
        value = value * 8 + (text[i++] - '0');
        ++digits;
      }
      --i;
      out += static_cast<char>(value);
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 'v') {
      out += '\v';
    } else if (c == 'f') {
      out += '\f';
    } else {
      out += c;
    }
  }
  return out;
}

// Splits "a, b, [c, d], {e=f, g}" at its top-level commas; quotes are respected.
std::vector<std::string> SplitArgs(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      current += c;
      // The character after a backslash goes along with it, so an escaped quote does not end the
      // string.
      if (c == '\\' && i + 1 < text.size()) {
        current += text[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    // Angle brackets are not counted: a comma in a descriptor's path stays in its argument only
    // because it is printed as an escape.
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      args.push_back(current);
      current.clear();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    current += c;
  }
  // An empty list gives no arguments, not one empty argument.
  if (!current.empty()) args.push_back(current);
  return args;
}

// The position of the ')' that closes the argument list opened at `open`, or npos.
std::size_t ClosingParen(const std::string& text, std::size_t open) {
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(') ++depth;
    // Nested parentheses must close first, and those inside quotes were skipped above.
    if (c == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

// On false, out may be partly filled, so the caller must drop it.
bool ParseCall(const std::string& call, Syscall& out) {
  const std::size_t open = call.find('(');
  if (open == std::string::npos || open == 0) return false;
  out.name = call.substr(0, open);
  for (char c : out.name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  const std::size_t close = ClosingParen(call, open);
  if (close == std::string::npos) return false;
  out.args = SplitArgs(call.substr(open + 1, close - open - 1));
  // The search starts at the closing parenthesis, so an equals sign among the arguments is not
  // taken for the result's.
  const std::size_t equals = call.find("= ", close);
  if (equals == std::string::npos) return false;
  const std::string result = call.substr(equals + 2);
  if (result.empty() || result[0] == '?') return false;  // the call never returned
  // Base 0 reads both decimal results and 0x addresses. Parsing stops at the first character that
  // is no digit, so a descriptor's path or an error name after the number does no harm.
  out.result = std::strtoll(result.c_str(), nullptr, 0);
  int fd = 0;
  std::string path;
  const std::size_t space = result.find(' ');
  // A plain number such as -1 or 0 is no descriptor and leaves resultPath empty.
  if (ParseDescriptor(result.substr(0, space), fd, path)) out.resultPath = path;
  out.line = call;
  return true;
}

}  // namespace

// Takes what lies between the first and the last quote, so anything printed after the string is
// ignored. An argument without quotes, such as NULL, gives an empty string, just as an empty
// string does.
std::string DecodeQuoted(const std::string& arg) {
  const std::size_t first = arg.find('"');
  const std::size_t last = arg.rfind('"');
  if (first == std::string::npos || last == first) return {};
  return Unescape(arg, first + 1, last);
}

// Every check comes before the first assignment, so fd and path are unchanged on false.
bool ParseDescriptor(const std::string& arg, int& fd, std::string& path) {
  const std::size_t open = arg.find('<');
  if (open == std::string::npos || arg.empty() || arg.back() != '>') return false;
  const std::string number = arg.substr(0, open);
  if (number == "AT_FDCWD") {
    fd = -100;
  } else {
    if (number.empty()) return false;
    for (char c : number) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    fd = std::atoi(number.c_str());
  }
  path = Unescape(arg, open + 1, arg.size() - 1);
  return true;
}

std::string Readable(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool quoted = line[i] == '"';
    if (!quoted && line[i] != '<') {
      out += line[i];
      continue;
    }
    const std::size_t end = line.find(quoted ? '"' : '>', i + 1);
    // An opening mark that is never closed ends the decoding: the rest is copied as printed.
    if (end == std::string::npos) {
      out += line.substr(i);
      break;
    }
    const std::string text = Unescape(line, i + 1, end);
    // The limit counts decoded bytes and applies to quoted strings only; paths are shown whole.
    if (quoted && text.size() > 48) {
      out += "<" + std::to_string(text.size()) + " bytes>";
    } else {
      out += line[i];
      for (char c : text) out += (c >= 0x20 && c < 0x7f) ? c : '.';
      out += line[end];
    }
    i = end;
  }
  return out;
}

std::vector<Syscall> ParseStrace(const std::string& text) {
  std::vector<Syscall> calls;
  // One slot a thread is enough, since a thread is in one system call at a time. A call still
  // waiting here at the end of the log is dropped.
  std::map<std::string, std::string> unfinished;  // by thread: the first part of its call
  std::istringstream lines(text);
  std::string line;
  const std::string kUnfinished = " <unfinished ...>";
  while (std::getline(lines, line)) {
    // Each line begins with the thread's id under -f.
    std::size_t start = 0;
    while (start < line.size() && std::isdigit(static_cast<unsigned char>(line[start]))) ++start;
    const std::string thread = line.substr(0, start);
    while (start < line.size() && line[start] == ' ') ++start;
    std::string call = line.substr(start);
    if (call.starts_with("---") || call.starts_with("+++")) continue;
    if (call.ends_with(kUnfinished)) {
      unfinished[thread] = call.substr(0, call.size() - kUnfinished.size());
      continue;
    }
    if (call.starts_with("<... ")) {
      const std::size_t resumed = call.find(" resumed>");
      const auto first = unfinished.find(thread);
      if (resumed == std::string::npos || first == unfinished.end()) continue;
      // The 9 skips " resumed>", so "fsync(5" and the resumed part's ") = 0" join to "fsync(5) =
      // 0".
      call = first->second + call.substr(resumed + 9);
      unfinished.erase(first);
    }
    Syscall parsed;
    // Calls that returned an error are kept too, with their negative result.
    if (ParseCall(call, parsed)) calls.push_back(std::move(parsed));
  }
  return calls;
}

}  // namespace crashcheck
