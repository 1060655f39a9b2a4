// A game that writes a save while the tool backs it up or converts it: the game's save is
// the one that stays, no torn copy is kept, and the run ends with the error line; what the
// tool takes out of a save's place is removed only if it is the file the backup holds.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ReportFile.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// How many temporary files of the tool are in the folder (or a subfolder) now.
std::size_t TemporaryFiles(const ToolFolder& folder, const std::string& subfolder = "") {
  if (!subfolder.empty() && !folder.Exists(subfolder)) return 0;
  const std::vector<std::string> names = folder.Names(subfolder);
  return static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), platform::IsTemporaryName));
}

// --- A game that writes a save while the tool converts it

TEST(ChangedSave, IsNotOverwritten) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(6));
  folder.Put("b.sav", GeneratedSave(7));
  const std::size_t check = OperationNumber(folder, "check", "a.sav");
  auto run = StalledRun(folder, check, 3000);
  // Once the conversion's temporary file is there, the game saves anew.
  ASSERT_TRUE(WaitFor([&] { return TemporaryFiles(folder) > 0; }));
  const Bytes saved = GeneratedSave(12, 5);
  folder.Put("a.sav", saved);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                               expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), saved);
  EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
  ExpectNoTemporaryFiles(folder);
}

// A game that saves after the tool's last look at the save and before its conversion takes
// the save's place: its save is the one that stays, by an in-place write or by a file of its
// own renamed over the save, and the run ends with the error line.
TEST(ChangedSave, BetweenItsLastCheckAndItsRenameIsNotOverwritten) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has no swap: the conversion is renamed over";
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "written in place" : "replaced by a file of the game's");
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(6));
    folder.Put("b.sav", GeneratedSave(7));
    const std::size_t rename = OperationNumber(folder, "rename", "a.sav");
    const std::string log = (folder / "stalled.log").string();
    auto run = std::async(std::launch::async, [&] {
      return folder.Run({.env = {{"SAVEMIGRATE_STALL_AT", std::to_string(rename)},
                                 {"SAVEMIGRATE_STALL_MS", "2000"},
                                 {"SAVEMIGRATE_OPERATION_LOG", log}},
                         .tool = FaultInjectingTool()});
    });
    // The run has checked a.sav and is held up just before it puts the conversion there.
    ASSERT_TRUE(WaitFor([&] { return LogReaches(log, "rename", "a.sav"); }));
    const Bytes saved = GeneratedSave(12, 5);
    if (inPlace) {
      std::fstream out(folder / "a.sav", std::ios::binary | std::ios::in | std::ios::out);
      out.write(reinterpret_cast<const char*>(saved.data()),
                static_cast<std::streamsize>(saved.size()));
    } else {
      folder.Put("game.tmp", saved);
      fs::rename(folder / "game.tmp", folder / "a.sav");
    }
    const RunResult result = run.get();
    EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                                 expected::ConversionFailed());
    EXPECT_EQ(result.exitCode, 1);
    Bytes now = folder.Get("a.sav");
    if (inPlace) now.resize(std::min(now.size(), saved.size()));
    EXPECT_EQ(now, saved);
    EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
    EXPECT_NE(ReportEntry(ReportLines(folder, "Backup01"), "a.sav")
                  .find("left as another program wrote it"),
              std::string::npos);
    ExpectNoTemporaryFiles(folder);
  }
}

// --- A game that writes a save between its backup copy and its conversion

// Rewritten in place once its copy is made: the backup holds the older content, so the
// newer one is not converted (an undo would lose it). The run says it failed.
TEST(ChangedSave, AfterItsBackupIsNotConverted) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(6));
  folder.Put("b.sav", GeneratedSave(7));
  folder.Put("c.sav", GeneratedSave(8));
  const std::size_t read = OperationNumber(folder, "read", "b.sav");
  auto run = StalledRun(folder, read, 3000);
  ASSERT_TRUE(WaitFor([&] { return folder.Exists("Backup01/c.sav"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the backup's last step
  const Bytes saved = GeneratedSave(12, 5);
  folder.Put("b.sav", saved);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                               expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(6));
  EXPECT_EQ(folder.Get("b.sav"), saved);
  EXPECT_EQ(folder.Get("c.sav"), GeneratedSave(8));
  EXPECT_EQ(folder.Get("Backup01/b.sav"), GeneratedSave(7));
  ExpectNoTemporaryFiles(folder);
  const std::vector<std::string> report = ReportLines(folder, "Backup01");
  EXPECT_NE(ReportEntry(report, "b.sav").find("left as another program wrote it"),
            std::string::npos);
  EXPECT_NE(ReportEntry(report, "a.sav").find("Outcome: converted"), std::string::npos);
  EXPECT_NE(ReportEntry(report, "c.sav").find("not converted: the run ended"), std::string::npos);
}

// Swapped for a link after its backup: another file now, as a rewritten save is. The link
// and the file it leads to stay, and the run ends with the error line.
TEST(ChangedSave, SwappedForALinkAfterItsBackupIsNotConverted) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine shows a link as what it points to";
  ToolFolder folder, elsewhere;
  folder.Put("a.sav", GeneratedSave(6));
  folder.Put("b.sav", GeneratedSave(7));
  elsewhere.Put("outside.sav", GeneratedSave(9));
  const std::size_t read = OperationNumber(folder, "read", "a.sav");
  const std::string log = (folder / "stalled.log").string();
  auto run = std::async(std::launch::async, [&] {
    return folder.Run({.env = {{"SAVEMIGRATE_STALL_AT", std::to_string(read)},
                               {"SAVEMIGRATE_STALL_MS", "2000"},
                               {"SAVEMIGRATE_OPERATION_LOG", log}},
                       .tool = FaultInjectingTool()});
  });
  ASSERT_TRUE(WaitFor([&] { return LogReaches(log, "read", "a.sav"); }));
  fs::remove(folder / "b.sav");
  fs::create_symlink(elsewhere / "outside.sav", folder / "b.sav");
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                               expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(6));
  EXPECT_TRUE(fs::is_symlink(folder / "b.sav"));
  EXPECT_EQ(elsewhere.Get("outside.sav"), GeneratedSave(9));
  EXPECT_NE(ReportEntry(ReportLines(folder, "Backup01"), "b.sav")
                .find("left as another program wrote it"),
            std::string::npos);
}

// Rewritten while its copy is being made: no torn copy is kept, and nothing is converted.
TEST(ChangedSave, DuringItsCopyLeavesNoCopy) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(6));
  folder.Put("b.sav", GeneratedSave(7));
  const std::size_t write = OperationNumber(folder, "write", "b.sav", true);
  auto run = StalledRun(folder, write, 1500);
  // a.sav's copy waits for its flush under a temporary name too: b.sav's is the second.
  ASSERT_TRUE(WaitFor([&] { return TemporaryFiles(folder, "Backup01") == 2; }));
  const Bytes saved = GeneratedSave(12, 5);
  folder.Put("b.sav", saved);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::BackupCopyFailed("b.sav"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(6));
  EXPECT_EQ(folder.Get("b.sav"), saved);
  EXPECT_EQ(folder.Names("Backup01"), (std::vector<std::string>{"a.sav"}));
}

// Changed in place with its size and modification time put back, as `cp -p` or
// `rsync --inplace -t` do: the change time still tells.
TEST(ChangedSave, WithItsTimePutBackIsNotOverwritten) {
  ToolFolder folder;
  const Bytes original = GeneratedSave(6, 1);
  Bytes changed = original;
  changed.back() ^= 0xFF;  // past the last slot: the same size, another file
  folder.Put("a.sav", original);
  const std::size_t check = OperationNumber(folder, "check", "a.sav");
  auto run = StalledRun(folder, check, 3000);
  ASSERT_TRUE(WaitFor([&] { return TemporaryFiles(folder) > 0; }));
  struct stat before {};
  ASSERT_EQ(::stat((folder / "a.sav").c_str(), &before), 0);
  folder.Put("a.sav", changed);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a.sav").c_str(), times, 0), 0);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), changed);
  ExpectNoTemporaryFiles(folder);
}

// A file named like a save that the tool leaves as it is anyway (a log the game keeps
// writing, an output redirected into the folder) may change during the run.
// Whatever its load comes to, a file that changed after its backup copy was made is no
// longer the one the backup holds: the run ends as at any change, rather than say the file
// was left as it is while the backup holds another.
TEST(ChangedSave, FileChangedAfterItsBackupEndsTheRunWhateverItsLoad) {
  struct Case {
    const char* name;
    Bytes before, after;
  };
  const Case cases[] = {
      {"settings no save", Text("[settings]\n"), Text("[settings]\nvolume=3\n")},
      {"save emptied", GeneratedSave(3), Bytes()},
      {"header zeroed", GeneratedSave(3), Bytes(GeneratedSave(3).size(), '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFolder folder;
    folder.Put("a.ini", c.before);
    folder.Put("b.sav", GeneratedSave(7));
    const std::size_t read = OperationNumber(folder, "read", "a.ini");
    auto run = StalledRun(folder, read, 1500);
    ASSERT_TRUE(WaitFor([&] { return folder.Exists("Backup01/b.sav"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    folder.Put("a.ini", c.after);
    const RunResult result = run.get();
    EXPECT_EQ(result.output, expected::Converting("a.ini") + expected::ConversionFailed());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(folder.Get("a.ini"), c.after);
    EXPECT_EQ(folder.Get("Backup01/a.ini"), c.before);
    EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
  }
}

}  // namespace
