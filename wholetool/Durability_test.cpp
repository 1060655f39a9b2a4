// The backup is made durable as a whole, after the last copy and before the first save is
// read: the copies flushed (by one flush of their file system, or each on its own), then put
// under their saves' names, then the backup folder's entries flushed. When that fails, the
// backup is no backup and nothing is converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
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

// The flush of the files' data in `log`: of their whole file system, once for each phase,
// or of each file on its own.
std::string DataFlush(const std::vector<LoggedOperation>& log) {
  const bool whole = std::any_of(log.begin(), log.end(), [](const LoggedOperation& operation) {
    return operation.name == "sync-file-system";
  });
  return whole ? "sync-file-system" : "flush";
}

// As the system flushes the files, and with each file flushed on its own.
class Durability : public testing::TestWithParam<bool> {
 protected:
  std::vector<LoggedOperation> Log(const std::vector<std::string>& saves, const Bytes& save) {
    std::optional<FlushEachFile> eachFile;
    if (GetParam()) eachFile.emplace();
    std::vector<LoggedOperation> log = CleanRunLog(saves, save);
    flush_ = DataFlush(log);
    EXPECT_TRUE(!GetParam() || flush_ == "flush") << "each file flushed on its own";
    return log;
  }
  std::string flush_;
};

TEST_P(Durability, BackupIsMadeDurableBetweenTheLastCopyAndTheFirstRead) {
  const Bytes save = testsupport::ComposeSave(testsupport::GenerateSave(12, 1));
  const std::vector<LoggedOperation> log = Log({"a.sav", "b.sav"}, save);
  const std::size_t firstFlush = IndexOf(log, flush_, true, false);
  const std::size_t sync = IndexOf(log, "sync-folder", true, false);
  ASSERT_LT(sync, log.size());
  EXPECT_EQ(IndexOf(log, "sync-folder", true, true), sync) << "one flush of the backup folder";
  if (flush_ == "sync-file-system") {
    EXPECT_EQ(IndexOf(log, flush_, true, true), firstFlush) << "one flush of the file system";
  }
  EXPECT_GT(firstFlush, IndexOf(log, "write", true, true)) << "flushed after the last copy";
  EXPECT_GT(IndexOf(log, "rename", true, false), IndexOf(log, flush_, true, true))
      << "only a copy on disk takes its save's name";
  EXPECT_GT(sync, IndexOf(log, "rename", true, true));
  EXPECT_LT(sync, IndexOf(log, "read", false, false));
}

// Every converted save is on disk before the first takes its save's place, and the saves
// are put in place in the order they were converted.
TEST_P(Durability, ConversionsAreFlushedTogetherThenRenamedInOrder) {
  const Bytes save = testsupport::ComposeSave(testsupport::GenerateSave(12, 1));
  const std::vector<LoggedOperation> log = Log({"a.sav", "b.sav", "c.sav"}, save);
  const std::size_t lastWrite = IndexOf(log, "write", false, true);
  const std::size_t firstFlush = IndexOf(log, flush_, false, false);
  const std::size_t lastFlush = IndexOf(log, flush_, false, true);
  const std::size_t firstRename = IndexOf(log, "rename", false, false);
  ASSERT_LT(lastFlush, log.size());
  if (flush_ == "sync-file-system") {
    EXPECT_EQ(firstFlush, lastFlush) << "one for the phase";
  }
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
    if (log[i].FlushesTheToolsFolder() && log[i].name == "sync-folder") flushes.push_back(i);
  }
  ASSERT_EQ(flushes.size(), 2u);
  EXPECT_EQ(log[flushes[0] - 1].name, "create-folder") << "the backup folder's entry";
  EXPECT_LT(flushes[0], IndexOf(log, "copy", false, false));
  EXPECT_GT(flushes[1], IndexOf(log, "rename", false, true)) << "after the renames";
}

TEST_P(Durability, BackupThatCannotBeMadeDurableStopsTheRun) {
  const Bytes save = testsupport::ComposeSave(testsupport::GenerateSave(12, 1));
  std::optional<FlushEachFile> eachFile;
  if (GetParam()) eachFile.emplace();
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
      {"two saves, the flush of their file system",
       {"a.sav", "b.sav"},
       "sync-file-system",
       expected::BackupFolderFailed(),
       {}},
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
    const std::vector<LoggedOperation> clean = CleanRunLog(c.saves, save);
    if (c.operation == "flush" || c.operation == "sync-file-system") {
      if (DataFlush(clean) != c.operation) continue;  // the other way of flushing the copies
    }
    const std::size_t failing = IndexOf(clean, c.operation, c.inBackup, c.inBackup);
    ASSERT_LT(failing, clean.size()) << c.what;
    ToolFolder folder;
    for (const std::string& name : c.saves) folder.Put(name, save);
    const RunResult run = folder.Run({.env = {{"SAVEMIGRATE_FAIL_AT", std::to_string(failing + 1)}},
                                      .tool = FaultInjectingTool()});
    EXPECT_EQ(run.output, c.output) << c.what;
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_TRUE(folder.Exists("Backup01")) << c.what;
    EXPECT_EQ(folder.Names("Backup01"), c.backedUp) << c.what;
    for (const std::string& name : c.saves) EXPECT_EQ(folder.Get(name), save) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Flushes, Durability, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& eachFile) {
                           return eachFile.param ? std::string("EachFileOnItsOwn")
                                                 : std::string("AsTheSystemFlushes");
                         });

}  // namespace
