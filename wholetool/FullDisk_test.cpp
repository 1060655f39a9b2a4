// A full disk, on a small file system of its own: a backup copy or a converted save that
// does not fit is removed and its room given back, every save keeps its content, and the
// run ends with its error line.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/ReportFile.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ComposeSave;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;
using testsupport::GenerateSave;
using testsupport::Shape;

// A tmpfs of `size` bytes mounted over the folder, with the tool copied in; the test is
// skipped where it cannot be mounted (not root, no mount rights).
class SmallDisk {
 public:
  SmallDisk(const ToolFolder& folder, std::uintmax_t size) : dir_(folder.Path()) {
    const std::uintmax_t toolSize = fs::file_size(ToolUnderTest());
    const std::string options = "size=" + std::to_string(toolSize + size);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::uintmax_t Free() const {
    struct statvfs info {};
    ::statvfs(dir_.c_str(), &info);
    return std::uintmax_t{info.f_bfree} * info.f_frsize;
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

Bytes BigSave(std::uint32_t seed) {
  return ComposeSave(GenerateSave(kSaveVersion, seed, Shape::kIntegerHeavy, 4000));  // about 2 MiB
}

// The disk fills during the backup: the copy that cannot be finished is removed and its
// room given back; the saves are untouched and nothing is converted.
TEST(FullDisk, BackupCopyThatDoesNotFitIsRemoved) {
  ToolFolder folder;
  const Bytes a = BigSave(1), b = BigSave(2);
  SmallDisk disk(folder, a.size() + b.size() + a.size() / 2);
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  folder.Put("a.sav", a);
  folder.Put("b.sav", b);
  fs::copy_file(ToolUnderTest(), folder / fs::path(ToolUnderTest()).filename());
  const std::uintmax_t freeBefore = disk.Free();
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::BackupCopyFailed("a.sav"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), a);
  EXPECT_EQ(folder.Get("b.sav"), b);
  EXPECT_TRUE(folder.Names("Backup01").empty()) << "a cut-short copy stayed";
  EXPECT_GE(disk.Free() + 64 * 1024, freeBefore) << "the room of the failed copy is lost";
}

// The backup fits but a converted save does not: the run ends with the conversion error,
// the save keeps its content, and no temporary file takes the disk.
TEST(FullDisk, WriteBackThatDoesNotFitLeavesTheSave) {
  ToolFolder folder;
  const Bytes a = BigSave(1);
  SmallDisk disk(folder, 2 * a.size() + a.size() / 2);
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  folder.Put("a.sav", GeneratedSave(4));
  folder.Put("b.sav", a);
  fs::copy_file(ToolUnderTest(), folder / fs::path(ToolUnderTest()).filename());
  const RunResult run = folder.Run();
  // a.sav is small and converts; b.sav's temporary file does not fit beside its backup.
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                            expected::ConversionFailed());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(4));
  EXPECT_EQ(folder.Get("b.sav"), a);
  EXPECT_EQ(folder.Get("Backup01/b.sav"), a);
  ExpectNoTemporaryFiles(folder);
  // The report, small enough for the room b.sav's temporary file gave back, says why.
  const std::string entry = ReportEntry(ReportLines(folder, "Backup01"), "b.sav");
  EXPECT_NE(entry.find("not written: "), std::string::npos) << entry;
  const std::string full = TestingWindowsBuild() ? "(error 112)" : "No space left on device";
  EXPECT_NE(entry.find(full), std::string::npos) << entry;
}

}  // namespace
