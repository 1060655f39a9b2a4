// The tool on a file system that has neither the swap of two names, nor a rename that never
// replaces, nor links: exFAT, as a USB stick is mounted through FUSE. Saves are converted, a
// restore makes a save that is missing, and a game's save under a temporary name is kept.
// These tests mount an image of their own, which needs root and the exFAT tools; elsewhere
// they are skipped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// An exFAT image on a loop device, mounted through FUSE for as long as this lives; the
// folders made meanwhile are made on it.
class ExfatMount {
 public:
  ExfatMount() {
    const fs::path base =
        fs::temp_directory_path() / ("savemigrate-exfat-" + std::to_string(::getpid()));
    image_ = (base.string() + ".img");
    mount_ = base.string();
    fs::create_directories(mount_);
    if (::geteuid() != 0 || !Shell("command -v mkfs.exfat mount.exfat-fuse losetup >/dev/null")) {
      return;
    }
    mounted_ =
        Shell("truncate -s 1G " + image_ + " && mkfs.exfat " + image_ +
              " >/dev/null 2>&1 && device=$(losetup -f --show " + image_ + ") && echo $device >" +
              image_ + ".device && mount.exfat-fuse $device " + mount_ + " >/dev/null 2>&1");
    if (mounted_) {
      previousTemp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
      ::setenv("TMPDIR", mount_.c_str(), 1);
    }
  }
  ~ExfatMount() {
    if (mounted_) {
      if (previousTemp_.empty()) {
        ::unsetenv("TMPDIR");
      } else {
        ::setenv("TMPDIR", previousTemp_.c_str(), 1);
      }
      Shell("umount " + mount_);
    }
    Shell("[ -f " + image_ + ".device ] && losetup -d $(cat " + image_ + ".device) 2>/dev/null");
    std::error_code ignored;
    fs::remove(image_, ignored);
    fs::remove(image_ + ".device", ignored);
    fs::remove(mount_, ignored);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string image_, mount_, previousTemp_;
  bool mounted_ = false;
};

TEST(Exfat, ConvertsRestoresAMissingSaveAndKeepsAGamesFile) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the Linux build's file systems";
  ExfatMount exfat;
  if (!exfat.Mounted()) GTEST_SKIP() << "no exFAT image can be mounted here (root and exfat-fuse)";
  {
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(6));
    folder.Put("b.sav", GeneratedSave(20));
    // A game's save under a temporary name of the tool's: kept by a rename that replaces
    // nothing, which exFAT can only have through a name taken first by an empty file.
    folder.Put(platform::TemporaryName(3, "a.sav"), GeneratedSave(12, 5));
    const RunResult converted = folder.Run();
    EXPECT_EQ(converted.output, expected::Kept("a.sav.savemigrate-kept") +
                                    expected::Converting("a.sav") + expected::Converting("b.sav") +
                                    expected::Completed());
    EXPECT_EQ(converted.exitCode, 0);
    EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(6));
    EXPECT_EQ(folder.Get("b.sav"), GeneratedConversion(20));
    EXPECT_EQ(folder.Get("a.sav.savemigrate-kept"), GeneratedSave(12, 5));
    // A save deleted since: the restore makes it anew, and running it again finishes the job.
    fs::remove(folder / "b.sav");
    const RunResult restored = folder.Run({.arguments = {"--restore", "Backup01"}});
    EXPECT_EQ(restored.exitCode, 0) << restored.output;
    EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(6));
    EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(20));
    ExpectNoTemporaryFiles(folder);
  }
}

// exFAT keeps no change time, and its modification times are whole seconds: a file that the
// load refuses (no save) and that a game rewrote in place since its backup, at the same size
// and time, is told changed by its bytes, and ends the run.
TEST(Exfat, FileRewrittenAtItsSizeAndTimeAfterItsBackupEndsTheRun) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the Linux build's file systems";
  ExfatMount exfat;
  if (!exfat.Mounted()) GTEST_SKIP() << "no exFAT image can be mounted here (root and exfat-fuse)";
  ToolFolder folder;
  folder.Put("a.ini", "[settings]\nvolume=3\n");
  folder.Put("b.sav", GeneratedSave(7));
  const std::size_t read = OperationNumber(folder, "read", "a.ini");
  auto run = StalledRun(folder, read, 1500);
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("Backup01/b.sav"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  struct stat before {};
  ASSERT_EQ(::stat((folder / "a.ini").c_str(), &before), 0);
  {
    std::fstream out(folder / "a.ini", std::ios::binary | std::ios::in | std::ios::out);
    out.write("[settings]\nvolume=9\n", 20);
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a.ini").c_str(), times, 0), 0);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.ini") + expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
}

}  // namespace
