// Two runs of the tool over one folder: the one that holds the folder goes on undisturbed,
// and the other touches nothing, says so and ends with 1. No save is ever lost.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/ToolRun.h"

namespace {

using testsupport::ComposeSave;
using testsupport::ExpectedConversion;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;
using testsupport::GenerateSave;
using testsupport::Shape;

// A second run while the first holds the folder touches nothing, says so and ends with 1;
// the first goes on undisturbed.
TEST(TwoRuns, SecondRunWhileTheFirstHoldsTheFolderTouchesNothing) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(3));
  folder.Put("b.sav", GeneratedSave(20));
  const std::size_t firstRead = OperationNumber(folder, "read", "a.sav");
  auto first = StalledRun(folder, firstRead, 2000);
  // The first run has made its whole backup and stops before its first read.
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("Backup01/b.sav"); }));
  const RunResult second = folder.Run();
  EXPECT_EQ(second.output, expected::FolderBusy());
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_FALSE(folder.Exists("Backup02"));
  const RunResult run = first.get();
  EXPECT_EQ(run.output,
            expected::Converting("a.sav") + expected::Converting("b.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(3));
  EXPECT_EQ(folder.Get("b.sav"), GeneratedConversion(20));
  ExpectNoTemporaryFiles(folder);
}

// Two runs started together, again and again: each either converts everything or finds
// the folder held, and no save is ever lost.
TEST(TwoRuns, RunsStartedTogetherNeverLoseASave) {
  const std::string lines = expected::Converting("a.sav") + expected::Converting("b.sav") +
                            expected::Converting("c.sav") + expected::Completed();
  for (int pair = 0; pair < 6; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(0));
    folder.Put("b.sav", ComposeSave(GenerateSave(30, 2, Shape::kRecordHeavy, 2000)));
    folder.Put("c.sav", GeneratedSave(kSaveVersion));
    auto other = std::async(std::launch::async, [&] { return folder.Run(); });
    const RunResult one = folder.Run();
    const RunResult two = other.get();
    for (const RunResult* run : {&one, &two}) {
      if (run->exitCode == 0) {
        EXPECT_EQ(run->output, lines);
      } else {
        EXPECT_EQ(run->output, expected::FolderBusy());
        EXPECT_EQ(run->exitCode, 1);
      }
    }
    EXPECT_TRUE(one.exitCode == 0 || two.exitCode == 0);
    EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(0));
    EXPECT_EQ(folder.Get("b.sav"),
              ExpectedConversion(GenerateSave(30, 2, Shape::kRecordHeavy, 2000)));
    EXPECT_EQ(folder.Get("c.sav"), GeneratedConversion(kSaveVersion));
    ExpectNoTemporaryFiles(folder);
    EXPECT_EQ(folder.Get("Backup01/a.sav"), GeneratedSave(0));
  }
}

// A folder where the Windows build keeps its lock file is no other run's hold.
TEST(TwoRuns, FolderNamedLikeTheLockFileIsNoOtherRun) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows lock file";
  ToolFolder folder;
  folder.MakeFolder("savemigrate.lock");
  folder.Put("a.sav", GeneratedSave(3));
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::ToolFolderUnreadable());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(3));
}

}  // namespace
