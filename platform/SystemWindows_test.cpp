// Where the Windows platform layer differs from the Linux one.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using PlatformTest = testsupport::TestFolder;

TEST_F(PlatformTest, SeparatorIsTheBackslash) { EXPECT_EQ(platform::PathSeparator(), '\\'); }

TEST_F(PlatformTest, ProgramPathIsAFullPathToTheExe) {
  const std::string path = platform::ProgramPath();
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  EXPECT_EQ(platform::ListMatching(path.substr(0, path.rfind('\\') + 1), "platform_tests.EXE"),
            (std::vector<std::string>{"platform_tests.exe"}));
}

// Names come in the order of the directory search itself, the one every other program sees.
TEST_F(PlatformTest, ListingKeepsTheOrderOfTheDirectorySearch) {
  for (const char* name : {"b.sav", "C.sav", "a.sav", "_.sav", "z.sav", "M.sav"}) Put(name, "x");
  std::vector<std::string> searchOrder;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
    searchOrder.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(platform::ListMatching(Dir(), "*.sav"), searchOrder);
}

// The search also matches the short 8.3 aliases (NOTES~1.SAV for notes.savx); those
// files are not save files.
TEST_F(PlatformTest, ShortNameAliasesDoNotMatch) {
  for (const char* name : {"notes.savx", "old-settings.ini_", "keep.sav"}) {
    Put(name, "x");
  }
  EXPECT_EQ(platform::ListMatching(Dir(), "*.sav"), (std::vector<std::string>{"keep.sav"}));
  EXPECT_TRUE(platform::ListMatching(Dir(), "*.ini").empty());
}

TEST_F(PlatformTest, ReplaceKeepsTheHiddenAttribute) {
  Put("a.sav", "old");
  const std::string path = Dir() + "a.sav";
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(platform::ReplaceFileContent(path, data, 3));
  EXPECT_EQ(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN,
            DWORD{FILE_ATTRIBUTE_HIDDEN});
  EXPECT_EQ(Get("a.sav"), "\x01\x02\x03");
}

}  // namespace

// A read-only save is backed up (its copy is read-only too) but never replaced.
TEST_F(PlatformTest, ReadOnlyFiles) {
  Put("a.sav", "old");
  const std::string path = Dir() + "a.sav", copy = Dir() + "copy.sav";
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(platform::CopyFileContents(path, copy));
  EXPECT_TRUE(platform::MakeFolderDurable(Dir().substr(0, Dir().size() - 1)));
  EXPECT_EQ(Get("copy.sav"), "old");
  EXPECT_NE(::GetFileAttributesA(copy.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  const std::uint8_t data[] = {1, 2, 3};
  EXPECT_FALSE(platform::ReplaceFileContent(path, data, 3));
  EXPECT_EQ(Get("a.sav"), "old");
  EXPECT_EQ(Sorted(platform::ListMatching(Dir(), "*")),
            (std::vector<std::string>{"a.sav", "copy.sav"}));
  for (const std::string& p : {path, copy}) ::SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
}
