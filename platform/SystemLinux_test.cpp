// Where the Linux platform layer differs from the Windows one.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>

#include "platform/PinnedFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/Queries.h"
#include "platform/System.h"
#include "platform/WriteBack.h"
#include "testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using LinuxSystem = testsupport::TestFolder;

TEST_F(LinuxSystem, SeparatorIsTheSlash) { EXPECT_EQ(platform::PathSeparator(), '/'); }

// The directory's own order is arbitrary, so the listing fixes one.
TEST_F(LinuxSystem, ListingIsSortedByNameWithoutRegardToCase) {
  for (const char* name : {"b.sav", "C.sav", "a.sav", "A.sav", "_.sav"}) Put(name, "x");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListMatching(env_, Dir(), "*.sav", names));
  EXPECT_EQ(names, (std::vector<std::string>{"_.sav", "A.sav", "a.sav", "b.sav", "C.sav"}));
}

TEST_F(LinuxSystem, ReplaceKeepsPermissionBits) {
  Put("a.sav", "old");
  fs::permissions(dir_ / "a.sav", fs::perms(0640));
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(platform::ReplaceFileContent(env_, Dir() + "a.sav", data, 3, nullptr));
  EXPECT_EQ(fs::status(dir_ / "a.sav").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(fs::file_size(dir_ / "a.sav"), 3u);
}

// A file system in memory flushes everything at once (it has nothing to write), and reports
// its errors from Linux 5.8 on; a file system of the kernel's own views (procfs) is no disk
// whose flush is known to keep its names: its files would be flushed one by one.
TEST(LinuxFileSystemFlush, IsOfferedOnTheFileSystemsKnownToFlushTheirNamesToo) {
  struct utsname name {};
  int major = 0, minor = 0;
  ASSERT_EQ(::uname(&name), 0);
  ASSERT_EQ(std::sscanf(name.release, "%d.%d", &major, &minor), 2);
  const bool reportsErrors = major > 5 || (major == 5 && minor >= 8);
  platform::sys::File folder;
  if (fs::is_directory("/dev/shm")) {
    EXPECT_EQ(platform::sys::OpenFileSystemFlush("/dev/shm/", folder), reportsErrors);
    if (folder.IsOpen()) {
      EXPECT_TRUE(platform::sys::FlushFileSystem(folder));
    }
  }
  platform::sys::File proc;
  EXPECT_FALSE(platform::sys::OpenFileSystemFlush("/proc/", proc));
  EXPECT_FALSE(proc.IsOpen());
}

}  // namespace
