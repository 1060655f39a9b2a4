// The driver's outcomes, seen from outside: output, exit code and the folder afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "wholetool/Expected.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ToolRun.h"

namespace {

const Bytes kNotASave = {'h', 'e', 'l', 'l', 'o'};

TEST(Driver, NoSaveFilesStillMakesAnEmptyBackup) {
  ToolFolder folder;
  folder.Put("notes.txt", "not a save");
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Backup01", "notes.txt"}));
  EXPECT_TRUE(folder.Names("Backup01").empty());
}

TEST(Driver, BackupHoldsACopyOfEverySaveFileAndNothingElse) {
  ToolFolder folder;
  folder.Put("a.ini", kNotASave);
  folder.Put("b.SAV", Bytes{});
  folder.Put("c.cmsave", Bytes{1, 2, 3});
  folder.Put("d.txt", kNotASave);
  folder.Put("e.sav.bak", kNotASave);
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("a.ini") + expected::NotASaveFile() +
                            expected::Converting("b.SAV") + expected::LoadFailed() +
                            expected::Converting("c.cmsave") + expected::NotASaveFile() +
                            expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Names("Backup01"), (std::vector<std::string>{"a.ini", "b.SAV", "c.cmsave"}));
  EXPECT_EQ(folder.Get("Backup01/a.ini"), kNotASave);
  EXPECT_EQ(folder.Get("Backup01/c.cmsave"), (Bytes{1, 2, 3}));
}

// Which folder the backup goes into, for the names that are already taken.
TEST(Driver, BackupTakesTheLowestFreeNumber) {
  struct Case {
    const char* what;
    std::vector<std::string> folders, files;
    std::string chosen;
  } cases[] = {
      {"a gap is filled first", {"Backup01", "Backup03"}, {}, "Backup02"},
      {"a plain file counts as taken", {}, {"Backup01"}, "Backup02"},
      {"other names do not count", {"Backup1", "backup_01", "Backup001"}, {}, "Backup01"},
  };
  for (const Case& c : cases) {
    ToolFolder folder;
    for (const std::string& name : c.folders) folder.MakeFolder(name);
    for (const std::string& name : c.files) folder.Put(name, "");
    folder.Put("x.sav", kNotASave);
    const RunResult run = folder.Run();
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_EQ(folder.Get(c.chosen + "/x.sav"), kNotASave) << c.what;
  }
}

TEST(Driver, AllNinetyNineBackupsTakenStopsBeforeAnything) {
  ToolFolder folder;
  for (int n = 1; n <= 99; ++n)
    folder.MakeFolder((n < 10 ? "Backup0" : "Backup") + std::to_string(n));
  folder.Put("x.sav", kNotASave);
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::BackupLimit());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Names().size(), 100u);  // the 99 folders and the save, nothing new
  for (int n = 1; n <= 9; ++n) EXPECT_TRUE(folder.Names("Backup0" + std::to_string(n)).empty());
  EXPECT_EQ(folder.Get("x.sav"), kNotASave);
}

TEST(Driver, BackupFolderThatCannotBeCreated) {
  ToolFolder folder;
  folder.Put("x.sav", kNotASave);
  // The operations of a run: the hold, three listings of saves, one of backup folders, one
  // existence check, then the folder.
  const RunResult run =
      folder.Run({.env = {{"SAVEMIGRATE_FAIL_AT", "7"}}, .tool = FaultInjectingTool()});
  EXPECT_EQ(run.output, expected::BackupFolderFailed());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(folder.Exists("Backup01"));
  EXPECT_EQ(folder.Get("x.sav"), kNotASave);
}

// A folder named like a save is listed; its copy fails and nothing is converted.
TEST(Driver, FolderNamedLikeASaveStopsTheBackup) {
  ToolFolder folder;
  folder.Put("a.ini", kNotASave);
  folder.MakeFolder("old.sav");
  folder.Put("z.sav", kNotASave);
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::BackupCopyFailed("old.sav"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Names("Backup01"), (std::vector<std::string>{"a.ini"}));
}

// "*.ini" names come first, then "*.sav", then "*.cmsave", whatever the case of the extension.
TEST(Driver, PatternsAreSearchedInOrder) {
  ToolFolder folder;
  folder.MakeFolder("a.CMSAVE");
  folder.MakeFolder("b.Sav");
  folder.MakeFolder("z.INI");
  EXPECT_EQ(folder.Run().output, expected::BackupCopyFailed("z.INI"));
  ToolFolder second;
  second.MakeFolder("a.CMSAVE");
  second.MakeFolder("b.Sav");
  EXPECT_EQ(second.Run().output, expected::BackupCopyFailed("b.Sav"));
}

// Names are carried as the bytes the system holds, here Shift-JIS with a 0x5C byte.
TEST(Driver, FileNamesAreShownByteForByte) {
  ToolFolder folder;
  const JapaneseName name("\x83\x5C\x83\x74\x83\x67.sav");  // "ソフト.sav" in Shift-JIS
  if (!name.available) GTEST_SKIP() << "no ja_JP.UTF-8 locale for wine's code page 932";
  folder.MakeFolder(name.onDisk);
  EXPECT_EQ(folder.Run({.env = name.env}).output, expected::BackupCopyFailed(name.shiftJis));
}

// A double-byte character whose second byte is that of the backslash, in the tool's own
// name, does not cut its folder short.
TEST(Driver, ToolNameWithADoubleByteCharacter) {
  ToolFolder folder;
  const JapaneseName tool(std::string("\x83\x5C") + (TestingWindowsBuild() ? ".exe" : ""));
  if (!tool.available) GTEST_SKIP() << "no ja_JP.UTF-8 locale for wine's code page 932";
  folder.Put("x.sav", kNotASave);
  const RunResult run = folder.Run({.env = tool.env, .toolName = tool.onDisk});
  EXPECT_EQ(run.output,
            expected::Converting("x.sav") + expected::NotASaveFile() + expected::Completed());
  EXPECT_EQ(folder.Get("Backup01/x.sav"), kNotASave);
}

TEST(Driver, ArgumentsAndWorkingFolderAreIgnored) {
  ToolFolder folder;
  folder.Put("x.sav", kNotASave);
  // Run() starts the tool from "/": it finds the saves beside itself all the same.
  const RunResult run = folder.Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            expected::Converting("x.sav") + expected::NotASaveFile() + expected::Completed());
  EXPECT_EQ(folder.Get("Backup01/x.sav"), kNotASave);
}

TEST(Driver, PauseEndsAtTheLineFeedOrTheEndOfInput) {
  struct Case {
    const char* what;
    RunOptions options;
  } cases[] = {
      {"empty input", {}},
      {"a long line, input left open",
       {.input = std::string(1 << 20, 'x') + "\nmore", .keepInputOpen = true}},
      {"a bare line feed, input left open", {.input = "\n", .keepInputOpen = true}},
  };
  for (const Case& c : cases) {
    ToolFolder folder;
    const RunResult run = folder.Run(c.options);
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_EQ(run.output, expected::Completed()) << c.what;
  }
}

std::string WithGloss(const words::Text& text) { return " (" + std::string(text.english) + ")"; }

// On a UTF-8 terminal the texts are written in UTF-8; names keep their own bytes. A reader
// whose locale is not Japanese gets each line's English gloss after it.
// A terminal also gets, last, the line that says where the run's report is.
TEST(Driver, Utf8TerminalGetsReadableText) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Windows console is reached through its own calls";
  const auto reportLine = [](const std::string& backup, bool gloss) {
    return std::string(words::kReportBefore.utf8) + backup + "/savemigrate-report.txt" +
           std::string(words::kReportAfter.utf8) + (gloss ? WithGloss(words::kReportAfter) : "") +
           "\n";
  };
  ToolFolder folder;
  const RunResult run = folder.Run({.env = {{"LC_ALL", "ja_JP.UTF-8"}}, .onTerminal = true});
  EXPECT_EQ(run.output, std::string(words::kCompleted.utf8) + "\n" + reportLine("Backup01", false));
  const RunResult english =
      folder.Run({.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, .onTerminal = true});
  EXPECT_EQ(english.output, std::string(words::kCompleted.utf8) + WithGloss(words::kCompleted) +
                                "\n" + reportLine("Backup02", true));
  ToolFolder named;
  named.MakeFolder("\x83\x5C.sav");
  const RunResult failed = named.Run({.env = {{"LC_ALL", "C.UTF-8"}}, .onTerminal = true});
  EXPECT_EQ(failed.output, std::string(words::kBackupCopyBefore.utf8) + "\x83\x5C.sav" +
                               std::string(words::kBackupCopyAfter.utf8) +
                               WithGloss(words::kBackupCopyAfter) + "\n" +
                               reportLine("Backup01", true));
}

// A run that ends before it has a report to say why tells a terminal, after its line: the
// step that failed, the path as the player knows it, and the reason.
TEST(Driver, TerminalGetsTheReasonWhereNoReportIsWritten) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Windows console is reached through its own calls";
  struct Case {
    std::string operation, leaf;
    words::Text line;
  } cases[] = {
      {"list", "*.ini", words::kToolFolderUnreadable},
      {"create-folder", "Backup01", words::kBackupFolderFailed},
      {"sync-folder", "", words::kBackupFolderFailed},  // the new folder's entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ToolFolder folder;
    folder.Put("a.sav", "a save");
    const std::string log = (folder / "operations.log").string();
    folder.Run({.env = {{"SAVEMIGRATE_OPERATION_LOG", log}}, .tool = FaultInjectingTool()});
    const std::vector<LoggedOperation> clean = ReadOperationLog(log);
    const auto failing = std::find_if(clean.begin(), clean.end(), [&](const LoggedOperation& o) {
      return o.name == c.operation && (c.leaf.empty() || o.Leaf() == c.leaf);
    });
    ASSERT_NE(failing, clean.end());
    std::filesystem::remove(log);  // and the backup: the same run again, failing there
    std::filesystem::remove_all(folder / "Backup01");
    const RunResult run =
        folder.Run({.env = {{"LC_ALL", "ja_JP.UTF-8"},
                            {"SAVEMIGRATE_FAIL_AT", std::to_string(failing - clean.begin() + 1)}},
                    .onTerminal = true,
                    .tool = FaultInjectingTool()});
    EXPECT_EQ(run.output, std::string(c.line.utf8) + "\n" + c.operation + " of " + failing->path +
                              " failed: injected failure\n");
    EXPECT_EQ(run.exitCode, 1);
  }
}

// Files and pipes get the Japanese lines alone, whatever the locale.
TEST(Driver, PipesGetNoGloss) {
  ToolFolder folder;
  const RunResult run = folder.Run({.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}});
  EXPECT_EQ(run.output, expected::Completed());
}

}  // namespace
