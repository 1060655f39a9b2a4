// The run report's text, written into a run's backup folder as savemigrate-report.txt: what
// became of each file of a run and why, for a player to read or send to whoever helps them.
// Made here alone, from what the front end (the console tool, the web page) tells of its run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "words/Utf8.h"

namespace words {

struct ReportEntry {
  std::string name;
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> before, after;  // its version before and after, when known
  std::string outcome;
};

struct ReportContent {
  std::string program;  // the name and version: "savemigrate 1.0.0"
  std::string date, system, folder, run, backup;
  std::vector<ReportEntry> entries;                       // in the run's order
  std::vector<std::pair<std::string, std::string>> kept;  // found as, kept as
  std::string lastLine, lastLineGloss;  // the gloss (English) is left out when empty
  int exitCode = 0;
  std::string lineEnd;
};

// The text as UTF-8 on one line, whatever its bytes: a name that is no UTF-8 (a Shift-JIS
// name that came from Windows) shows each byte that is none as \xNN, and so does each
// control character, and a backslash that could be read as part of an escape.
inline std::string OneLine(const std::string& text) {
  std::string out;
  bool escapedLast = false;
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t c = 0;
    std::size_t length = DecodeUtf8(text, i, c);
    if (c >= 0xD800 && c <= 0xDFFF) length = 0;  // a surrogate alone is no UTF-8
    // Control characters are escaped too: a line end in a name would look like an entry of
    // its own.
    if (length == 1 && (c < 0x20 || c == 0x7F)) length = 0;
    // So is a backslash before an x, so that a name "\x83" is told from the byte 0x83, and
    // one right after an escaped byte (the second byte of a Shift-JIS character, say). Any
    // other stays, as in every folder of a Windows path.
    if (length == 1 && c == '\\' && (escapedLast || (i + 1 < text.size() && text[i + 1] == 'x'))) {
      length = 0;
    }
    escapedLast = length == 0;
    if (length == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += escaped;
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

inline std::string ReportText(const ReportContent& report) {
  std::string text = "\xEF\xBB\xBF";  // UTF-8, as Notepad knows it
  const auto line = [&](const std::string& content) { text += content + report.lineEnd; };
  line(report.program + " run report");
  line("Date: " + report.date);
  line("System: " + OneLine(report.system));
  line("Folder: " + OneLine(report.folder));
  line("Run: " + report.run);
  line("Backup: " + report.backup);
  line("");
  line("Files: " + std::to_string(report.entries.size()));
  std::size_t number = 0;
  for (const ReportEntry& entry : report.entries) {
    line(std::to_string(++number) + ". " + OneLine(entry.name));
    if (entry.size) line("   Size: " + std::to_string(*entry.size) + " bytes");
    if (entry.before) {
      line("   Version: " + std::to_string(*entry.before) +
           (entry.after ? " -> " + std::to_string(*entry.after) : std::string(", unchanged")));
    }
    line("   Outcome: " + OneLine(entry.outcome));
  }
  if (!report.kept.empty()) {
    line("");
    line("Kept: " + std::to_string(report.kept.size()));
    for (const auto& [foundAs, keptAs] : report.kept) {
      line("- " + OneLine(keptAs) +
           (foundAs == keptAs
                ? std::string()
                : " (found as " + OneLine(foundAs) + ", left by a run that was stopped)") +
           ": it may hold what another program wrote; nothing was removed");
    }
  }
  line("");
  line("Last line: " + OneLine(report.lastLine) +
       (report.lastLineGloss.empty() ? "" : " (" + report.lastLineGloss + ")"));
  line("Exit code: " + std::to_string(report.exitCode));
  return text;
}

}  // namespace words
