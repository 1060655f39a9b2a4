// The console going away, or never there: output nobody reads, a hang-up, input without a
// line end, and standard streams the tool was started without. The work goes on, and no
// line of the console ever reaches a save.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ComposeSave;
using testsupport::ExpectedConversion;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;
using testsupport::GenerateSave;
using testsupport::Shape;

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

}  // namespace
