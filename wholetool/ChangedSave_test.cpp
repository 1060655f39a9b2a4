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

// How many times the log names the operation on `leaf` beside the saves.
std::size_t LogCount(const std::string& log, const std::string& name, const std::string& leaf) {
  const std::vector<LoggedOperation> operations = ReadOperationLog(log);
  return static_cast<std::size_t>(
      std::count_if(operations.begin(), operations.end(), [&](const LoggedOperation& operation) {
        return operation.name == name && operation.Leaf() == leaf && !operation.InBackup();
      }));
}

// How a game writes its save.
enum class GameWrite { kInPlace, kInPlaceTimePutBack, kRenamedOver };

void WriteAsAGame(const ToolFolder& folder, const std::string& name, const Bytes& saved,
                  GameWrite how) {
  switch (how) {
    case GameWrite::kInPlace:
    case GameWrite::kInPlaceTimePutBack: {
      struct stat before {};
      ASSERT_EQ(::stat((folder / name).c_str(), &before), 0);
      {
        std::fstream out(folder / name, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(saved.data()),
                  static_cast<std::streamsize>(saved.size()));
      }
      if (how == GameWrite::kInPlaceTimePutBack) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
      }
      break;
    }
    case GameWrite::kRenamedOver:
      folder.Put("game.tmp", saved);
      fs::rename(folder / "game.tmp", folder / name);
      break;
  }
}

// A game that saves after the tool's last look at the save and before its conversion takes
// the save's place: its save is the one that stays, written in place (even with its size and
// modification time as they were, which only its bytes tell) or by a file of its own renamed
// over the save, and the run ends with the error line.
TEST(ChangedSave, BetweenItsLastCheckAndItsRenameIsNotOverwritten) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows holds the save from its check on";
  const Bytes original = GeneratedSave(6, 1);
  Bytes sameSize = original;
  sameSize.back() ^= 0xFF;  // past the last slot: the same size, another file
  const struct {
    const char* name;
    GameWrite how;
    Bytes saved;
  } cases[] = {
      {"written in place", GameWrite::kInPlace, GeneratedSave(12, 5)},
      {"in place, its size and time put back", GameWrite::kInPlaceTimePutBack, sameSize},
      {"replaced by a file of the game's", GameWrite::kRenamedOver, GeneratedSave(12, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFolder folder;
    folder.Put("a.sav", original);
    folder.Put("b.sav", GeneratedSave(7));
    const std::size_t rename = OperationNumber(folder, "rename", "a.sav");
    const std::string log = (folder / "stalled.log").string();
    auto run = HeldUpRun(folder, std::to_string(rename), 2000, log);
    // The run has checked a.sav and is held up just before it puts the conversion there.
    ASSERT_TRUE(WaitFor([&] { return LogReaches(log, "rename", "a.sav"); }));
    WriteAsAGame(folder, "a.sav", c.saved, c.how);
    const RunResult result = run.get();
    EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                                 expected::ConversionFailed());
    EXPECT_EQ(result.exitCode, 1);
    Bytes now = folder.Get("a.sav");
    if (c.how == GameWrite::kInPlace) now.resize(std::min(now.size(), c.saved.size()));
    EXPECT_EQ(now, c.saved);
    EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
    EXPECT_NE(ReportEntry(ReportLines(folder, "Backup01"), "a.sav")
                  .find("left as another program wrote it"),
              std::string::npos);
    ExpectNoTemporaryFiles(folder);
  }
}

// A game that saves just before the conversion takes the save's place, and again just before
// the tool puts the game's save back (by a file of its own, or in place into what is then the
// tool's conversion, its size and time put back): the newest save is the save, the one
// before it is kept beside it under a name of its own, both are named, and nothing of the
// game's is removed.
TEST(ChangedSave, WrittenAgainBeforeItIsPutBackKeepsBoth) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows holds the save from its check on";
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "again in place, its time put back" : "again by a file of its own");
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(6));
    folder.Put("b.sav", GeneratedSave(7));
    const std::size_t rename = OperationNumber(folder, "rename", "a.sav");
    const std::string log = (folder / "stalled.log").string();
    // Held up before the swap, and before the swap back that follows it.
    auto run =
        HeldUpRun(folder, std::to_string(rename) + "," + std::to_string(rename + 1), 2000, log);
    const Bytes first = GeneratedSave(12, 5);
    ASSERT_TRUE(WaitFor([&] { return LogCount(log, "rename", "a.sav") == 1; }));
    WriteAsAGame(folder, "a.sav", first, GameWrite::kRenamedOver);
    ASSERT_TRUE(WaitFor([&] { return LogCount(log, "rename", "a.sav") == 2; }));
    Bytes second = GeneratedSave(13, 6);
    if (inPlace) {
      second = folder.Get("a.sav");  // the tool's conversion, in the save's place for now
      second[second.size() / 2] ^= 0xFF;
      WriteAsAGame(folder, "a.sav", second, GameWrite::kInPlaceTimePutBack);
    } else {
      WriteAsAGame(folder, "a.sav", second, GameWrite::kRenamedOver);
    }
    const RunResult result = run.get();
    EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                                 expected::Kept("a.sav.savemigrate-kept") +
                                 expected::ConversionFailed());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(folder.Get("a.sav"), second);
    EXPECT_EQ(folder.Get("a.sav.savemigrate-kept"), first);
    EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
    const std::vector<std::string> report = ReportLines(folder, "Backup01");
    EXPECT_NE(ReportEntry(report, "a.sav").find("kept as a.sav.savemigrate-kept"),
              std::string::npos);
    ExpectNoTemporaryFiles(folder);
  }
}

// A game's write just before the swap, whose swap back then fails: the conversion stays in
// the save's place, the game's file is kept beside it, and the report says both, the kept
// file's name escaped once, as the report shows every name.
TEST(ChangedSave, SwapBackThatFailsKeepsTheGamesFileAndSaysSo) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows holds the save from its check on";
  const struct {
    std::string name, shown;
  } cases[] = {{"a.sav", "a.sav"}, {"t\tb.sav", "t\\x09b.sav"}};
  for (const auto& c : cases) {
    const std::string& name = c.name;
    const std::string& shown = c.shown;
    ToolFolder folder;
    folder.Put(name, GeneratedSave(6));
    const std::size_t rename = OperationNumber(folder, "rename", name);
    const std::string log = (folder / "stalled.log").string();
    auto run = std::async(std::launch::async, [&] {
      return folder.Run({.env = {{"SAVEMIGRATE_STALL_AT", std::to_string(rename)},
                                 {"SAVEMIGRATE_STALL_MS", "2000"},
                                 {"SAVEMIGRATE_FAIL_AT", std::to_string(rename + 1)},
                                 {"SAVEMIGRATE_OPERATION_LOG", log}},
                         .tool = FaultInjectingTool()});
    });
    ASSERT_TRUE(WaitFor([&] { return LogReaches(log, "rename", name); }));
    const Bytes game = GeneratedSave(12, 5);
    WriteAsAGame(folder, name, game, GameWrite::kRenamedOver);
    const RunResult result = run.get();
    EXPECT_EQ(result.output, expected::Converting(name) +
                                 expected::Kept(name + ".savemigrate-kept") +
                                 expected::ConversionFailed());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(folder.Get(name), GeneratedConversion(6));
    EXPECT_EQ(folder.Get(name + ".savemigrate-kept"), game);
    const std::vector<std::string> report = ReportLines(folder, "Backup01");
    const std::string entry = ReportEntry(report, shown);
    EXPECT_NE(entry.find("Outcome: converted; the file as another program wrote it is kept as " +
                         shown + ".savemigrate-kept beside it"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("-> 35"), std::string::npos) << entry;
    EXPECT_NE(std::find_if(report.begin(), report.end(),
                           [&](const std::string& line) {
                             return line.starts_with("- " + shown + ".savemigrate-kept: ");
                           }),
              report.end());
    ExpectNoTemporaryFiles(folder);
  }
}

// A game's save that lies under a temporary name of the tool's, as when the tool was killed
// just after the swap that took it out of its place, is kept by the next run under a name of
// its own, beside its save, and named; the conversion of the others goes on. What a killed
// run left that holds nothing new (its own conversion in part, or zeros alone) is removed.
TEST(ChangedSave, GamesSaveLeftUnderATemporaryNameIsKept) {
  struct Case {
    const char* name;
    std::string save;     // the save the leftover was made for
    std::string already;  // a kept file that is there already, if any
    std::string keptAs;
  };
  const std::string longName = std::string(245, 'l') + ".sav";
  const Case cases[] = {
      {"a save", "a.sav", "", "a.sav.savemigrate-kept"},
      {"a kept file there already", "a.sav", "a.sav.savemigrate-kept", "a.sav.savemigrate-kept-2"},
      {"a name too long for the suffix", longName, "", std::string(238, 'l') + ".savemigrate-kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFolder folder;
    const Bytes game = GeneratedSave(12, 5);
    folder.Put(c.save, GeneratedConversion(6));  // the conversion, in place
    folder.Put("b.sav", GeneratedSave(7));
    folder.Put(platform::TemporaryName(4, c.save), game);
    const Bytes part = GeneratedConversion(7);
    folder.Put(platform::TemporaryName(5, "b.sav"), Bytes(part.begin(), part.begin() + 20));
    // Zeros alone, as a disk shows a staged file whose data it lost: nothing to keep.
    folder.Put(platform::TemporaryName(6, "b.sav"), Bytes(3 * 4096, '\0'));
    if (!c.already.empty()) folder.Put(c.already, "the player's");
    const RunResult result = folder.Run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.starts_with(expected::Kept(c.keptAs))) << result.output;
    EXPECT_EQ(folder.Get(c.keptAs), game);
    if (!c.already.empty()) {
      EXPECT_EQ(folder.Get(c.already), Text("the player's"));
    }
    EXPECT_EQ(folder.Get(c.save), GeneratedConversion(6));
    EXPECT_EQ(folder.Get("b.sav"), GeneratedConversion(7));
    EXPECT_FALSE(folder.Exists("b.sav.savemigrate-kept"));
    ExpectNoTemporaryFiles(folder);
    const std::vector<std::string> report = ReportLines(folder, "Backup01");
    EXPECT_NE(std::find_if(report.begin(), report.end(),
                           [&](const std::string& line) {
                             return line.find(c.keptAs) != std::string::npos &&
                                    line.find("nothing was removed") != std::string::npos;
                           }),
              report.end());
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
  auto run = HeldUpRun(folder, std::to_string(read), 2000, log);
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
  // How the file at the name changes: rewritten with `after`, removed, or made a folder.
  enum class Change { kRewritten, kRemoved, kFolder };
  struct Case {
    const char* name;
    Bytes before, after;
    Change change = Change::kRewritten;
  };
  const Case cases[] = {
      {"settings no save", Text("[settings]\n"), Text("[settings]\nvolume=3\n")},
      {"save emptied", GeneratedSave(3), Bytes()},
      {"header zeroed", GeneratedSave(3), Bytes(GeneratedSave(3).size(), '\0')},
      {"save removed", GeneratedSave(3), {}, Change::kRemoved},
      {"save made a folder", GeneratedSave(3), {}, Change::kFolder},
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
    if (c.change == Change::kRewritten) {
      folder.Put("a.ini", c.after);
    } else {
      fs::remove(folder / "a.ini");
      if (c.change == Change::kFolder) fs::create_directory(folder / "a.ini");
    }
    const RunResult result = run.get();
    EXPECT_EQ(result.output, expected::Converting("a.ini") + expected::ConversionFailed());
    EXPECT_EQ(result.exitCode, 1);
    if (c.change == Change::kRewritten) {
      EXPECT_EQ(folder.Get("a.ini"), c.after);
    }
    EXPECT_EQ(fs::is_directory(folder / "a.ini"), c.change == Change::kFolder);
    EXPECT_EQ(folder.Get("Backup01/a.ini"), c.before);
    EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(7));
  }
}

}  // namespace
