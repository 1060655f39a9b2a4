// Folders and machines that work against the tool: two runs at once, entries that are not
// files, a full disk, long names, a program path that cannot be found, a game that writes
// a save meanwhile, owners, and a console that goes away. Whatever happens, every save is
// its original or its complete conversion, and the run says which with its line and code.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <thread>
#include <tuple>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ReportFile.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ComposeSave;
using testsupport::ExpectedConversion;
using testsupport::GenerateSave;
using testsupport::Shape;

using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;

// How many temporary files of the tool are in the folder (or a subfolder) now.
std::size_t TemporaryFiles(const ToolFolder& folder, const std::string& subfolder = "") {
  if (!subfolder.empty() && !folder.Exists(subfolder)) return 0;
  const std::vector<std::string> names = folder.Names(subfolder);
  return static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), platform::IsTemporaryName));
}

// --- A game that writes a save while the tool converts it

TEST(ChangedSave, IsNotOverwritten) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(6));
  folder.Put("b.sav", GeneratedSave(7));
  const std::size_t check = OperationNumber(folder, "check", "a.sav");
  auto run = StalledRun(folder, check, 3000);
  // Once the conversion's temporary file is there, the game saves anew.
  ASSERT_TRUE(WaitFor([&] { return TemporaryFiles(folder) > 0; }));
  const Bytes saved = GeneratedSave(12, 5);
  folder.Put("a.sav", saved);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                               expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), saved);
  EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
  ExpectNoTemporaryFiles(folder);
}

// A game that saves after the tool's last look at the save and before its conversion takes
// the save's place: its save is the one that stays, by an in-place write or by a file of its
// own renamed over the save, and the run ends with the error line.
TEST(ChangedSave, BetweenItsLastCheckAndItsRenameIsNotOverwritten) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has no swap: the conversion is renamed over";
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "written in place" : "replaced by a file of the game's");
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(6));
    folder.Put("b.sav", GeneratedSave(7));
    const std::size_t rename = OperationNumber(folder, "rename", "a.sav");
    const std::string log = (folder / "stalled.log").string();
    auto run = std::async(std::launch::async, [&] {
      return folder.Run({.env = {{"SAVEMIGRATE_STALL_AT", std::to_string(rename)},
                                 {"SAVEMIGRATE_STALL_MS", "2000"},
                                 {"SAVEMIGRATE_OPERATION_LOG", log}},
                         .tool = FaultInjectingTool()});
    });
    // The run has checked a.sav and is held up just before it puts the conversion there.
    ASSERT_TRUE(WaitFor([&] { return LogReaches(log, "rename", "a.sav"); }));
    const Bytes saved = GeneratedSave(12, 5);
    if (inPlace) {
      std::fstream out(folder / "a.sav", std::ios::binary | std::ios::in | std::ios::out);
      out.write(reinterpret_cast<const char*>(saved.data()),
                static_cast<std::streamsize>(saved.size()));
    } else {
      folder.Put("game.tmp", saved);
      fs::rename(folder / "game.tmp", folder / "a.sav");
    }
    const RunResult result = run.get();
    EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                                 expected::ConversionFailed());
    EXPECT_EQ(result.exitCode, 1);
    Bytes now = folder.Get("a.sav");
    if (inPlace) now.resize(std::min(now.size(), saved.size()));
    EXPECT_EQ(now, saved);
    EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
    EXPECT_NE(ReportEntry(ReportLines(folder, "Backup01"), "a.sav")
                  .find("left as another program wrote it"),
              std::string::npos);
    ExpectNoTemporaryFiles(folder);
  }
}

// --- The console going away

TEST(Console, ClosedOutputDoesNotStopTheWork) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(1));
  folder.Put("b.sav", GeneratedSave(2));
  const RunResult run = folder.Run({.closeOutput = true});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(1));
  EXPECT_EQ(folder.Get("b.sav"), GeneratedConversion(2));
}

TEST(Console, HangUpDoesNotStopTheWork) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux signal";
  ToolFolder folder;
  for (int i = 0; i < 8; ++i) {
    folder.Put("s" + std::to_string(i) + ".sav",
               ComposeSave(GenerateSave(20, i, Shape::kRecordHeavy, 1500)));
  }
  const RunResult run = folder.Run({.hangUpOnFirstOutput = true});
  EXPECT_EQ(run.exitCode, 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(folder.Get("s" + std::to_string(i) + ".sav"),
              ExpectedConversion(GenerateSave(20, i, Shape::kRecordHeavy, 1500)));
  }
}

// Input that never ends a line (a device of zeros, say) ends the pause after 64 KiB.
TEST(Console, PauseEndsOnInputWithoutALineEnd) {
  ToolFolder folder;
  const RunResult run = folder.Run({.input = std::string(1 << 20, '\0'), .keepInputOpen = true});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, expected::Completed());
}

// --- More saves than one batch of open files

// The files of a batch are flushed when the next file is staged; when one of those flushes
// fails, neither that save nor any later one is ever put in place, whatever comes after.
TEST(ManySaves, FlushThatFailsInAnEarlierBatchIsFinal) {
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

// --- Standard streams the tool was started without

// Descriptors 0 to 2 closed: the files of the run must not take their numbers, or the
// console's lines would go into a save.
TEST(Console, ClosedStandardStreamsNeverReachASave) {
  // Wine itself takes the closed descriptors for its own pipes and hands them to the program
  // as its standard handles; Windows starts a program without them with none at all (a
  // unit test of the Windows build covers that).
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux start without descriptors 0 to 2";
  ToolFolder folder;
  constexpr int kCount = 5;
  PutManySaves(folder, kCount);
  const RunResult run = folder.Run({.closeStandardStreams = true});
  EXPECT_EQ(run.exitCode, 0);
  ExpectManySaves(folder, kCount, kCount);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(folder.Get("Backup01/" + ManyName(i)), GeneratedSave(ManyVersion(i), i));
  }
}

// --- A game that writes a save between its backup copy and its conversion

// Rewritten in place once its copy is made: the backup holds the older content, so the
// newer one is not converted (an undo would lose it). The run says it failed.
TEST(ChangedSave, AfterItsBackupIsNotConverted) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(6));
  folder.Put("b.sav", GeneratedSave(7));
  folder.Put("c.sav", GeneratedSave(8));
  const std::size_t read = OperationNumber(folder, "read", "b.sav");
  auto run = StalledRun(folder, read, 3000);
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("Backup01/c.sav"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the backup's last step
  const Bytes saved = GeneratedSave(12, 5);
  folder.Put("b.sav", saved);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                               expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(6));
  EXPECT_EQ(folder.Get("b.sav"), saved);
  EXPECT_EQ(folder.Get("c.sav"), GeneratedSave(8));
  EXPECT_EQ(folder.Get("Backup01/b.sav"), GeneratedSave(7));
  ExpectNoTemporaryFiles(folder);
  const std::vector<std::string> report = ReportLines(folder, "Backup01");
  EXPECT_NE(ReportEntry(report, "b.sav").find("left as another program wrote it"),
            std::string::npos);
  EXPECT_NE(ReportEntry(report, "a.sav").find("Outcome: converted"), std::string::npos);
  EXPECT_NE(ReportEntry(report, "c.sav").find("not converted: the run ended"), std::string::npos);
}

// Swapped for a link after its backup: another file now, as a rewritten save is. The link
// and the file it leads to stay, and the run ends with the error line.
TEST(ChangedSave, SwappedForALinkAfterItsBackupIsNotConverted) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine shows a link as what it points to";
  ToolFolder folder, elsewhere;
  folder.Put("a.sav", GeneratedSave(6));
  folder.Put("b.sav", GeneratedSave(7));
  elsewhere.Put("outside.sav", GeneratedSave(9));
  const std::size_t read = OperationNumber(folder, "read", "a.sav");
  const std::string log = (folder / "stalled.log").string();
  auto run = std::async(std::launch::async, [&] {
    return folder.Run({.env = {{"SAVEMIGRATE_STALL_AT", std::to_string(read)},
                               {"SAVEMIGRATE_STALL_MS", "2000"},
                               {"SAVEMIGRATE_OPERATION_LOG", log}},
                       .tool = FaultInjectingTool()});
  });
  ASSERT_TRUE(WaitFor([&] { return LogReaches(log, "read", "a.sav"); }));
  fs::remove(folder / "b.sav");
  fs::create_symlink(elsewhere / "outside.sav", folder / "b.sav");
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                               expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(6));
  EXPECT_TRUE(fs::is_symlink(folder / "b.sav"));
  EXPECT_EQ(elsewhere.Get("outside.sav"), GeneratedSave(9));
  EXPECT_NE(ReportEntry(ReportLines(folder, "Backup01"), "b.sav")
                .find("left as another program wrote it"),
            std::string::npos);
}

// Rewritten while its copy is being made: no torn copy is kept, and nothing is converted.
TEST(ChangedSave, DuringItsCopyLeavesNoCopy) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(6));
  folder.Put("b.sav", GeneratedSave(7));
  const std::size_t write = OperationNumber(folder, "write", "b.sav", true);
  auto run = StalledRun(folder, write, 1500);
  // a.sav's copy waits for its flush under a temporary name too: b.sav's is the second.
  ASSERT_TRUE(WaitFor([&] { return TemporaryFiles(folder, "Backup01") == 2; }));
  const Bytes saved = GeneratedSave(12, 5);
  folder.Put("b.sav", saved);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::BackupCopyFailed("b.sav"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(6));
  EXPECT_EQ(folder.Get("b.sav"), saved);
  EXPECT_EQ(folder.Names("Backup01"), (std::vector<std::string>{"a.sav"}));
}

// Changed in place with its size and modification time put back, as `cp -p` or
// `rsync --inplace -t` do: the change time still tells.
TEST(ChangedSave, WithItsTimePutBackIsNotOverwritten) {
  ToolFolder folder;
  const Bytes original = GeneratedSave(6, 1);
  Bytes changed = original;
  changed.back() ^= 0xFF;  // past the last slot: the same size, another file
  folder.Put("a.sav", original);
  const std::size_t check = OperationNumber(folder, "check", "a.sav");
  auto run = StalledRun(folder, check, 3000);
  ASSERT_TRUE(WaitFor([&] { return TemporaryFiles(folder) > 0; }));
  struct stat before {};
  ASSERT_EQ(::stat((folder / "a.sav").c_str(), &before), 0);
  folder.Put("a.sav", changed);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a.sav").c_str(), times, 0), 0);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), changed);
  ExpectNoTemporaryFiles(folder);
}

// --- What the first review of the changes above found

// Closed standard streams where there is no null device (a bare container): the root folder
// takes their numbers, and no line reaches a save.
TEST(Console, ClosedStandardStreamsWithoutANullDevice) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux descriptors";
  ToolFolder folder;
  constexpr int kCount = 5;
  PutManySaves(folder, kCount);
  const std::string tool = (folder / fs::path(ToolUnderTest()).filename()).string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A /dev of its own with nothing in it, in a mount namespace of its own.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
      ::_exit(125);
    }
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    ::execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "no mount namespace here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ExpectManySaves(folder, kCount, kCount);
}

// A file named like a save that the tool leaves as it is anyway (a log the game keeps
// writing, an output redirected into the folder) may change during the run.
TEST(ChangedSave, FileThatIsNoSaveMayChange) {
  ToolFolder folder;
  folder.Put("a.ini", "[settings]\n");
  folder.Put("b.sav", GeneratedSave(7));
  const std::size_t read = OperationNumber(folder, "read", "a.ini");
  auto run = StalledRun(folder, read, 1500);
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("Backup01/b.sav"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  folder.Put("a.ini", "[settings]\nvolume=3\n");
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.ini") + expected::NotASaveFile() +
                               expected::Converting("b.sav") + expected::Completed());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(folder.Get("b.sav"), GeneratedConversion(7));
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

}  // namespace
