// A backup whose copies cannot be made durable is no backup: nothing is converted.
#include <gtest/gtest.h>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/ToolRun.h"

namespace {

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
    ToolFolder folder;
    for (const std::string& name : c.saves) folder.Put(name, save);
    const RunResult run =
        folder.Run({.env = {{"SAVEMIGRATE_FAIL_FOLDER_SYNC", "1"}}, .tool = FaultInjectingTool()});
    EXPECT_EQ(run.output, c.output) << c.what;
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(folder.Names("Backup01"), c.saves) << c.what;
    for (const std::string& name : c.saves) EXPECT_EQ(folder.Get(name), save) << c.what;
  }
}

}  // namespace
