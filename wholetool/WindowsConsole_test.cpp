// The Windows build on a console that does not show Shift-JIS: the texts arrive decoded.
// Under wine a terminal is such a console; wine's console draws the text with cursor
// controls, which are undone here before comparing.
#include <gtest/gtest.h>

#include "wholetool/Expected.h"
#include "wholetool/ToolRun.h"

namespace {

// The text a terminal shows: cursor-forward moves become spaces, other controls go.
std::string Shown(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b' || i + 1 == output.size() || output[i + 1] != '[') {
      text += output[i];
      continue;
    }
    std::size_t end = i + 2;
    while (end < output.size() && !(output[end] >= '@' && output[end] <= '~')) ++end;
    if (end < output.size() && output[end] == 'C') {
      const std::string count = output.substr(i + 2, end - i - 2);
      text.append(count.empty() ? 1 : std::stoul(count), ' ');
    }
    i = end;
  }
  return text;
}

TEST(WindowsConsole, WideConsoleShowsMessagesAndNamesDecoded) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the console of the Windows build";
  if (!JapaneseName("\x83\x5C").available) GTEST_SKIP() << "no Japanese locale for wine";
  ToolFolder folder;
  // "café.sav": UTF-8 in the Linux file system and for the tool's console output alike.
  folder.MakeFolder("caf\xc3\xa9.sav");
  // A console in UTF-8, for a reader whose user interface is Japanese: no gloss.
  const RunResult run = folder.Run({.env = {{"LC_ALL", ""},
                                            {"LANG", "C.UTF-8"},
                                            {"LC_CTYPE", "C.UTF-8"},
                                            {"LC_MESSAGES", "ja_JP.UTF-8"}},
                                    .onTerminal = true});
  // Then, on a console, where the run's report is.
  EXPECT_EQ(Shown(run.output), std::string(words::kBackupCopyBefore.utf8) + "caf\xc3\xa9.sav" +
                                   std::string(words::kBackupCopyAfter.utf8) + "\r\n" +
                                   std::string(words::kReportBefore.utf8) +
                                   "Backup01\\savemigrate-report.txt" +
                                   std::string(words::kReportAfter.utf8) + "\r\n");
  EXPECT_EQ(run.exitCode, 1);
  // Any other reader gets the line's gloss after it (wine's console wraps it at its width).
  const RunResult english =
      folder.Run({.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, .onTerminal = true});
  const std::string shown = Shown(english.output);
  EXPECT_EQ(shown.rfind(std::string(words::kBackupCopyBefore.utf8) + "caf\xc3\xa9.sav" +
                            std::string(words::kBackupCopyAfter.utf8) + " (",
                        0),
            0u)
      << shown;
  EXPECT_NE(shown.find("(This file could not be backed up."), std::string::npos) << shown;
  EXPECT_EQ(english.exitCode, 1);
}

}  // namespace
