// The order in which a run makes its writes durable, and what it does when it cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/ToolRun.h"

namespace {

Bytes Save(std::uint32_t version) {
  return testsupport::ComposeSave(testsupport::GenerateSave(version, 1));
}

// The platform operations of a run, in order, as the tool with failure points logs them.
std::vector<std::string> Operations(const ToolFolder& folder) {
  const std::filesystem::path log = folder.Path().string() + ".operations";
  std::filesystem::remove(log);
  // The Windows build under wine sees the root of this file system as drive Z.
  const std::string logForTool = (TestingWindowsBuild() ? "Z:" : "") + log.string();
  folder.Run({.env = {{"SAVEMIGRATE_OPERATION_LOG", logForTool}}, .tool = FaultInjectingTool()});
  std::vector<std::string> names;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();  // the Windows build's text stream ends lines so
    names.push_back(line);
  }
  std::filesystem::remove(log);
  return names;
}

TEST(Durability, BackupIsMadeDurableAfterTheLastCopyAndBeforeTheFirstRead) {
  ToolFolder folder;
  folder.Put("a.sav", Save(3));
  folder.Put("b.sav", Save(30));
  const std::vector<std::string> ops = Operations(folder);
  const auto sync = std::find(ops.begin(), ops.end(), "sync-folder");
  ASSERT_NE(sync, ops.end());
  EXPECT_EQ(std::count(ops.begin(), sync, "copy"), 2);
  EXPECT_EQ(std::count(sync, ops.end(), "copy"), 0);
  EXPECT_EQ(std::count(ops.begin(), sync, "read"), 0);
  EXPECT_EQ(std::count(sync, ops.end(), "rename"), 2);
}

// A backup that cannot be made durable is no backup: nothing is converted.
TEST(Durability, BackupThatCannotBeMadeDurableStopsTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> saves;
    const char* failAt;  // three listings, one existence check, the folder, the copies, the sync
    std::string output;
  } cases[] = {
      {"two saves", {"a.sav", "b.sav"}, "8", expected::BackupCopyFailed("b.sav")},
      {"no save", {}, "6", expected::BackupFolderFailed()},
  };
  for (const Case& c : cases) {
    ToolFolder folder;
    for (const std::string& name : c.saves) folder.Put(name, Save(12));
    const RunResult run =
        folder.Run({.env = {{"SAVEMIGRATE_FAIL_AT", c.failAt}}, .tool = FaultInjectingTool()});
    EXPECT_EQ(run.output, c.output) << c.what;
    EXPECT_EQ(run.exitCode, 1) << c.what;
    for (const std::string& name : c.saves) {
      EXPECT_EQ(folder.Get(name), Save(12)) << c.what;
      EXPECT_EQ(folder.Get("Backup01/" + name), Save(12)) << c.what;
    }
  }
}

}  // namespace
