// The backup is made durable as a whole, after the last copy and before the first save is
// read: each copy flushed, then put under its save's name, then the backup folder's entries
// flushed. When that fails, the backup is no backup and nothing is converted.
#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ToolRun.h"

namespace {

const std::string kLog = "operations.log";

// The operations of a run without failures; the run itself must succeed.
std::vector<LoggedOperation> CleanRunLog(const std::vector<std::string>& saves, const Bytes& save) {
  ToolFolder folder;
  for (const std::string& name : saves) folder.Put(name, save);
  std::string lines;
  for (const std::string& name : saves) lines += expected::Converting(name);
  const RunResult run =
      folder.Run({.env = {{"SAVEMIGRATE_OPERATION_LOG", (folder / kLog).string()}},
                  .tool = FaultInjectingTool()});
  EXPECT_EQ(run.output, lines + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  std::vector<LoggedOperation> log = ReadOperationLog((folder / kLog).string());
  log.resize(ReportStart(log));  // the report is written after every step of the run
  return log;
}

// The first or last operation of that name on a file in a backup folder (or the folder
// itself), or on anything else.
std::size_t IndexOf(const std::vector<LoggedOperation>& log, const std::string& name, bool inBackup,
                    bool last) {
  std::size_t found = log.size();
  for (std::size_t i = 0; i < log.size(); ++i) {
    const bool backup = log[i].InBackup() || log[i].Leaf().starts_with("Backup");
    if (log[i].name == name && backup == inBackup && (last || found == log.size())) found = i;
  }
  return found;
}

TEST(Durability, BackupIsMadeDurableBetweenTheLastCopyAndTheFirstRead) {
  const Bytes save = testsupport::ComposeSave(testsupport::GenerateSave(12, 1));
  const std::vector<LoggedOperation> log = CleanRunLog({"a.sav", "b.sav"}, save);
  const std::size_t firstFlush = IndexOf(log, "flush", true, false);
  const std::size_t sync = IndexOf(log, "sync-folder", true, false);
  ASSERT_LT(sync, log.size());
  EXPECT_EQ(IndexOf(log, "sync-folder", true, true), sync) << "one flush of the backup folder";
  EXPECT_GT(firstFlush, IndexOf(log, "write", true, true)) << "flushed after the last copy";
  EXPECT_GT(IndexOf(log, "rename", true, false), IndexOf(log, "flush", true, true))
      << "only a copy on disk takes its save's name";
  EXPECT_GT(sync, IndexOf(log, "rename", true, true));
  EXPECT_LT(sync, IndexOf(log, "read", false, false));
}

// Every converted save is on disk before the first takes its save's place, and the saves
// are put in place in the order they were converted.
TEST(Durability, ConversionsAreFlushedTogetherThenRenamedInOrder) {
  const Bytes save = testsupport::ComposeSave(testsupport::GenerateSave(12, 1));
  const std::vector<LoggedOperation> log = CleanRunLog({"a.sav", "b.sav", "c.sav"}, save);
  const std::size_t lastWrite = IndexOf(log, "write", false, true);
  const std::size_t firstFlush = IndexOf(log, "flush", false, false);
  const std::size_t lastFlush = IndexOf(log, "flush", false, true);
  const std::size_t firstRename = IndexOf(log, "rename", false, false);
  ASSERT_LT(lastFlush, log.size());
  EXPECT_GT(firstFlush, lastWrite);
  EXPECT_LT(lastFlush, firstRename);
  std::vector<std::string> renamed;
  for (const LoggedOperation& operation : log) {
    // On Windows each save is renamed aside, then its conversion takes its name: two renames.
    if (operation.name == "rename" && !operation.InBackup() &&
        (renamed.empty() || renamed.back() != operation.Leaf())) {
      renamed.push_back(operation.Leaf());
    }
  }
  EXPECT_EQ(renamed, (std::vector<std::string>{"a.sav", "b.sav", "c.sav"}));
  // The tool's folder is flushed twice: once the backup folder is made, for its entry, and
  // once after the renames.
  std::vector<std::size_t> flushes;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].FlushesTheToolsFolder()) flushes.push_back(i);
  }
  ASSERT_EQ(flushes.size(), 2u);
  EXPECT_EQ(log[flushes[0] - 1].name, "create-folder") << "the backup folder's entry";
  EXPECT_LT(flushes[0], IndexOf(log, "copy", false, false));
  EXPECT_GT(flushes[1], IndexOf(log, "rename", false, true)) << "after the renames";
}

TEST(Durability, BackupThatCannotBeMadeDurableStopsTheRun) {
  const Bytes save = testsupport::ComposeSave(testsupport::GenerateSave(12, 1));
  struct Case {
    const char* what;
    std::vector<std::string> saves;
    std::string operation;
    std::string output;                 // the copy whose flush failed is named, or the folder
    std::vector<std::string> backedUp;  // a copy that may not be on disk is gone
    // Which of the operations of that name fails: the last in the backup folder, or the first
    // on the tool's folder.
    bool inBackup = true;
  } cases[] = {
      {"two saves, the second copy's flush",
       {"a.sav", "b.sav"},
       "flush",
       expected::BackupCopyFailed("b.sav"),
       {"a.sav"}},
      {"two saves, the folder's",
       {"a.sav", "b.sav"},
       "sync-folder",
       expected::BackupFolderFailed(),
       {"a.sav", "b.sav"}},
      {"no save", {}, "sync-folder", expected::BackupFolderFailed(), {}},
      // The folder made is given the owner of the tool's folder, and its entry there is
      // flushed, before any copy is made.
      {"the new folder's owner", {"a.sav"}, "create-folder", expected::BackupFolderFailed(), {}},
      {"the new folder's entry",
       {"a.sav"},
       "sync-folder",
       expected::BackupFolderFailed(),
       {},
       false},
  };
  for (const Case& c : cases) {
    const std::size_t sync =
        IndexOf(CleanRunLog(c.saves, save), c.operation, c.inBackup, c.inBackup);
    ToolFolder folder;
    for (const std::string& name : c.saves) folder.Put(name, save);
    const RunResult run = folder.Run(
        {.env = {{"SAVEMIGRATE_FAIL_AT", std::to_string(sync + 1)}}, .tool = FaultInjectingTool()});
    EXPECT_EQ(run.output, c.output) << c.what;
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_TRUE(folder.Exists("Backup01")) << c.what;
    EXPECT_EQ(folder.Names("Backup01"), c.backedUp) << c.what;
    for (const std::string& name : c.saves) EXPECT_EQ(folder.Get(name), save) << c.what;
  }
}

}  // namespace
