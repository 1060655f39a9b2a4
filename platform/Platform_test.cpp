// What both builds' platform layers do alike.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include "testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using PlatformTest = testsupport::TestFolder;

TEST_F(PlatformTest, ProgramPathNamesThisTestProgram) {
  const std::string path = platform::ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_NE(fs::path(path).filename().string().find("platform_tests"), std::string::npos);
}

TEST_F(PlatformTest, WildcardsMatchWithoutRegardToAsciiCase) {
  for (const char* name : {"a.sav", "B.SAV", "c.Sav", "d.sav.bak", "e.sa", "f.savx", "g.ini",
                           "ab.txt", "settings.inix"}) {
    Put(name, "x");
  }
  fs::create_directory(dir_ / "folder.sav");
  EXPECT_EQ(Sorted(platform::ListMatching(Dir(), "*.sav")),
            (std::vector<std::string>{"B.SAV", "a.sav", "c.Sav", "folder.sav"}));
  EXPECT_EQ(platform::ListMatching(Dir(), "*.ini"), (std::vector<std::string>{"g.ini"}));
  EXPECT_EQ(platform::ListMatching(Dir(), "?b.TXT"), (std::vector<std::string>{"ab.txt"}));
  EXPECT_TRUE(platform::ListMatching(Dir(), "*.cmsave").empty());
  EXPECT_TRUE(
      platform::ListMatching(Dir() + "missing" + platform::PathSeparator(), "*.sav").empty());
}

TEST_F(PlatformTest, ListingLeavesOutTheDotEntries) {
  Put("one", "");
  fs::create_directory(dir_ / "two");
  EXPECT_EQ(Sorted(platform::ListMatching(Dir(), "*")), (std::vector<std::string>{"one", "two"}));
}

TEST_F(PlatformTest, ExistsCreateAndCopy) {
  const std::string backup = Dir() + "Backup01" + platform::PathSeparator();
  EXPECT_FALSE(platform::PathExists(Dir() + "Backup01"));
  EXPECT_TRUE(platform::CreateFolder(Dir() + "Backup01"));
  EXPECT_TRUE(platform::PathExists(Dir() + "Backup01"));
  EXPECT_FALSE(platform::CreateFolder(Dir() + "Backup01"));
  Put("plain", "");
  EXPECT_TRUE(platform::PathExists(Dir() + "plain"));

  Put("a.sav", "new content");
  Put("Backup01/a.sav", "an older and longer content");
  EXPECT_TRUE(platform::CopyFileContents(Dir() + "a.sav", backup + "a.sav"));
  EXPECT_TRUE(platform::MakeFolderDurable(Dir() + "Backup01"));
  EXPECT_EQ(Get("Backup01/a.sav"), "new content");
  fs::create_directory(dir_ / "dir.sav");
  EXPECT_FALSE(platform::CopyFileContents(Dir() + "dir.sav", backup + "dir.sav"));
  EXPECT_FALSE(platform::CopyFileContents(Dir() + "missing.sav", backup + "missing.sav"));
  EXPECT_FALSE(platform::MakeFolderDurable(Dir() + "missing"));
}

TEST_F(PlatformTest, ReadDeliversTheWholeFileOrNothing) {
  Put("a.sav", std::string("\x05\x00\r\n\x1a", 5));
  std::vector<std::uint8_t> content;
  ASSERT_TRUE(platform::ReadWholeFile(Dir() + "a.sav", content));
  EXPECT_EQ(content, (std::vector<std::uint8_t>{5, 0, '\r', '\n', 0x1a}));
  fs::create_directory(dir_ / "dir.sav");
  EXPECT_FALSE(platform::ReadWholeFile(Dir() + "dir.sav", content));
  EXPECT_TRUE(content.empty());
  EXPECT_FALSE(platform::ReadWholeFile(Dir() + "missing.sav", content));
}

// A temporary file left behind by a run that was killed does not stop the next one.
TEST_F(PlatformTest, ReplaceOverALeftoverTemporaryFile) {
  Put("a.sav", "old");
  Put("a.sav.savemigrate-tmp", "left by a killed run");
  const std::uint8_t data[] = {'n', 'e', 'w', '\n'};
  ASSERT_TRUE(platform::ReplaceFileContent(Dir() + "a.sav", data, sizeof data));
  EXPECT_EQ(Get("a.sav"), "new\n");
  EXPECT_EQ(Sorted(platform::ListMatching(Dir(), "*")), (std::vector<std::string>{"a.sav"}));
}

}  // namespace
