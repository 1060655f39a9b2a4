// The owners of saves and of their copies: a run as root keeps the player's; a run by a
// player leaves another user's save as it was, gives no group a copy that it could not read
// before, and passes a folder above it that it may not list.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;

// A run as root over a player's folder leaves the player's files the player's, and a copy
// in the backup may be read by whoever could read its save, and by nobody else: a save that
// is a link to a file only root may read gives the player no copy to read.
TEST(Owners, AreKeptForTheSavesAndTheirCopies) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux owners";
  ToolFolder folder, elsewhere;
  folder.Put("a.sav", GeneratedSave(2));
  folder.Put("b.sav", GeneratedSave(30));
  elsewhere.Put("secret.sav", "only root may read this");
  constexpr uid_t kPlayer = 4321;
  constexpr gid_t kPlayerGroup = 4322;
  if (::geteuid() != 0 || ::chown(folder.Path().c_str(), kPlayer, kPlayerGroup) != 0) {
    GTEST_SKIP() << "only root can hand files to a player";
  }
  ASSERT_EQ(::chown((folder / "a.sav").c_str(), kPlayer, kPlayerGroup), 0);
  ASSERT_EQ(::chown((folder / "b.sav").c_str(), 0, kPlayerGroup), 0);  // another owner
  ASSERT_EQ(::chmod((elsewhere / "secret.sav").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((elsewhere / "secret.sav").c_str(), (folder / "c.sav").c_str()), 0);
  const RunResult run = folder.Run();
  ASSERT_EQ(run.exitCode, 0);
  const auto access = [&](const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::stat((folder / name).c_str(), &info), 0) << name;
    return std::make_tuple(info.st_uid, info.st_gid, info.st_mode & 07777);
  };
  const mode_t kSaveMode = std::get<2>(access("a.sav"));
  EXPECT_EQ(access("a.sav"), std::make_tuple(kPlayer, kPlayerGroup, kSaveMode));
  EXPECT_EQ(access("b.sav"), std::make_tuple(uid_t{0}, kPlayerGroup, kSaveMode));
  EXPECT_EQ(std::get<0>(access("Backup01")), kPlayer);
  EXPECT_EQ(access("Backup01/a.sav"), std::make_tuple(kPlayer, kPlayerGroup, kSaveMode));
  EXPECT_EQ(access("Backup01/b.sav"), std::make_tuple(uid_t{0}, kPlayerGroup, kSaveMode));
  EXPECT_EQ(access("Backup01/c.sav"), std::make_tuple(uid_t{0}, gid_t{0}, mode_t{0600}));
}

// --- Owners that cannot be kept

// A player converting saves that another user owns, in a folder both may write: the
// replacement would be the player's, and its owner could no longer write it. It stays.
TEST(Owners, SaveOfAnotherUserIsNotGivenAway) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux owners";
  constexpr unsigned kPlayer = 4321;
  constexpr uid_t kOther = 4400;
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(5));
  folder.Put("b.sav", GeneratedSave(9));
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand files to others";
  // The tool's folder and its parents must be open to the player.
  for (fs::path dir = folder.Path(); dir != dir.parent_path(); dir = dir.parent_path()) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      GTEST_SKIP() << dir << " is closed to other users";
    }
  }
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chown((folder / "a.sav").c_str(), kPlayer, kPlayer), 0);
  ASSERT_EQ(::chown((folder / "b.sav").c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chmod((folder / "b.sav").c_str(), 0666), 0);
  const RunResult run = folder.Run({.user = kPlayer});
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                            expected::ConversionFailed());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(5));
  EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(9));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "b.sav").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOther);
  ExpectNoTemporaryFiles(folder);
}

// A run by another user than root makes its copies its own: with the save's group where it
// may give it (a group of its own), or else without the group's bits, so that no member of
// the runner's group may read what only the save's group could.
TEST(Owners, CopiesOfARunByAPlayerGiveNoGroupMore) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux owners";
  constexpr unsigned kPlayer = 4321;
  constexpr uid_t kOther = 4400;
  constexpr gid_t kOtherGroup = 4401;
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(5));
  folder.Put("b.sav", Bytes{'n', 'o'});
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand files to others";
  for (fs::path dir = folder.Path(); dir != dir.parent_path(); dir = dir.parent_path()) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      GTEST_SKIP() << dir << " is closed to other users";
    }
  }
  ASSERT_EQ(::chown(folder.Path().c_str(), kPlayer, kPlayer), 0);
  ASSERT_EQ(::chown((folder / "a.sav").c_str(), kPlayer, kPlayer), 0);
  ASSERT_EQ(::chmod((folder / "a.sav").c_str(), 0640), 0);
  ASSERT_EQ(::chown((folder / "b.sav").c_str(), kOther, kOtherGroup), 0);
  ASSERT_EQ(::chmod((folder / "b.sav").c_str(), 0644), 0);
  const RunResult run = folder.Run({.user = kPlayer});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto access = [&](const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::stat((folder / name).c_str(), &info), 0) << name;
    return std::make_tuple(info.st_uid, info.st_gid, info.st_mode & 07777);
  };
  EXPECT_EQ(access("Backup01/a.sav"), std::make_tuple(uid_t{kPlayer}, gid_t{kPlayer}, 0640u));
  EXPECT_EQ(access("Backup01/b.sav"), std::make_tuple(uid_t{kPlayer}, gid_t{kPlayer}, 0604u));
}

// A player's tool folder may lie under a folder that others may pass through but not list
// (a home folder of mode 0711): the hold, reached one folder at a time, only passes it.
TEST(Owners, RunByAPlayerUnderAFolderTheyMayOnlyPassThrough) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux permission bits";
  constexpr unsigned kPlayer = 4321;
  ToolFolder folder;
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand files to others";
  for (fs::path dir = folder.Path(); dir != dir.parent_path(); dir = dir.parent_path()) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      GTEST_SKIP() << dir << " is closed to other users";
    }
  }
  folder.MakeFolder("home");
  folder.MakeFolder("home/game");
  folder.Put("home/game/a.sav", GeneratedSave(5));
  ASSERT_EQ(::chmod((folder / "home").c_str(), 0711), 0);
  ASSERT_EQ(::chown((folder / "home/game").c_str(), kPlayer, kPlayer), 0);
  ASSERT_EQ(::chown((folder / "home/game/a.sav").c_str(), kPlayer, kPlayer), 0);
  const std::string tool = "home/game/" + fs::path(ToolUnderTest()).filename().string();
  const RunResult run = folder.Run({.toolName = tool, .user = kPlayer});
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("home/game/a.sav"), GeneratedConversion(5));
}

}  // namespace
