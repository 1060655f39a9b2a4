// Where the Linux platform layer differs from the Windows one.
#include <gtest/gtest.h>

#include "platform/PinnedFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/Queries.h"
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

}  // namespace
