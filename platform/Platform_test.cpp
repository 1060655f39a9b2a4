// What both builds' platform layers do alike.
#include "platform/Backup.h"
#include "platform/Leftovers.h"
#include "platform/PinnedFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/Queries.h"
#include "platform/Reading.h"
#include "platform/Status.h"
#include "platform/WriteBack.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/TemporaryName.h"
#include "testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;
class PlatformTest : public testsupport::TestFolder {
 protected:
  std::vector<std::string> List(const std::string& dir, const std::string& pattern) {
    std::vector<std::string> names;
    EXPECT_TRUE(platform::ListMatching(env_, dir, pattern, names)) << dir << pattern;
    return names;
  }

  std::string ReadAll(const std::string& path, bool& ok) {
    platform::InputFile file;
    std::vector<std::uint8_t> content;
    ok = platform::OpenInputFile(env_, path, file) && platform::ReadUpTo(file, content, SIZE_MAX);
    return std::string(content.begin(), content.end());
  }

  // The file `name` as a read of it finds it, its handle closed.
  platform::FileIdentity IdentityRead(const std::string& name) {
    platform::InputFile file;
    EXPECT_TRUE(platform::OpenInputFile(env_, Dir() + name, file)) << name;
    return file.identity;
  }
};

// Paths are cut after their last separator: '/' on every system, and the system's own.
TEST(Paths, CutAtTheLastSeparator) {
  const std::string s(1, platform::PathSeparator());
  struct Case {
    std::string path, folder, name;
  } cases[] = {
      {"Backup03", "", "Backup03"},
      {"", "", ""},
      {"/a/b/Backup03", "/a/b/", "Backup03"},
      {"a" + s + "b" + s + "x.sav", "a" + s + "b" + s, "x.sav"},
      {"a" + s + "b/x.sav", "a" + s + "b/", "x.sav"},  // '/' is a separator everywhere
      {"/a/", "/a/", ""},
  };
  for (const Case& c : cases) {
    const platform::PathParts parts = platform::SplitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(platform::FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(platform::NameOf(c.path), c.name) << c.path;
    EXPECT_EQ(platform::LastSeparator(c.path),
              c.folder.empty() ? std::string::npos : c.folder.size() - 1)
        << c.path;
  }
  // The other system's separator is part of a name on Linux, where a name may hold it.
  EXPECT_EQ(platform::NameOf("a\\b"), s == "\\" ? "b" : "a\\b");
}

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
  EXPECT_EQ(Sorted(List(Dir(), "*.sav")),
            (std::vector<std::string>{"B.SAV", "a.sav", "c.Sav", "folder.sav"}));
  EXPECT_EQ(List(Dir(), "*.ini"), (std::vector<std::string>{"g.ini"}));
  EXPECT_EQ(List(Dir(), "?b.TXT"), (std::vector<std::string>{"ab.txt"}));
  EXPECT_TRUE(List(Dir(), "*.cmsave").empty());
  std::vector<std::string> names;
  EXPECT_FALSE(
      platform::ListMatching(env_, Dir() + "missing" + platform::PathSeparator(), "*.sav", names));
  EXPECT_TRUE(names.empty());
}

TEST_F(PlatformTest, ListingLeavesOutTheDotEntries) {
  Put("one", "");
  fs::create_directory(dir_ / "two");
  EXPECT_EQ(Sorted(List(Dir(), "*")), (std::vector<std::string>{"one", "two"}));
}

TEST_F(PlatformTest, ExistsCreateAndCopy) {
  const std::string backup = Dir() + "Backup01" + platform::PathSeparator();
  EXPECT_FALSE(platform::PathExists(env_, Dir() + "Backup01"));
  platform::PinnedFolder pinned, again;
  EXPECT_TRUE(platform::CreateBackupFolder(env_, Dir() + "Backup01", Dir(), pinned));
  EXPECT_TRUE(platform::PathExists(env_, Dir() + "Backup01"));
  EXPECT_FALSE(platform::CreateBackupFolder(env_, Dir() + "Backup01", Dir(), again));
  Put("plain", "");
  EXPECT_TRUE(platform::PathExists(env_, Dir() + "plain"));

  Put("a.sav", "new content");
  Put("Backup01/a.sav", "an older and longer content");
  platform::BackupCopies copies(env_, Dir(), backup);
  EXPECT_TRUE(copies.Add("a.sav"));
  fs::create_directory(dir_ / "dir.sav");
  EXPECT_FALSE(copies.Add("dir.sav"));
  EXPECT_FALSE(copies.Add("missing.sav"));
  EXPECT_TRUE(copies.MakeDurable());
  EXPECT_EQ(Get("Backup01/a.sav"), "new content");
  EXPECT_EQ(Sorted(List(backup, "*")), (std::vector<std::string>{"a.sav"}))
      << "no copy or temporary file of a refused entry";
}

TEST_F(PlatformTest, KindOfAnEntryAndWhetherTwoPathsNameOneFolder) {
  using platform::EntryKind;
  const char s = platform::PathSeparator();
  Put("file", "");
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(platform::KindOf(env_, Dir() + "file"), EntryKind::kOther);
  EXPECT_EQ(platform::KindOf(env_, Dir() + "folder"), EntryKind::kFolder);
  EXPECT_EQ(platform::KindOf(env_, Dir() + "missing"), EntryKind::kNone);
  EXPECT_TRUE(platform::SameFolder(Dir(), Dir() + "folder" + s + ".." + s));
  EXPECT_TRUE(platform::SameFolder(Dir() + "folder", Dir() + "folder/"));
  EXPECT_FALSE(platform::SameFolder(Dir(), Dir() + "folder"));
  EXPECT_FALSE(platform::SameFolder(Dir() + "missing", Dir() + "missing"));
  EXPECT_FALSE(platform::SameFolder(Dir() + "file", Dir() + "file"));
  if (s == '/') {  // a link, not followed: a folder given as a link to it is no folder
    fs::create_directory_symlink(dir_ / "folder", dir_ / "link");
    EXPECT_EQ(platform::KindOf(env_, Dir() + "link"), EntryKind::kOther);
    EXPECT_FALSE(platform::SameFolder(Dir() + "link", Dir() + "folder"));
    EXPECT_TRUE(platform::SameFolder(Dir() + "link/", Dir() + "folder"));
  }
}

TEST_F(PlatformTest, ReadDeliversTheWholeFileOrNothing) {
  Put("a.sav", std::string("\x05\x00\r\n\x1a", 5));
  bool ok = false;
  EXPECT_EQ(ReadAll(Dir() + "a.sav", ok), std::string("\x05\x00\r\n\x1a", 5));
  EXPECT_TRUE(ok);
  fs::create_directory(dir_ / "dir.sav");
  EXPECT_EQ(ReadAll(Dir() + "dir.sav", ok), "");
  EXPECT_FALSE(ok);
  ReadAll(Dir() + "missing.sav", ok);
  EXPECT_FALSE(ok);
}

// The header is read on its own first; the rest follows on the same open file.
TEST_F(PlatformTest, ReadUpToStopsAtTheCountAndGoesOnFromThere) {
  Put("a.sav", "0123456789");
  platform::InputFile file;
  ASSERT_TRUE(platform::OpenInputFile(env_, Dir() + "a.sav", file));
  EXPECT_EQ(file.identity.size, 10u);
  std::vector<std::uint8_t> content;
  ASSERT_TRUE(platform::ReadUpTo(file, content, 6));
  EXPECT_EQ(std::string(content.begin(), content.end()), "012345");
  ASSERT_TRUE(platform::ReadUpTo(file, content, SIZE_MAX));
  EXPECT_EQ(std::string(content.begin(), content.end()), "0123456789");
}

// A temporary file left behind by a run that was killed is removed by the next one only when
// it holds nothing that is not elsewhere: the first bytes of the save it was made for, of its
// backup copy or of its conversion. Any other may be a game's save that came under the
// temporary name as the run was killed: it is kept under a name of its own, never removed.
// Only the tool's own names are leftovers, and only regular files.
TEST_F(PlatformTest, LeftoverTemporaryFilesAreRemovedOnlyWhenHeldElsewhere) {
  fs::create_directory(Dir() + "Backup01");
  const std::string backup = Dir() + "Backup01" + platform::PathSeparator();
  Put("a.sav", "old save");
  Put("Backup01/a.sav", "older save");
  Put("Backup01/c.sav", "c's copy");  // a save the folder lacks now
  Put("Backup01/" + platform::TemporaryName(1, "a.sav"), "a copy being made");
  enum Fate { kRemoved, kKept, kStays };
  struct Leftover {
    std::string name, content;
    Fate fate;
  };
  const Leftover leftovers[] = {
      {platform::TemporaryName(1, "a.sav"), "old s", kRemoved},       // the save's first bytes
      {platform::TemporaryName(2, "a.sav"), "older save", kRemoved},  // its backup copy
      {platform::TemporaryName(3, "a.sav"), "OLD S", kRemoved},       // its conversion, in part
      {platform::TemporaryName(4, "a.sav"), "", kRemoved},            // nothing at all
      {platform::TemporaryName(10, "a.sav"), "OLDER", kRemoved},      // its copy's conversion
      {platform::TemporaryName(11, "c.sav"), "c's c", kRemoved},      // a restore's, cut short
      {platform::TemporaryName(5, "a.sav"), "the game's", kKept},     // none of them
      {platform::TemporaryName(6, "a.sav"), "and again", kKept},
      {platform::TemporaryName(7), "old save", kRemoved},  // an earlier version's, by content
      {platform::TemporaryName(8), "unknown", kKept},
      {"a.sav.savemigrate-tmp", "old sa", kRemoved},
      {"b.sav.savemigrate-tmp", "the player's: there is no b.sav", kStays},
      {"~savemigrate-keep.txt", "not a temporary file", kStays},
      {"~savemigrate-notes.tmp", "the player's own", kStays},
      {"~savemigrate-00001.tmp", "five digits: not the tool's", kStays},
  };
  for (const Leftover& leftover : leftovers) Put(leftover.name, leftover.content);
  fs::create_directory(Dir() + platform::TemporaryName(9, "a.sav"));
  const auto upperCase = [](std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(std::toupper(byte));
    return true;
  };
  platform::RemoveLeftoverTemporaryFiles(env_, backup);
  const char* const patterns[] = {"*.sav"};
  const std::vector<platform::KeptLeftover> kept =
      platform::SettleLeftoverTemporaryFiles(env_, Dir(), {"a.sav"}, {backup}, patterns, upperCase);
  EXPECT_EQ(Get("a.sav"), "old save");
  for (const Leftover& leftover : leftovers) {
    EXPECT_EQ(fs::exists(Dir() + leftover.name), leftover.fate == kStays) << leftover.name;
  }
  EXPECT_EQ(Sorted(List(backup, "*")), (std::vector<std::string>{"a.sav", "c.sav"}));
  EXPECT_TRUE(fs::is_directory(Dir() + platform::TemporaryName(9, "a.sav")));
  // The game's files are kept beside the save they were made for, each under its own name.
  // In the order of their names: the earlier version's first, which names no one save.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].leftover, platform::TemporaryName(8));
  EXPECT_EQ(kept[0].keptAs, "savemigrate.savemigrate-kept");
  EXPECT_EQ(Get("savemigrate.savemigrate-kept"), "unknown");
  EXPECT_EQ(kept[1].leftover, platform::TemporaryName(5, "a.sav"));
  EXPECT_EQ(kept[1].keptAs, "a.sav.savemigrate-kept");
  EXPECT_EQ(Get("a.sav.savemigrate-kept"), "the game's");
  EXPECT_EQ(Get("a.sav.savemigrate-kept-2"), "and again");
  EXPECT_EQ(Get("a.sav"), "old save");
}

// What a run killed between putting a save aside and putting its conversion in its place
// leaves: a save found only aside goes back under its name; one whose save is back in its
// place goes only where a backup holds its bytes, and is otherwise kept, as is one that tells
// no save at all (its backup deleted since): none stays hidden, nor in the way of a later run.
TEST_F(PlatformTest, SavesSetAsideArePutBackOrRemovedOnlyWhenHeldElsewhere) {
  EXPECT_FALSE(platform::HasSetAsideSaves(Dir()));
  for (const char* backup : {"Backup01", "Backup02"}) fs::create_directory(Dir() + backup);
  const std::string sep(1, platform::PathSeparator());
  const std::vector<std::string> backups = {Dir() + "Backup01" + sep, Dir() + "Backup02" + sep};
  Put("Backup01/a.sav", "a as backed up");
  Put("Backup01/b.sav", "b as backed up");
  Put("Backup02/c.sav", "c as backed up");
  Put(platform::AsideName("a.sav"), "a as backed up");  // its save is not there
  Put("b.sav", "b converted");
  Put(platform::AsideName("b.sav"), "b as backed up");  // held by Backup01
  Put("c.sav", "c converted");
  Put(platform::AsideName("c.sav"), "c as the game wrote it");
  Put(platform::AsideName("e.sav"), "no backup names e.sav");
  Put("f.sav", "f converted");
  Put(platform::AsideName("f.sav"), "f, whose backup is gone");
  EXPECT_TRUE(platform::HasSetAsideSaves(Dir()));
  const char* const patterns[] = {"*.sav"};
  bool allBack = false;
  const std::vector<platform::KeptLeftover> kept =
      platform::PutBackSetAsideSaves(env_, Dir(), backups, patterns, allBack);
  EXPECT_TRUE(allBack);
  EXPECT_EQ(Get("a.sav"), "a as backed up");
  EXPECT_EQ(Get("b.sav"), "b converted");
  EXPECT_EQ(Get("c.sav"), "c converted");
  std::vector<std::string> keptAs;
  for (const platform::KeptLeftover& leftover : kept) keptAs.push_back(leftover.keptAs);
  EXPECT_EQ(Sorted(keptAs),
            (std::vector<std::string>{"c.sav.savemigrate-kept", "f.sav.savemigrate-kept",
                                      "savemigrate.savemigrate-kept"}));
  EXPECT_EQ(Get("c.sav.savemigrate-kept"), "c as the game wrote it");
  EXPECT_EQ(Get("f.sav.savemigrate-kept"), "f, whose backup is gone");
  EXPECT_EQ(Get("savemigrate.savemigrate-kept"), "no backup names e.sav");
  EXPECT_FALSE(platform::HasSetAsideSaves(Dir()));
}

// A leftover of the earliest form alone beside its save is settled too.
TEST_F(PlatformTest, EarliestFormOfLeftoverAloneIsSettled) {
  Put("a.sav", "old save");
  Put("a.sav.savemigrate-tmp", "the game's");
  Put("b.sav", "old save");
  Put("b.sav.savemigrate-tmp", "old");
  const char* const patterns[] = {"*.sav"};
  const std::vector<platform::KeptLeftover> kept = platform::SettleLeftoverTemporaryFiles(
      env_, Dir(), {"a.sav", "b.sav"}, {}, patterns, nullptr);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].keptAs, "a.sav.savemigrate-kept");
  EXPECT_EQ(Get("a.sav.savemigrate-kept"), "the game's");
  EXPECT_FALSE(fs::exists(Dir() + "b.sav.savemigrate-tmp"));
}

// A kept file's name fits where the save's does, and never cuts a character in two.
TEST_F(PlatformTest, KeptNameOfALongSaveFits) {
  // 251 bytes, of which the 237th to the 239th are one character.
  const std::string longName =
      std::string(236, 'x') + "\xE3\x81\x82" + std::string(8, 'y') + ".sav";
  Put(longName, "the save");
  Put("game.tmp", "the game's");
  const std::string kept = platform::KeepVisible(Dir() + "game.tmp", Dir() + longName);
  ASSERT_FALSE(kept.empty());
  const std::string name = kept.substr(Dir().size());
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with(".savemigrate-kept"));
  EXPECT_EQ(name, std::string(236, 'x') + ".savemigrate-kept");
  EXPECT_EQ(Get(name), "the game's");
#ifndef _WIN32
  // A name in Shift-JIS, as Linux may hold one: cut where it must be, never emptied.
  std::string shiftJis;
  for (int i = 0; i < 123; ++i) shiftJis += "\x82\xA0";
  shiftJis += ".sav";
  Put(shiftJis, "the save");
  Put("game2.tmp", "the game's");
  const std::string keptShiftJis = platform::KeepVisible(Dir() + "game2.tmp", Dir() + shiftJis);
  ASSERT_FALSE(keptShiftJis.empty());
  EXPECT_EQ(keptShiftJis.substr(Dir().size()), shiftJis.substr(0, 238) + ".savemigrate-kept");
  // One byte out of step: the cut falls before the character it would halve.
  const std::string odd = "a" + shiftJis;
  Put(odd, "the save");
  Put("game3.tmp", "the game's");
  const std::string keptOdd = platform::KeepVisible(Dir() + "game3.tmp", Dir() + odd);
  ASSERT_FALSE(keptOdd.empty());
  EXPECT_EQ(keptOdd.substr(Dir().size()), odd.substr(0, 237) + ".savemigrate-kept");
#endif
}

// The write-back replaces only the file that was read: one that changed since keeps what
// it now holds, and no temporary file stays.
// The swap that puts a conversion in place keeps the file it takes out, as that very file,
// and the same swap the other way round puts it back; a read-only save too (on Windows the
// attribute comes off for the swap and goes onto the file put in place).
TEST_F(PlatformTest, SwapKeepsTheFileItTakesOutAndSwapsBack) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    Put("a.sav", "the save");
    Put("new.tmp", "its conversion");
    if (readOnly) fs::permissions(dir_ / "a.sav", fs::perms::owner_write, fs::perm_options::remove);
    platform::sys::FileInfo before;
    ASSERT_TRUE(platform::sys::DescribeEntry(Dir() + "a.sav", before));
    std::string keptAt;
    const platform::sys::SwapResult swapped =
        platform::sys::SwapInto(Dir() + "new.tmp", Dir() + "a.sav", Dir() + "kept.tmp", keptAt);
    if (swapped == platform::sys::SwapResult::kUnsupported) GTEST_SKIP() << "no swap here";
    ASSERT_EQ(swapped, platform::sys::SwapResult::kSwapped);
    EXPECT_EQ(Get("a.sav"), "its conversion");
    platform::sys::FileInfo kept;
    ASSERT_TRUE(platform::sys::DescribeEntry(keptAt, kept));
    EXPECT_EQ(kept.identity.fileId, before.identity.fileId);
    EXPECT_EQ(kept.identity.size, before.identity.size);
    EXPECT_EQ(kept.identity.modified, before.identity.modified);
    std::string back;
    ASSERT_EQ(platform::sys::SwapInto(keptAt, Dir() + "a.sav", Dir() + "back.tmp", back),
              platform::sys::SwapResult::kSwapped);
    EXPECT_EQ(Get("a.sav"), "the save");
    platform::sys::FileInfo now;
    ASSERT_TRUE(platform::sys::DescribeEntry(Dir() + "a.sav", now));
    EXPECT_EQ(now.identity.fileId, before.identity.fileId);
    ASSERT_TRUE(platform::sys::DescribeEntry(back, now));
    EXPECT_EQ(Get(fs::path(back).filename().string()), "its conversion");
    fs::permissions(dir_ / "a.sav", fs::perms::owner_write, fs::perm_options::add);
    fs::remove(back);
    fs::remove(dir_ / "a.sav");
  }
}

// A save is written by pieces, and each of its bytes lands where it belongs.
TEST_F(PlatformTest, ReplaceWritesEveryByteOfASaveLargerThanOneWrite) {
  Put("a.sav", "old");
  const platform::FileIdentity read = IdentityRead("a.sav");
  std::vector<std::uint8_t> data((3u << 20) + 7);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 20));
  ASSERT_TRUE(platform::ReplaceFileContent(env_, Dir() + "a.sav", data.data(), data.size(), &read));
  EXPECT_EQ(Get("a.sav"), std::string(data.begin(), data.end()));
}

// The hash that tells the tool's own staged file: any one byte changed, anywhere, changes it.
TEST(ContentHash, ChangesWithAnyOneByte) {
  for (const std::size_t size : {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 100}) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 1);
    const std::uint64_t whole = platform::ContentHash(bytes.data(), bytes.size());
    EXPECT_NE(platform::ContentHash(bytes.data(), size - 1), whole) << size;
    for (std::size_t at = 0; at < size; ++at) {
      bytes[at] ^= 0x40;
      EXPECT_NE(platform::ContentHash(bytes.data(), size), whole) << size << " at " << at;
      bytes[at] ^= 0x40;
    }
    EXPECT_EQ(platform::ContentHash(bytes.data(), size), whole);
  }
}

TEST_F(PlatformTest, ReplaceRefusesAFileThatChangedSinceItWasRead) {
  Put("a.sav", "old");
  const platform::FileIdentity read = IdentityRead("a.sav");
  const std::uint8_t data[] = {'n', 'e', 'w'};
  Put("a.sav", "the game wrote this");
  EXPECT_FALSE(platform::ReplaceFileContent(env_, Dir() + "a.sav", data, sizeof data, &read));
  EXPECT_EQ(Get("a.sav"), "the game wrote this");
  Put("b.sav", "old");  // the same content in another file, put in its place as a game would
  fs::rename(dir_ / "b.sav", dir_ / "a.sav");
  EXPECT_FALSE(platform::ReplaceFileContent(env_, Dir() + "a.sav", data, sizeof data, &read));
  EXPECT_EQ(Sorted(List(Dir(), "*")), (std::vector<std::string>{"a.sav"}));
}

#ifndef _WIN32
// A staged replacement takes the access of the file that was read, not of what is at its
// path now: the file that another program put there meanwhile gives it none of its own.
TEST_F(PlatformTest, StagedFileTakesTheAccessOfTheFileRead) {
  Put("a.sav", "old");
  fs::permissions(dir_ / "a.sav", fs::perms(0640));
  const platform::FileIdentity read = IdentityRead("a.sav");
  fs::permissions(dir_ / "a.sav", fs::perms(0666));
  const std::uint8_t data[] = {'n', 'e', 'w'};
  platform::WriteBack writeBack(env_);
  ASSERT_TRUE(writeBack.Stage(Dir() + "a.sav", data, sizeof data, &read));
  const std::vector<std::string> staged = List(Dir(), "~savemigrate-*.tmp");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(fs::status(dir_ / staged[0]).permissions(), fs::perms(0640));
  EXPECT_FALSE(writeBack.Commit()) << "the file changed since it was read";
  EXPECT_EQ(Get("a.sav"), "old");
}
#endif

// A batch puts its files in place in order, up to the first that cannot be: that one and
// the later ones keep their content, and no temporary file stays.
TEST_F(PlatformTest, WriteBackCommitsInOrderUpToTheFirstFailure) {
  std::vector<platform::FileIdentity> read;
  for (const char* name : {"a.sav", "b.sav", "c.sav"}) {
    Put(name, "old");
    platform::InputFile file;
    ASSERT_TRUE(platform::OpenInputFile(env_, Dir() + name, file));
    read.push_back(file.identity);
  }
  const std::uint8_t data[] = {'n', 'e', 'w'};
  {
    platform::WriteBack writeBack(env_);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".sav";
      ASSERT_TRUE(writeBack.Stage(Dir() + name, data, sizeof data, &read[i]));
    }
    EXPECT_EQ(Get("a.sav"), "old") << "nothing is replaced before the commit";
    Put("b.sav", "the game wrote this");
    const platform::Status committed = writeBack.Commit();
    EXPECT_TRUE(committed.Is(platform::FailureKind::kChangedMeanwhile));
    EXPECT_EQ(committed.failure().item, 1u) << "the index of b.sav, in the order staged";
  }
  EXPECT_EQ(Get("a.sav"), "new");
  EXPECT_EQ(Get("b.sav"), "the game wrote this");
  EXPECT_EQ(Get("c.sav"), "old");
  EXPECT_EQ(Sorted(List(Dir(), "*")), (std::vector<std::string>{"a.sav", "b.sav", "c.sav"}));
  {
    platform::WriteBack abandoned(env_);  // never committed: its files are removed
    ASSERT_TRUE(abandoned.Stage(Dir() + "c.sav", data, sizeof data, nullptr));
  }
  EXPECT_EQ(Get("c.sav"), "old");
  EXPECT_EQ(Sorted(List(Dir(), "*")), (std::vector<std::string>{"a.sav", "b.sav", "c.sav"}));
}

// One run per folder: a second hold on the same folder is refused while the first lasts.
// A failed step says what it came to, which step it was, on which path, and why in the
// system's words; a step of a write-back, the index of its file too.
TEST_F(PlatformTest, FailuresKeepTheirStepPathAndReason) {
  const std::string s(1, platform::PathSeparator());
  const std::string missing = Dir() + "missing" + s;
  Put("a.sav", "old");
  fs::create_directory(dir_ / "folder.sav");
  std::vector<std::string> names;
  platform::InputFile input;
  const std::uint8_t data[] = {1, 2, 3};
  struct Case {
    const char* what;
    platform::Status status;
    platform::Operation operation;
    std::string path;
    bool systemReason;  // the system's own code and text, or the tool's text alone
    platform::FailureKind kind;
    std::optional<std::size_t> item;
  } cases[] = {
      {"a listing of no folder",
       platform::ListMatching(env_, missing, "*.sav", names),
       platform::Operation::kList,
       missing + "*.sav",
       true,
       platform::FailureKind::kSystem,
       {}},
      {"a read of no file",
       platform::OpenInputFile(env_, Dir() + "none.sav", input),
       platform::Operation::kRead,
       Dir() + "none.sav",
       true,
       platform::FailureKind::kSystem,
       {}},
      {"a read of a folder",
       platform::OpenInputFile(env_, Dir() + "folder.sav", input),
       platform::Operation::kRead,
       Dir() + "folder.sav",
       false,
       platform::FailureKind::kNotRegularFile,
       {}},
      {"a write into no folder",
       platform::ReplaceFileContent(env_, missing + "a.sav", data, 3, nullptr),
       platform::Operation::kCreateTemp, missing + "a.sav", true, platform::FailureKind::kSystem,
       0},
      {"a save that is not the one read",
       platform::ReplaceFileContent(env_, Dir() + "a.sav", data, 3, &input.identity),
       platform::Operation::kCheck, Dir() + "a.sav", false,
       platform::FailureKind::kChangedMeanwhile, 0},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status) << c.what;
    const platform::Failure& failure = c.status.failure();
    EXPECT_TRUE(c.status.Is(c.kind)) << c.what;
    EXPECT_EQ(failure.item, c.item) << c.what;
    EXPECT_EQ(failure.operation, c.operation) << c.what;
    EXPECT_EQ(failure.path, c.path) << c.what;
    EXPECT_EQ(failure.code != 0, c.systemReason) << c.what << ": " << failure.text;
    EXPECT_FALSE(failure.text.empty()) << c.what;
  }
  EXPECT_EQ(Get("a.sav"), "old");
}

TEST_F(PlatformTest, HoldIsExclusiveAndEndsWithItsHandle) {
  std::optional<platform::PinnedFolder> first(std::in_place);
  platform::PinnedFolder second;
  ASSERT_EQ(platform::HoldFolder(env_, Dir(), *first), platform::sys::HoldResult::kHeld);
  EXPECT_EQ(platform::HoldFolder(env_, Dir(), second), platform::sys::HoldResult::kBusy);
  first.reset();
  EXPECT_EQ(platform::HoldFolder(env_, Dir(), second), platform::sys::HoldResult::kHeld);
  platform::PinnedFolder missing;
  EXPECT_EQ(platform::HoldFolder(env_, Dir() + "missing" + platform::PathSeparator(), missing),
            platform::sys::HoldResult::kFailed);
}

#ifndef _WIN32
// The program's path has no link on the way: a folder of it that is a link now was put in
// place of another since, and is not held.
TEST_F(PlatformTest, HoldIsNeverTakenThroughALink) {
  fs::create_directories(dir_ / "real" / "tool");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  platform::PinnedFolder hold;
  EXPECT_EQ(platform::HoldFolder(env_, Dir() + "link/tool/", hold),
            platform::sys::HoldResult::kFailed);
  EXPECT_EQ(platform::HoldFolder(env_, Dir() + "link/", hold), platform::sys::HoldResult::kFailed);
  EXPECT_EQ(platform::HoldFolder(env_, Dir() + "real/tool/", hold),
            platform::sys::HoldResult::kHeld);
}
#endif

}  // namespace
