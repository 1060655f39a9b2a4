// Where the Windows platform layer differs from the Linux one.
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <optional>
#include <thread>

#include "platform/Backup.h"
#include "platform/ConsoleIo.h"
#include "platform/Leftovers.h"
#include "platform/PinnedFolders.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/Queries.h"
#include "platform/Reading.h"
#include "platform/Status.h"
#include "platform/SystemWindows.h"
#include "platform/TemporaryName.h"
#include "platform/WriteBack.h"
#include "testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using WindowsSystem = testsupport::TestFolder;

std::wstring Wide(const std::string& utf8) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

// A full path as the system takes it whatever its length.
std::wstring Reachable(const std::string& path) { return L"\\\\?\\" + Wide(path); }

DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(Reachable(path).c_str());
}

std::vector<std::string> List(platform::Environment& env, const std::string& dir,
                              const std::string& pattern) {
  std::vector<std::string> names;
  EXPECT_TRUE(platform::ListMatching(env, dir, pattern, names)) << dir << pattern;
  return names;
}

// Writes a file at any path, by the system's own calls.
void PutAt(const std::string& path, const std::string& content) {
  const HANDLE file = ::CreateFileW(Reachable(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  EXPECT_TRUE(
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  ::CloseHandle(file);
}

std::string GetAt(const std::string& path) {
  const HANDLE file = ::CreateFileW(Reachable(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  std::string content(1 << 16, '\0');
  DWORD got = 0;
  ::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
  ::CloseHandle(file);
  content.resize(got);
  return content;
}

// Reads the save as the tool does, and writes `content` in its place.
bool Convert(platform::Environment& env, const std::string& path, const std::string& content) {
  platform::InputFile input;
  if (!platform::OpenInputFile(env, path, input)) return false;
  const platform::FileIdentity read = input.identity;
  input.file.Close();
  return static_cast<bool>(platform::ReplaceFileContent(
      env, path, reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), &read));
}

// Removes a tree whatever its paths' length (the C runtime's calls stop at MAX_PATH).
void RemoveTree(const std::wstring& reachable) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW((reachable + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = reachable + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(reachable.c_str());
}

TEST_F(WindowsSystem, SeparatorIsTheBackslash) { EXPECT_EQ(platform::PathSeparator(), '\\'); }

TEST_F(WindowsSystem, ProgramPathIsAFullPathToTheExe) {
  const std::string path = platform::ProgramPath();
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  EXPECT_EQ(List(env_, path.substr(0, path.rfind('\\') + 1), "platform_tests.EXE"),
            (std::vector<std::string>{"platform_tests.exe"}));
}

// UTF-8 never puts a backslash's byte inside a character: the last one is the separator.
TEST_F(WindowsSystem, LastSeparatorOfAUtf8Path) {
  EXPECT_EQ(platform::LastSeparator("C:\\saves\\\xe3\x82\xbd.sav"), 8u);
  EXPECT_EQ(platform::LastSeparator("\xe3\x82\xbd.sav"), std::string::npos);
}

// Names come in the order of the directory search itself, the one every other program sees.
TEST_F(WindowsSystem, ListingKeepsTheOrderOfTheDirectorySearch) {
  for (const char* name : {"b.sav", "C.sav", "a.sav", "_.sav", "z.sav", "M.sav"}) Put(name, "x");
  std::vector<std::string> searchOrder;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
    searchOrder.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(List(env_, Dir(), "*.sav"), searchOrder);
}

// The search also matches the short 8.3 aliases (NOTES~1.SAV for notes.savx); those
// files are not save files.
TEST_F(WindowsSystem, ShortNameAliasesDoNotMatch) {
  for (const char* name : {"notes.savx", "old-settings.ini_", "keep.sav"}) Put(name, "x");
  EXPECT_EQ(List(env_, Dir(), "*.sav"), (std::vector<std::string>{"keep.sav"}));
  EXPECT_TRUE(List(env_, Dir(), "*.ini").empty());
}

TEST_F(WindowsSystem, ListingAMissingFolderOrAFileFails) {
  Put("plain", "x");
  for (const std::string& dir : {Dir() + "missing\\", Dir() + "plain\\"}) {
    std::vector<std::string> names;
    EXPECT_FALSE(platform::ListMatching(env_, dir, "*.sav", names)) << dir;
    EXPECT_FALSE(platform::ListMatching(env_, dir, "*", names)) << dir;
    EXPECT_TRUE(names.empty());
  }
  EXPECT_TRUE(List(env_, Dir(), "*.cmsave").empty()) << "a folder without a match lists nothing";
}

// Only a file on a disk is read: a folder or a device opens without waiting and is refused.
TEST_F(WindowsSystem, OnlyDiskFilesAreRegular) {
  fs::create_directory(dir_ / "dir.sav");
  platform::sys::File file;
  platform::sys::FileInfo info;
  ASSERT_TRUE(platform::sys::OpenForReading(Dir() + "dir.sav", file, info));
  EXPECT_FALSE(info.regular);
  ASSERT_TRUE(platform::sys::OpenForReading("NUL", file, info));
  EXPECT_FALSE(info.regular);
  const HANDLE pipe = ::CreateNamedPipeW(L"\\\\.\\pipe\\savemigrate-test", PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(platform::sys::OpenForReading("\\\\.\\pipe\\savemigrate-test", file, info));
  EXPECT_FALSE(info.regular);
  file.Close();
  ::CloseHandle(pipe);
  platform::InputFile input;
  EXPECT_FALSE(platform::OpenInputFile(env_, Dir() + "dir.sav", input));
}

TEST_F(WindowsSystem, ReadOnlyHiddenSaveConvertsAndKeepsItsAttributes) {
  Put("a.sav", "old");
  const std::string path = Dir() + "a.sav";
  ASSERT_TRUE(
      ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(Convert(env_, path, "new"));
  EXPECT_EQ(Get("a.sav"), "new");
  const DWORD attributes = AttributesOf(path);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(Sorted(List(env_, Dir(), "*")), (std::vector<std::string>{"a.sav"}));
  // A system file too, converted twice: the attributes come through each time.
  ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(Convert(env_, path, "newer"));
  ASSERT_TRUE(Convert(env_, path, "newest"));
  EXPECT_EQ(Get("a.sav"), "newest");
  EXPECT_NE(AttributesOf(path) & FILE_ATTRIBUTE_SYSTEM, 0u);
  EXPECT_EQ(AttributesOf(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A read-only save that cannot be replaced is read-only still, and keeps its content.
TEST_F(WindowsSystem, FailedReplaceOfAReadOnlySaveRestoresTheAttribute) {
  Put("a.sav", "old");
  const std::string path = Dir() + "a.sav";
  ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(platform::sys::RenameReplacing(Dir() + "missing.tmp", path));
  EXPECT_EQ(Get("a.sav"), "old");
  EXPECT_NE(AttributesOf(path) & FILE_ATTRIBUTE_READONLY, 0u);
  ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A scanner or indexer holds the save open, without delete sharing, across the rename.
TEST_F(WindowsSystem, SaveHeldOpenForAMomentStillConverts) {
  Put("a.sav", "old");
  const std::string path = Dir() + "a.sav";
  std::promise<void> opened;
  std::thread holder([&] {
    const HANDLE held = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    opened.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  });
  opened.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  const bool converted = Convert(env_, path, "new");
  const auto took = std::chrono::steady_clock::now() - start;
  holder.join();
  EXPECT_TRUE(converted);
  EXPECT_EQ(Get("a.sav"), "new");
  EXPECT_EQ(Sorted(List(env_, Dir(), "*")), (std::vector<std::string>{"a.sav"}));
  std::printf(
      "the replace took %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// A program that has the save open without sharing it at all (a game writing it, a scanner)
// holds up the read for a moment; the read then goes on and gets the whole file.
TEST_F(WindowsSystem, SaveHeldOpenForAMomentIsStillRead) {
  Put("a.sav", "content");
  const std::string path = Dir() + "a.sav";
  std::promise<void> opened;
  std::thread holder([&] {
    const HANDLE held = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    opened.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  });
  opened.get_future().wait();
  platform::InputFile file;
  std::vector<std::uint8_t> content;
  const bool read = platform::OpenInputFile(env_, path, file) &&
                    platform::ReadUpTo(file, content, static_cast<std::size_t>(-1));
  holder.join();
  EXPECT_TRUE(read);
  EXPECT_EQ(std::string(content.begin(), content.end()), "content");
}

// A hold that outlasts the tries: the save stays as it was, and the temporary file goes.
TEST_F(WindowsSystem, SaveHeldTooLongIsLeftAsItWas) {
  Put("a.sav", "old");
  const std::string path = Dir() + "a.sav";
  const HANDLE held = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Whether this system refuses to rename over a file so held.
  Put("probe", "x");
  const bool refuses =
      !::MoveFileExW(Wide(Dir() + "probe").c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!refuses) {
    ::CloseHandle(held);
    GTEST_SKIP() << "this system renames over a file held without delete sharing";
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Convert(env_, path, "new"));
  const auto took = std::chrono::steady_clock::now() - start;
  ::CloseHandle(held);
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LE(took, std::chrono::seconds(10));
  EXPECT_EQ(Get("a.sav"), "old");
  EXPECT_EQ(Sorted(List(env_, Dir(), "*")), (std::vector<std::string>{"a.sav", "probe"}));
}

// --- A save held to be put aside: nobody may write it, rename it or delete it meanwhile

// What another program may do to a save while the tool holds it to put it aside.
TEST_F(WindowsSystem, SaveHeldForItsReplaceRefusesWritersRenamesAndDeletes) {
  Put("a.sav", "old");
  Put("game.tmp", "game");
  const std::string path = Dir() + "a.sav";
  platform::sys::File held;
  ASSERT_EQ(platform::sys::HoldForReplace(path, held), platform::HoldResult::kHeld);
  const auto opens = [&](DWORD access, DWORD share) {
    const HANDLE other = ::CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(other);
    return true;
  };
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  EXPECT_FALSE(opens(GENERIC_WRITE, kAll)) << "a writer";
  EXPECT_FALSE(opens(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE))
      << "fopen(\"r+b\")";
  EXPECT_FALSE(opens(DELETE, kAll)) << "a deleter";
  EXPECT_TRUE(opens(GENERIC_READ, kAll)) << "a reader";
  EXPECT_FALSE(::DeleteFileW(Wide(path).c_str()));
  EXPECT_FALSE(::MoveFileExW(Wide(Dir() + "game.tmp").c_str(), Wide(path).c_str(),
                             MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(::MoveFileExW(Wide(path).c_str(), Wide(Dir() + "b.sav").c_str(), 0));
  held.Close();
  EXPECT_TRUE(opens(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
  EXPECT_EQ(Get("a.sav"), "old");
}

// A game that has its save open for writing is waited for, as a scanner is: the hold comes
// once it lets go, or not at all while it keeps it.
TEST_F(WindowsSystem, SaveHeldForWritingIsWaitedForThenBusy) {
  Put("a.sav", "old");
  const std::string path = Dir() + "a.sav";
  const auto holdWhileWritten = [&](int ms) {
    std::promise<void> opened;
    std::thread game([&] {
      const HANDLE writer = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      opened.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
    });
    opened.get_future().wait();
    platform::sys::File held;
    const platform::HoldResult result = platform::sys::HoldForReplace(path, held);
    const int error = platform::sys::LastErrorCode();
    game.join();
    return std::make_pair(result, error);
  };
  EXPECT_EQ(holdWhileWritten(300).first, platform::HoldResult::kHeld);
  const auto [busy, error] = holdWhileWritten(4000);
  EXPECT_EQ(busy, platform::HoldResult::kBusy);
  EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
  platform::sys::File none;
  EXPECT_EQ(platform::sys::HoldForReplace(Dir() + "missing.sav", none),
            platform::HoldResult::kFailed);
}

// The held save goes aside by its handle to a free name only, and is deleted by its handle,
// a read-only one too; the conversion put at its name gets its read-only attribute.
TEST_F(WindowsSystem, HeldSaveIsRenamedAsideAndDeletedByItsHandle) {
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_READONLY}}) {
    SCOPED_TRACE(attributes == FILE_ATTRIBUTE_NORMAL ? "a plain save" : "a read-only save");
    Put("a.sav", "old");
    Put("taken.tmp", "another file");
    const std::string path = Dir() + "a.sav";
    ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), attributes));
    platform::sys::File held;
    ASSERT_EQ(platform::sys::HoldForReplace(path, held), platform::HoldResult::kHeld);
    bool existed = false;
    EXPECT_FALSE(platform::sys::RenameHeld(held, Dir() + "taken.tmp", existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(Get("taken.tmp"), "another file");
    const std::string aside = platform::AsideName("a.sav");
    ASSERT_TRUE(platform::sys::RenameHeld(held, Dir() + aside, existed));
    EXPECT_FALSE(existed);
    // Read as a reader must while it is held: sharing everything.
    platform::InputFile setAside;
    std::vector<std::uint8_t> content;
    ASSERT_TRUE(platform::OpenInputFile(env_, Dir() + aside, setAside));
    ASSERT_TRUE(platform::ReadUpTo(setAside, content, 100));
    EXPECT_EQ(std::string(content.begin(), content.end()), "old");
    setAside.file.Close();
    Put("a.sav", "new");
    platform::sys::KeepReadOnly(held, path);
    EXPECT_EQ(AttributesOf(path) & FILE_ATTRIBUTE_READONLY, attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(platform::sys::RemoveHeld(held));
    EXPECT_FALSE(held.IsOpen());
    ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Sorted(List(env_, Dir(), "*")), (std::vector<std::string>{"a.sav", "taken.tmp"}));
    EXPECT_EQ(Get("a.sav"), "new");
  }
}

// A read-only save set aside by a run killed once its conversion was in place goes, as any
// other whose bytes a backup holds, and the conversion keeps its name.
TEST_F(WindowsSystem, ReadOnlySaveLeftAsideGoesWhereABackupHoldsIt) {
  fs::create_directory(dir_ / "Backup01");
  Put("Backup01/a.sav", "old");
  Put("a.sav", "new");
  const std::string aside = platform::AsideName("a.sav");
  Put(aside, "old");
  ASSERT_TRUE(::SetFileAttributesW(Wide(Dir() + aside).c_str(), FILE_ATTRIBUTE_READONLY));
  const char* const patterns[] = {"*.sav"};
  bool allBack = false;
  EXPECT_TRUE(platform::PutBackSetAsideSaves(env_, Dir(), {Dir() + "Backup01\\"}, patterns, allBack)
                  .empty());
  EXPECT_TRUE(allBack);
  EXPECT_EQ(Sorted(List(env_, Dir(), "*")), (std::vector<std::string>{"Backup01", "a.sav"}));
  EXPECT_EQ(Get("a.sav"), "new");
}

// A conversion puts its save aside for a moment only: none is left, and the conversion is
// at the save's name.
TEST_F(WindowsSystem, ReplaceLeavesNothingAside) {
  EXPECT_TRUE(platform::sys::PutsAsideToReplace());
  Put("a.sav", "old");
  ASSERT_TRUE(Convert(env_, Dir() + "a.sav", "new"));
  EXPECT_EQ(Get("a.sav"), "new");
  EXPECT_EQ(Sorted(List(env_, Dir(), "*")), (std::vector<std::string>{"a.sav"}));
}

// Names outside the ANSI code page: Cyrillic, a kanji, and an emoji (a surrogate pair in
// UTF-16).
TEST_F(WindowsSystem, NamesOutsideTheAnsiCodePage) {
  const std::string cyrillic = "\xd0\xa1\xd0\xbe\xd1\x85\xd1\x80\xd0\xb0\xd0\xbd.sav";
  const std::string emoji = "\xf0\x9f\x8e\xae.sav";
  const std::string kanji = "\xe8\xb5\xb0.sav";  // U+8D70, outside code page 1252
  PutAt(Dir() + cyrillic, "first");
  PutAt(Dir() + emoji, "second");
  PutAt(Dir() + kanji, "third");
  EXPECT_TRUE(Convert(env_, Dir() + kanji, "third converted"));
  EXPECT_EQ(GetAt(Dir() + kanji), "third converted");
  ASSERT_TRUE(::DeleteFileW(Reachable(Dir() + kanji).c_str()));
  EXPECT_EQ(Sorted(List(env_, Dir(), "*.sav")), Sorted({cyrillic, emoji}));
  platform::PinnedFolder backupFolder;
  ASSERT_TRUE(platform::CreateBackupFolder(env_, Dir() + "Backup01", Dir(), backupFolder));
  platform::BackupCopies copies(env_, Dir(), Dir() + "Backup01\\");
  EXPECT_TRUE(copies.Add(cyrillic));
  EXPECT_TRUE(copies.Add(emoji));
  EXPECT_TRUE(copies.MakeDurable());
  EXPECT_EQ(GetAt(Dir() + "Backup01\\" + cyrillic), "first");
  EXPECT_EQ(GetAt(Dir() + "Backup01\\" + emoji), "second");
  EXPECT_TRUE(Convert(env_, Dir() + cyrillic, "first converted"));
  EXPECT_TRUE(Convert(env_, Dir() + emoji, "second converted"));
  EXPECT_EQ(GetAt(Dir() + cyrillic), "first converted");
  EXPECT_EQ(GetAt(Dir() + emoji), "second converted");
  EXPECT_EQ(Sorted(List(env_, Dir(), "*")), Sorted({"Backup01", cyrillic, emoji}));
}

// A folder whose path passes MAX_PATH, for every step of a run.
TEST_F(WindowsSystem, FolderPathLongerThanMaxPath) {
  std::string dir = Dir();
  for (const char c : {'a', 'b', 'c'}) {
    dir += std::string(100, c);
    ASSERT_TRUE(::CreateDirectoryW(Reachable(dir).c_str(), nullptr)) << ::GetLastError();
    dir += '\\';
  }
  ASSERT_GT(dir.size(), 300u);
  std::optional<platform::PinnedFolder> hold(std::in_place);
  EXPECT_EQ(platform::HoldFolder(env_, dir, *hold), platform::sys::HoldResult::kHeld);
  PutAt(dir + "a.sav", "old");
  EXPECT_EQ(List(env_, dir, "*.sav"), (std::vector<std::string>{"a.sav"}));
  EXPECT_TRUE(List(env_, dir, "*.cmsave").empty());
  EXPECT_TRUE(platform::PathExists(env_, dir + "a.sav"));
  EXPECT_FALSE(platform::PathExists(env_, dir + "Backup01"));
  // Pinned, the folder cannot be removed: it is let go with the hold, before the tree is.
  std::optional<platform::PinnedFolder> backupFolder(std::in_place);
  ASSERT_TRUE(platform::CreateBackupFolder(env_, dir + "Backup01", dir, *backupFolder));
  platform::BackupCopies copies(env_, dir, dir + "Backup01\\");
  EXPECT_TRUE(copies.Add("a.sav"));
  EXPECT_TRUE(copies.MakeDurable());
  EXPECT_EQ(GetAt(dir + "Backup01\\a.sav"), "old");
  EXPECT_TRUE(Convert(env_, dir + "a.sav", "new"));
  EXPECT_EQ(GetAt(dir + "a.sav"), "new");
  PutAt(dir + platform::TemporaryName(1), "left by a killed run");
  platform::RemoveLeftoverTemporaryFiles(env_, dir);
  EXPECT_EQ(Sorted(List(env_, dir, "*")),
            (std::vector<std::string>{"Backup01", "a.sav", "savemigrate.lock"}));
  hold.reset();
  backupFolder.reset();
  EXPECT_EQ(Sorted(List(env_, dir, "*")), (std::vector<std::string>{"Backup01", "a.sav"}));
  RemoveTree(Reachable(Dir() + std::string(100, 'a')));
}

// The hold is a hidden lock file that nobody else can open, gone once the hold ends.
TEST_F(WindowsSystem, LockFileIsExclusiveAndGoesWithTheHold) {
  std::optional<platform::PinnedFolder> hold(std::in_place);
  ASSERT_EQ(platform::HoldFolder(env_, Dir(), *hold), platform::sys::HoldResult::kHeld);
  const std::string lock = Dir() + "savemigrate.lock";
  EXPECT_NE(AttributesOf(lock) & FILE_ATTRIBUTE_HIDDEN, 0u);
  const HANDLE other = ::CreateFileW(Wide(lock).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  for (const char* pattern :
       {"*.ini", "*.sav", "*.cmsave", "~savemigrate-*.tmp", "*.savemigrate-tmp"}) {
    EXPECT_TRUE(List(env_, Dir(), pattern).empty()) << pattern;
  }
  hold.reset();
  EXPECT_EQ(AttributesOf(lock), INVALID_FILE_ATTRIBUTES);
  // A file of that name there already (left by a power cut, or the player's own) is no
  // hold of another run: it is held the same way, and stays as it was.
  Put("savemigrate.lock", "the player's");
  hold.emplace();
  ASSERT_EQ(platform::HoldFolder(env_, Dir(), *hold), platform::sys::HoldResult::kHeld);
  platform::PinnedFolder second;
  EXPECT_EQ(platform::HoldFolder(env_, Dir(), second), platform::sys::HoldResult::kBusy);
  hold.reset();
  EXPECT_EQ(Get("savemigrate.lock"), "the player's");
}

// A standard handle that is no handle (its value may be the next one a file gets) is set to
// none, so that the console's lines can never reach a file of the run.
TEST(WindowsConsole, StandardHandleThatIsNoHandleIsDropped) {
  const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(0x7FFC)));
  platform::KeepStandardStreams();
  const HANDLE now = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, saved);
  EXPECT_EQ(now, INVALID_HANDLE_VALUE);
  platform::KeepStandardStreams();
  EXPECT_EQ(::GetStdHandle(STD_ERROR_HANDLE), saved) << "a real handle stays";
}

// Files and pipes get names in the ANSI code page, as the system's best fit makes them.
TEST_F(WindowsSystem, FileNamesForOutputAreBestFitAnsi) {
  const std::string names[] = {"plain.sav", "caf\xc3\xa9.sav", "\xc4\x81.sav",
                               "\xd0\xa1\xd0\xbe.sav", "\xf0\x9f\x8e\xae.sav"};
  for (const std::string& name : names) {
    const std::wstring wide = Wide(name);
    std::string expected(64, '\0');
    expected.resize(static_cast<std::size_t>(
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                              expected.data(), 64, nullptr, nullptr)));
    EXPECT_EQ(platform::FileNameForOutput(name), expected) << name;
  }
  EXPECT_EQ(platform::FileNameForOutput("plain.sav"), "plain.sav");
  if (::GetACP() == 1252) {
    EXPECT_EQ(platform::FileNameForOutput("caf\xc3\xa9.sav"), "caf\xe9.sav");
    EXPECT_EQ(platform::FileNameForOutput("\xc4\x81.sav"), "a.sav") << "a-macron fits to a";
  }
}

std::wstring DaclOf(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(Reachable(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"(none)";
  }
  LPWSTR text = nullptr;
  std::wstring result = L"(unreadable)";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

FILETIME CreationTimeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ::GetFileAttributesExW(Reachable(path).c_str(), GetFileExInfoStandard, &data);
  return data.ftCreationTime;
}

bool operator==(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The replacement has the access rights and creation time of the save it replaces.
TEST_F(WindowsSystem, AccessRightsAndCreationTimeAreKept) {
  Put("a.sav", "old");
  const std::string path = Dir() + "a.sav";
  PSECURITY_DESCRIPTOR wanted = nullptr;
  // Protected: read for everyone, everything for the owner.
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FR;;;WD)(A;;FA;;;OW)", SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
  const DWORD set =
      ::SetNamedSecurityInfoW(Wide(path).data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
  ::LocalFree(wanted);
  ASSERT_EQ(set, DWORD{ERROR_SUCCESS});
  const std::wstring daclBefore = DaclOf(path);
  // Wine shows access rights made up from the Linux file's mode, whatever was set.
  const bool daclSet = daclBefore.rfind(L"D:P", 0) == 0;

  const HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME longAgo = {};  // 2001-01-01, UTC
  longAgo.dwHighDateTime = 0x01C07385;
  longAgo.dwLowDateTime = 0xC89D8000;
  const bool timeSet =
      ::SetFileTime(file, &longAgo, nullptr, nullptr) && CreationTimeOf(path) == longAgo;
  ::CloseHandle(file);

  ASSERT_TRUE(Convert(env_, path, "new"));
  EXPECT_EQ(Get("a.sav"), "new");
  EXPECT_EQ(DaclOf(path), daclBefore);
  if (!daclSet)
    std::printf("this system does not keep access rights as set: %ls\n", daclBefore.c_str());
  if (timeSet) {
    EXPECT_TRUE(CreationTimeOf(path) == longAgo);
  } else {
    std::printf("this system does not keep a file's creation time: not compared\n");
  }
}

// A save that is not there yet is simply made.
TEST_F(WindowsSystem, ReplaceMakesAFileThatIsNotThere) {
  const std::uint8_t data[] = {'n', 'e', 'w'};
  EXPECT_TRUE(platform::ReplaceFileContent(env_, Dir() + "a.sav", data, sizeof data, nullptr));
  EXPECT_EQ(Get("a.sav"), "new");
}

// A folder's entries are flushed through the folder's own handle. Where the system refuses
// that handle (here another program holds the folder and shares no writing), the file is in
// place all the same, and the failure says it is the folder's flush that failed.
TEST_F(WindowsSystem, FolderFlushIsMadeAndItsRefusalTold) {
  const std::uint8_t data[] = {'n', 'e', 'w'};
  EXPECT_TRUE(platform::ReplaceFileContent(env_, Dir() + "a.sav", data, sizeof data, nullptr));
  const HANDLE held = ::CreateFileW(Reachable(Dir()).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const platform::Status refused =
      platform::ReplaceFileContent(env_, Dir() + "b.sav", data, sizeof data, nullptr);
  ::CloseHandle(held);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.Is(platform::FailureKind::kNamesNotDurable));
  EXPECT_EQ(refused.failure().operation, platform::Operation::kSyncFolder);
  EXPECT_EQ(Get("b.sav"), "new");
}

// Under a test runner standard output is a pipe: it gets the messages' own bytes.
TEST_F(WindowsSystem, RedirectedOutputGetsBytes) {
  EXPECT_EQ(platform::DetectConsoleKind(), platform::ConsoleKind::kShiftJisBytes);
  const platform::QuickEditOff quickEditOff;  // nothing to do without a console: no failure
}

// Names go from UTF-16 to UTF-8 and back unchanged, an unpaired surrogate included.
TEST(WindowsPaths, NamesComeBackWhole) {
  using platform::windows::Narrow;
  using platform::windows::Widen;
  const std::wstring names[] = {L"plain.sav",
                                L"caf\u00e9.sav",
                                L"\u30bb\u30fc\u30d6.sav",
                                L"\U0001F3AE.sav",
                                L"\u8d70\uffef.sav",  // leads 0xE8 and 0xEF
                                std::wstring(L"a") + wchar_t(0xD800) + L"b.sav",
                                std::wstring(1, wchar_t(0xDC00)) + L".sav"};
  for (const std::wstring& name : names) EXPECT_EQ(Widen(Narrow(name)), name);
  EXPECT_EQ(Narrow(L"caf\u00e9"), "caf\xc3\xa9");
  EXPECT_EQ(Narrow(L"\U0001F3AE"), "\xf0\x9f\x8e\xae");
  EXPECT_EQ(Widen("\xff.sav"), L"\xFFFD.sav") << "no UTF-8";
  EXPECT_EQ(Widen("\xc0\xaf"), L"\xFFFD\xFFFD") << "an overlong slash is no slash";
}

// A path that would pass MAX_PATH gets the long-path prefix, made full first; a short one
// stays as it is.
TEST(WindowsPaths, LongPathsGetThePrefix) {
  using platform::windows::SystemPath;
  EXPECT_EQ(SystemPath("C:\\saves\\a.sav"), L"C:\\saves\\a.sav");
  const std::string name(120, 'n');
  const std::wstring wideName(120, L'n');
  EXPECT_EQ(SystemPath("C:\\" + name + "\\" + name + "\\a.sav"),
            L"\\\\?\\C:\\" + wideName + L"\\" + wideName + L"\\a.sav");
  EXPECT_EQ(SystemPath("C:\\" + name + "\\x\\..\\.\\" + name + "/a.sav"),
            L"\\\\?\\C:\\" + wideName + L"\\" + wideName + L"\\a.sav");
  EXPECT_EQ(SystemPath("\\\\server\\share\\" + name + "\\" + name + "\\a.sav"),
            L"\\\\?\\UNC\\server\\share\\" + wideName + L"\\" + wideName + L"\\a.sav");
  const std::string prefixed = "\\\\?\\C:\\" + name + "\\" + name + "\\.\\a.sav";
  EXPECT_EQ(SystemPath(prefixed), platform::windows::Widen(prefixed)) << "taken as it is";
}

}  // namespace

// QuickEdit is off while the saves are converted, and the console's own mode comes back.
TEST(WindowsConsole, QuickEditIsOffWhileConvertingAndTheModeComesBack) {
  const bool allocated = ::AllocConsole() != 0;
  const HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
    if (allocated) ::FreeConsole();
    GTEST_SKIP() << "no console to be had here";
  }
  const HANDLE previous = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, input);
  const DWORD withQuickEdit = ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_LINE_INPUT |
                              ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  ASSERT_TRUE(::SetConsoleMode(input, withQuickEdit));
  DWORD before = 0, during = 0, after = 0, afterThrow = 0;
  ::GetConsoleMode(input, &before);
  {
    const platform::QuickEditOff quickEditOff;
    ::GetConsoleMode(input, &during);
  }
  ::GetConsoleMode(input, &after);
  // A conversion that ends in an exception (no memory) leaves the console as it was too.
  try {
    const platform::QuickEditOff quickEditOff;
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  ::GetConsoleMode(input, &afterThrow);
  ::SetStdHandle(STD_INPUT_HANDLE, previous);
  ::CloseHandle(input);
  if (allocated) ::FreeConsole();
  EXPECT_NE(before & ENABLE_QUICK_EDIT_MODE, 0u);
  EXPECT_EQ(during & ENABLE_QUICK_EDIT_MODE, 0u);
  EXPECT_EQ(after, before);
  EXPECT_EQ(afterThrow, before);
}
