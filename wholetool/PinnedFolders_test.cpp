// A folder of the run renamed, and a link to another folder put in its place, while the run
// works: as when a player who owns the folder does so while root runs the tool. The run
// reaches its folders through handles open on them, so nothing is ever written in the
// other folder, and no save is lost.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;

// A run of the tool with failure points, held up for two seconds at operation `number`,
// while `meanwhile` changes the folders; the run's result. `meanwhile` waits until the run
// is held up there (its log names that step: a slow machine may take long to come to it)
// and `ready` holds.
RunResult RunChangedMeanwhile(const ToolFolder& folder, std::size_t number,
                              const std::function<bool()>& ready,
                              const std::function<void()>& meanwhile) {
  // Outside the folders, which `meanwhile` may swap for links.
  static int runs = 0;
  const std::string log =
      (fs::temp_directory_path() /
       ("pinned-folders-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".log"))
          .string();
  fs::remove(log);
  auto run = HeldUpRun(folder, std::to_string(number), 2000, log);
  static_cast<void>(WaitFor([&] { return ReadOperationLog(log).size() >= number && ready(); }));
  meanwhile();
  RunResult result = run.get();
  fs::remove(log);
  return result;
}

// Everything in `dir` and below it, as paths relative to it.
std::vector<std::string> Everything(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The new backup folder renamed and a link to another folder put at its name, just after it
// is made: the copies and the report go to the folder made, under its new name, and the run
// completes. Nothing is written where the link leads.
TEST(PinnedFolders, BackupFolderSwappedForALinkLeadsNothingElsewhere) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "links and renames of Linux folders";
  ToolFolder folder, elsewhere;
  folder.Put("a.sav", GeneratedSave(3));
  folder.Put("b.sav", GeneratedSave(20));
  const std::vector<std::string> before = Everything(elsewhere.Path());
  const std::size_t firstCopy = OperationNumber(folder, "copy", "a.sav");
  const RunResult run = RunChangedMeanwhile(
      folder, firstCopy, [&] { return folder.Exists("Backup01"); },
      [&] {
        fs::rename(folder / "Backup01", folder / "Backup01.real");
        fs::create_directory_symlink(elsewhere.Path(), folder / "Backup01");
      });
  EXPECT_EQ(run.output,
            expected::Converting("a.sav") + expected::Converting("b.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Everything(elsewhere.Path()), before);
  EXPECT_TRUE(fs::is_symlink(folder / "Backup01"));
  EXPECT_EQ(folder.Names("Backup01.real"), (std::vector<std::string>{"a.sav", "b.sav"}));
  EXPECT_EQ(folder.Get("Backup01.real/a.sav"), GeneratedSave(3));
  EXPECT_EQ(folder.Get("Backup01.real/b.sav"), GeneratedSave(20));
  EXPECT_TRUE(folder.Exists("Backup01.real/savemigrate-report.txt"));
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(3));
  EXPECT_EQ(folder.Get("b.sav"), GeneratedConversion(20));
}

// A link put at the backup folder's name just before it is made: the folder cannot be made,
// the run says so and converts nothing. (A link put there between the folder's creation and
// its pin is refused the same way, but no failure point lies between the two.)
TEST(PinnedFolders, LinkAtTheNewBackupFolderStopsTheRun) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "links and renames of Linux folders";
  ToolFolder folder, elsewhere;
  folder.Put("a.sav", GeneratedSave(3));
  const std::vector<std::string> before = Everything(elsewhere.Path());
  // Stalled just before the folder is made: a link is put at its name then, which the
  // folder's creation cannot tell from its own folder made meanwhile.
  const std::size_t create = OperationNumber(folder, "create-folder", "Backup01");
  const RunResult run = RunChangedMeanwhile(
      folder, create, [] { return true; },
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        fs::create_directory_symlink(elsewhere.Path(), folder / "Backup01");
      });
  EXPECT_EQ(run.output, expected::BackupFolderFailed());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Everything(elsewhere.Path()), before);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(3));
}

// The program's folder itself renamed, and a link to another folder with saves of the same
// names put in its place, after the backup: the conversions go to the folder the run holds,
// under its new name; the other folder and its saves stay exactly as they were.
TEST(PinnedFolders, ProgramFolderSwappedForALinkLeadsNothingElsewhere) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "links and renames of Linux folders";
  ToolFolder folder, elsewhere;
  folder.Put("a.sav", GeneratedSave(3));
  folder.Put("b.sav", GeneratedSave(20));
  elsewhere.Put("a.sav", GeneratedSave(5));
  elsewhere.Put("b.sav", GeneratedSave(7));
  const std::vector<std::string> before = Everything(elsewhere.Path());
  const fs::path real = folder.Path().string() + ".real";
  const std::size_t firstRead = OperationNumber(folder, "read", "a.sav");
  const RunResult run = RunChangedMeanwhile(
      folder, firstRead, [&] { return folder.Exists("Backup01/b.sav"); },
      [&] {
        fs::rename(folder.Path(), real);
        fs::create_directory_symlink(elsewhere.Path(), folder.Path());
      });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.output.ends_with(expected::Completed()));
  EXPECT_EQ(Everything(elsewhere.Path()), before);
  EXPECT_EQ(elsewhere.Get("a.sav"), GeneratedSave(5));
  EXPECT_EQ(elsewhere.Get("b.sav"), GeneratedSave(7));
  // The folder back at its name, for the checks and the folder's removal.
  fs::remove(folder.Path());
  fs::rename(real, folder.Path());
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(3));
  EXPECT_EQ(folder.Get("b.sav"), GeneratedConversion(20));
  EXPECT_EQ(folder.Get("Backup01/a.sav"), GeneratedSave(3));
  EXPECT_TRUE(folder.Exists("Backup01/savemigrate-report.txt"));
}

// The same before the run holds its folder: the folder at the program's path is no longer
// the one that holds the program, and the run touches nothing.
TEST(PinnedFolders, ProgramFolderSwappedBeforeTheHoldTouchesNothing) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "links and renames of Linux folders";
  ToolFolder folder, elsewhere;
  folder.Put("a.sav", GeneratedSave(3));
  elsewhere.Put("a.sav", GeneratedSave(5));
  const fs::path real = folder.Path().string() + ".real";
  const RunResult run = RunChangedMeanwhile(
      folder, 1, [] { return true; },
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        fs::rename(folder.Path(), real);
        fs::create_directory_symlink(elsewhere.Path(), folder.Path());
      });
  EXPECT_EQ(run.output, expected::ToolFolderUnreadable());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(elsewhere.Names(), (std::vector<std::string>{"a.sav"}));
  EXPECT_EQ(elsewhere.Get("a.sav"), GeneratedSave(5));
  fs::remove(folder.Path());
  fs::rename(real, folder.Path());
  EXPECT_FALSE(folder.Exists("Backup01"));
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(3));
}

}  // namespace
