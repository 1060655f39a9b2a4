// More saves than one batch of open files, or so few handles that the batches are small:
// a failed flush in an earlier batch is final, and a run that cannot copy one save touches
// nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/ToolRun.h"

namespace {

using testsupport::GeneratedSave;

// Where each file is flushed on its own, the files of a batch are flushed when the next file
// is staged; when one of those flushes fails, neither that save nor any later one is ever put
// in place, whatever comes after.
TEST(ManySaves, FlushThatFailsInAnEarlierBatchIsFinal) {
  const FlushEachFile eachFile;
  ToolFolder folder;
  constexpr int kCount = 300;  // more than one batch of 256
  PutManySaves(folder, kCount);
  const std::size_t flush = OperationNumber(folder, "flush", ManyName(10));
  const RunResult run = folder.Run(
      {.env = {{"SAVEMIGRATE_FAIL_AT", std::to_string(flush)}}, .tool = FaultInjectingTool()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.output.ends_with(expected::ConversionFailed()));
  EXPECT_EQ(run.output.find(expected::Completed()), std::string::npos);
  ExpectManySaves(folder, kCount, 10);
}

// With few file handles the batches are smaller, and nothing is blamed for the handles.
TEST(ManySaves, ConvertWithFewFileHandles) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux limit: wine needs more handles of its own";
  ToolFolder folder;
  constexpr int kCount = 500;
  PutManySaves(folder, kCount);
  const RunResult run = folder.Run({.openFileLimit = 64});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.output.ends_with(expected::Completed()));
  ExpectManySaves(folder, kCount, kCount);
  EXPECT_EQ(folder.Names("Backup01").size(), std::size_t{kCount});
  EXPECT_FALSE(folder.Exists("Backup02"));
}

// So few handles that not one save could be copied: no backup folder is made to stay empty,
// and no save is blamed.
TEST(ManySaves, TooFewHandlesForAnyRunTouchNothing) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux limit";
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(3));
  const RunResult run = folder.Run({.openFileLimit = 10});
  EXPECT_EQ(run.output, expected::BackupFolderFailed());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(folder.Exists("Backup01"));
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(3));
}

// Under an address space too small for the run (the program itself starts in under 2 MiB),
// wherever its memory runs out, the run never aborts: it ends with a line of its own, and
// every save is as it was or converted, with no temporary file left anywhere.
TEST(ManySaves, TooLittleMemoryNeverAbortsNorLeavesAFile) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the memory of a process under wine is wine's";
#ifdef SAVEMIGRATE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limits give";
#endif
  constexpr int kCount = 400;  // more than one batch
  for (std::uint64_t kib = 1920; kib <= 2624; kib += 64) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    ToolFolder folder;
    PutManySaves(folder, kCount);
    const RunResult run = folder.Run({.memoryLimit = kib << 10});
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.output;
    if (run.exitCode == 0) {
      EXPECT_TRUE(run.output.ends_with(expected::Completed()));
    }
    for (int i = 0; i < kCount; ++i) {
      const Bytes content = folder.Get(ManyName(i));
      EXPECT_TRUE(content == GeneratedSave(ManyVersion(i), i) ||
                  content == testsupport::GeneratedConversion(ManyVersion(i), i))
          << ManyName(i);
    }
    ExpectNoTemporaryFiles(folder);
    if (folder.Exists("Backup01")) {
      ExpectNoTemporaryFiles(folder, "Backup01");
    }
  }
}

}  // namespace
