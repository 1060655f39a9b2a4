#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("platform-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Dir() const { return dir_.string() + platform::PathSeparator(); }
  void Put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  fs::path dir_;
};

TEST_F(PlatformTest, ProgramPathNamesThisTestProgram) {
  const std::string path = platform::ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_NE(fs::path(path).filename().string().find("platform_tests"), std::string::npos);
}

TEST_F(PlatformTest, WildcardsMatchWithoutRegardToAsciiCase) {
  for (const char* name :
       {"a.sav", "B.SAV", "c.Sav", "d.sav.bak", "e.sa", "f.savx", "g.ini", "ab.txt"}) {
    Put(name, "x");
  }
  fs::create_directory(dir_ / "folder.sav");
  const auto sav = platform::ListMatching(Dir(), "*.sav");
  EXPECT_EQ(sav, (std::vector<std::string>{"a.sav", "B.SAV", "c.Sav", "folder.sav"}));
  EXPECT_EQ(platform::ListMatching(Dir(), "?b.TXT"), (std::vector<std::string>{"ab.txt"}));
  EXPECT_TRUE(platform::ListMatching(Dir(), "*.cmsave").empty());
  EXPECT_TRUE(platform::ListMatching(Dir() + "missing/", "*.sav").empty());
}

TEST_F(PlatformTest, ExistsCreateAndCopy) {
  EXPECT_FALSE(platform::PathExists(Dir() + "Backup01"));
  EXPECT_TRUE(platform::CreateFolder(Dir() + "Backup01"));
  EXPECT_TRUE(platform::PathExists(Dir() + "Backup01"));
  EXPECT_FALSE(platform::CreateFolder(Dir() + "Backup01"));
  Put("plain", "");
  EXPECT_TRUE(platform::PathExists(Dir() + "plain"));

  Put("a.sav", "new content");
  Put("Backup01/a.sav", "an older and longer content");
  EXPECT_TRUE(platform::CopyFileContents(Dir() + "a.sav", Dir() + "Backup01/a.sav"));
  EXPECT_TRUE(platform::MakeFolderDurable(Dir() + "Backup01"));
  std::vector<std::uint8_t> copied;
  ASSERT_TRUE(platform::ReadWholeFile(Dir() + "Backup01/a.sav", copied));
  EXPECT_EQ(std::string(copied.begin(), copied.end()), "new content");
  fs::create_directory(dir_ / "dir.sav");
  EXPECT_FALSE(platform::CopyFileContents(Dir() + "dir.sav", Dir() + "Backup01/dir.sav"));
  EXPECT_FALSE(platform::CopyFileContents(Dir() + "missing.sav", Dir() + "Backup01/missing.sav"));
  EXPECT_FALSE(platform::MakeFolderDurable(Dir() + "missing"));
}

TEST_F(PlatformTest, ReplaceKeepsPermissionBits) {
  Put("a.sav", "old");
  fs::permissions(dir_ / "a.sav", fs::perms(0640));
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(platform::ReplaceFileContent(Dir() + "a.sav", data, 3));
  EXPECT_EQ(fs::status(dir_ / "a.sav").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(fs::file_size(dir_ / "a.sav"), 3u);
}

}  // namespace
