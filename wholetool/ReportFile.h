// The run report a run leaves in its backup folder, read back by the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/Report.h"
#include "wholetool/ToolRun.h"

// The report's lines, without the byte-order mark and with the line ends of its system.
inline std::vector<std::string> ReportLines(const ToolFolder& folder, const std::string& backup) {
  const Bytes bytes = folder.Get(backup + "/" + kReportName);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
  text.erase(0, 3);
  const std::string end = TestingWindowsBuild() ? "\r\n" : "\n";
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find(end, at);
    EXPECT_NE(next, std::string::npos) << "a line without its end";
    if (next == std::string::npos) break;
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

// The lines of the entry of `name`, from its numbered line to the next one.
inline std::string ReportEntry(const std::vector<std::string>& lines, const std::string& name) {
  std::string entry;
  bool in = false;
  for (const std::string& line : lines) {
    const bool numbered = !line.empty() && line[0] >= '1' && line[0] <= '9';
    if (numbered) in = line.ends_with(". " + name);
    if (line.empty()) in = false;
    if (in) entry += line + "\n";
  }
  return entry;
}
