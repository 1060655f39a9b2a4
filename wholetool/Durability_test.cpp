// The backup is made durable as a whole, after the last copy and before the first save is
// read; when that fails, the backup is no backup and nothing is converted.
#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ToolRun.h"

namespace {

const std::string kLog = "operations.log";

std::vector<LoggedOperation> CleanRunLog(const std::vector<std::string>& saves, const Bytes& save) {
  ToolFolder folder;
  for (const std::string& name : saves) folder.Put(name, save);
  folder.Run({.env = {{"SAVEMIGRATE_OPERATION_LOG", (folder / kLog).string()}},
              .tool = FaultInjectingTool()});
  return ReadOperationLog((folder / kLog).string());
}

std::size_t IndexOf(const std::vector<LoggedOperation>& log, const std::string& name, bool last) {
  std::size_t found = log.size();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].name == name && (last || found == log.size())) found = i;
  }
  return found;
}

TEST(Durability, BackupIsMadeDurableBetweenTheLastCopyAndTheFirstRead) {
  const Bytes save = testsupport::ComposeSave(testsupport::GenerateSave(12, 1));
  const std::vector<LoggedOperation> log = CleanRunLog({"a.sav", "b.sav"}, save);
  const std::size_t sync = IndexOf(log, "sync-folder", false);
  ASSERT_LT(sync, log.size());
  EXPECT_EQ(IndexOf(log, "sync-folder", true), sync) << "one flush for the whole backup";
  EXPECT_GT(sync, IndexOf(log, "copy", true));
  EXPECT_LT(sync, IndexOf(log, "read", false));
}

TEST(Durability, BackupThatCannotBeMadeDurableStopsTheRun) {
  const Bytes save = testsupport::ComposeSave(testsupport::GenerateSave(12, 1));
  struct Case {
    const char* what;
    std::vector<std::string> saves;
    std::string output;  // the backup's last copy is named; with none, the folder's line
  } cases[] = {
      {"two saves", {"a.sav", "b.sav"}, expected::BackupCopyFailed("b.sav")},
      {"no save", {}, expected::BackupFolderFailed()},
  };
  for (const Case& c : cases) {
    const std::size_t sync = IndexOf(CleanRunLog(c.saves, save), "sync-folder", false);
    ToolFolder folder;
    for (const std::string& name : c.saves) folder.Put(name, save);
    const RunResult run = folder.Run(
        {.env = {{"SAVEMIGRATE_FAIL_AT", std::to_string(sync + 1)}}, .tool = FaultInjectingTool()});
    EXPECT_EQ(run.output, c.output) << c.what;
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(folder.Names("Backup01"), c.saves) << c.what;
    for (const std::string& name : c.saves) EXPECT_EQ(folder.Get(name), save) << c.what;
  }
}

}  // namespace
