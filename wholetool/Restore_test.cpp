// Restoring a backup: a new backup of the saves as they are comes first, then the backup's
// files are put back with the write-back of a conversion. Under failures and kills every
// save is afterwards either as it was before the restore or its backup's copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "platform/TemporaryName.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ReportFile.h"
#include "wholetool/ToolRun.h"

namespace {

const std::string kRestored = "Backup01";   // the backup put back
const std::string kNewBackup = "Backup02";  // the backup of the saves before the restore
const std::string kLog = "operations.log";
// A killed run's, beside the saves: a.ini as it was taken out of its place, cut short.
const std::string kLeftover = platform::TemporaryName(9, "a.ini");

Bytes Content(const std::string& text, std::size_t repeat = 1) {
  Bytes bytes;
  for (std::size_t i = 0; i < repeat; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// A file of the folder before the restore, and its copy in the backup; either may be absent.
struct SaveFile {
  std::string name;
  std::optional<Bytes> now, backedUp;
};

// In the order the restore takes the backup's files: "*.ini", "*.sav", "*.cmsave", by name.
const std::vector<SaveFile>& Saves() {
  static const std::vector<SaveFile> saves = {
      {"a.ini", Content("converted a"), Content("old a")},
      {"b.sav", Content("converted b", 100000), Content("old b", 50000)},
      {"c.sav", Content("a save the backup lacks"), std::nullopt},
      {"d.cmsave", std::nullopt, Content("a save deleted since")},
  };
  return saves;
}

// The files of the backup that are put back, in order.
std::vector<std::string> RestoredNames() {
  std::vector<std::string> names;
  for (const SaveFile& save : Saves()) {
    if (save.backedUp) names.push_back(save.name);
  }
  return names;
}

void LayOut(const ToolFolder& folder, bool withLeftover = true) {
  folder.MakeFolder(kRestored);
  for (const SaveFile& save : Saves()) {
    if (save.now) folder.Put(save.name, *save.now);
    if (save.backedUp) folder.Put(kRestored + "/" + save.name, *save.backedUp);
  }
  folder.Put(kRestored + "/notes.txt", "not a save");
  folder.Put("notes.txt", "not a save either");
  if (withLeftover) folder.Put(kLeftover, "conv");
}

const RunOptions kRestore = {.arguments = {"--restore", kRestored}};

std::string RestoringLines(const std::string& lastName = "") {
  std::string lines;
  for (const std::string& name : RestoredNames()) {
    lines += expected::Restoring(name);
    if (name == lastName) break;
  }
  return lines;
}

// The backup put back is never changed.
void ExpectBackupUnchanged(const ToolFolder& folder) {
  std::vector<std::string> names = {"notes.txt"};
  for (const SaveFile& save : Saves()) {
    if (!save.backedUp) continue;
    names.push_back(save.name);
    EXPECT_EQ(folder.Get(kRestored + "/" + save.name), *save.backedUp) << save.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folder.Names(kRestored), names);
}

// The new backup holds the saves as they were before the restore, `names` of them.
void ExpectNewBackup(const ToolFolder& folder, const std::string& backup,
                     const std::vector<std::string>& names) {
  EXPECT_EQ(folder.Names(backup), names);
  for (const SaveFile& save : Saves()) {
    if (std::find(names.begin(), names.end(), save.name) != names.end()) {
      EXPECT_EQ(folder.Get(backup + "/" + save.name), *save.now) << save.name;
    }
  }
}

std::vector<std::string> SavesBefore() {
  std::vector<std::string> names;
  for (const SaveFile& save : Saves()) {
    if (save.now) names.push_back(save.name);
  }
  return names;
}

TEST(Restore, PutsTheBackupBackAfterANewBackupOfWhatItReplaces) {
  ToolFolder folder;
  LayOut(folder);
  const RunResult run = folder.Run(kRestore);
  EXPECT_EQ(run.output, RestoringLines() + expected::Restored(kRestored));
  EXPECT_EQ(run.exitCode, 0);
  for (const SaveFile& save : Saves()) {
    EXPECT_EQ(folder.Get(save.name), save.backedUp ? *save.backedUp : *save.now) << save.name;
  }
  EXPECT_EQ(folder.Get("notes.txt"), Content("not a save either"));
  EXPECT_FALSE(folder.Exists(kLeftover));
  ExpectBackupUnchanged(folder);
  ExpectNewBackup(folder, kNewBackup, SavesBefore());
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{kRestored, kNewBackup, "a.ini", "b.sav",
                                                      "c.sav", "d.cmsave", "notes.txt"}));
  // The report of the restore is in the backup the restore made, not in the one restored.
  const std::vector<std::string> report = ReportLines(folder, kNewBackup);
  EXPECT_NE(std::find(report.begin(), report.end(), "Run: restore from " + kRestored),
            report.end());
  for (const std::string& name : RestoredNames()) {
    EXPECT_NE(ReportEntry(report, name).find("Outcome: restored from the backup"),
              std::string::npos)
        << name;
  }
  EXPECT_FALSE(folder.Exists(kRestored + "/" + kReportName));

  // The restore itself is undone from the backup it made, and that one is kept as well.
  const RunResult undo = folder.Run({.arguments = {"--restore", kNewBackup}});
  EXPECT_EQ(undo.exitCode, 0);
  EXPECT_EQ(undo.output, expected::Restoring("a.ini") + expected::Restoring("b.sav") +
                             expected::Restoring("c.sav") + expected::Restored(kNewBackup));
  for (const SaveFile& save : Saves()) {
    EXPECT_EQ(folder.Get(save.name), save.now ? *save.now : *save.backedUp) << save.name;
  }
  EXPECT_EQ(folder.Names("Backup03"),
            (std::vector<std::string>{"a.ini", "b.sav", "c.sav", "d.cmsave"}));
}

// --- Every operation made to fail in turn

RunResult RunWithFaults(const ToolFolder& folder, std::map<std::string, std::string> env) {
  env["SAVEMIGRATE_OPERATION_LOG"] = (folder / kLog).string();
  return folder.Run({.env = env, .tool = FaultInjectingTool(), .arguments = kRestore.arguments});
}

struct Outcome {
  std::string output;
  int exitCode = 0;
  bool leftoverStays = false;
  bool newBackupMade = true;
  std::vector<std::string> newBackupHolds = SavesBefore();
  std::set<std::string> restored;  // the saves that hold their backup's copy afterwards
};

std::vector<std::string> NamesBefore(const std::vector<std::string>& names,
                                     const std::string& name) {
  return {names.begin(), std::find(names.begin(), names.end(), name)};
}

Outcome CleanOutcome() {
  Outcome outcome;
  outcome.output = RestoringLines() + expected::Restored(kRestored);
  for (const std::string& name : RestoredNames()) outcome.restored.insert(name);
  return outcome;
}

// What a restore must leave when operation `index` of the clean run `clean` fails.
Outcome ExpectedOutcome(const std::vector<LoggedOperation>& clean, std::size_t index) {
  const LoggedOperation& failed = clean[index];
  const std::string& op = failed.name;
  const std::string leaf = failed.Leaf(), folder = failed.FolderName();
  const auto firstExists =
      std::find_if(clean.begin(), clean.end(), [](const auto& o) { return o.name == "exists"; });
  Outcome outcome = CleanOutcome();
  if (index >= ReportStart(clean))
    return outcome;  // a report that cannot be written changes nothing
  const auto nothingDone = [&](std::string line) {
    outcome = {.output = line,
               .exitCode = 1,
               .leftoverStays = true,
               .newBackupMade = false,
               .newBackupHolds = {}};
    return outcome;
  };
  // Before the temporary files of a killed run are removed, the backup is found and listed.
  if (op == "hold") return nothingDone(expected::FolderBusy());
  if (clean.begin() + static_cast<long>(index) == firstExists) {
    return nothingDone(expected::BackupNotFound(kRestored));
  }
  if (op == "list" && folder == kRestored)
    return nothingDone(expected::BackupUnreadable(kRestored));
  if (op == "remove") {  // no error: the leftover stays
    outcome.leftoverStays = true;
    return outcome;
  }
  const auto backupFailed = [&](std::string line, bool made, std::vector<std::string> holds) {
    outcome = {.output = line, .exitCode = 1, .newBackupMade = made, .newBackupHolds = holds};
    return outcome;
  };
  // The saves are listed before the leftover beside them is removed; the backup folders
  // after it, and a failed listing of those only leaves their leftovers.
  if (op == "list" && leaf == "Backup??") return outcome;
  if (op == "list") {
    backupFailed(expected::ToolFolderUnreadable(), false, {});
    outcome.leftoverStays = true;
    return outcome;
  }
  // A failed check of the taken number counts it free; making the folder there then fails.
  // The folder is made, then given its owner and its entry flushed: a failure of either
  // leaves it empty.
  const bool folderMade = index > 0 && clean[index - 1].name == "create-folder";
  if (op == "create-folder" || (op == "exists" && leaf == kRestored) ||
      (op == "sync-folder" && folderMade)) {
    return backupFailed(expected::BackupFolderFailed(), folderMade, {});
  }
  const bool inNewBackup = folder == kNewBackup;
  // A copy is under its save's name only once it is on disk.
  if (op == "copy" ||
      (inNewBackup && (op == "create-temp" || op == "write" || op == "flush" || op == "rename"))) {
    return backupFailed(expected::BackupCopyFailed(leaf), true, NamesBefore(SavesBefore(), leaf));
  }
  if (op == "sync-folder" && leaf == kNewBackup) {
    return backupFailed(expected::BackupFolderFailed(), true, SavesBefore());
  }
  // A failed existence check of a save replaces it without the same-file check.
  if (op == "exists") return outcome;
  // A failed flush of the folder after the renames cannot undo them, but it is told.
  if (op == "sync-folder") {
    outcome.output = RestoringLines() + expected::RestoredNamesNotDurable();
    outcome.exitCode = 1;
    return outcome;
  }
  outcome.exitCode = 1;
  outcome.restored.clear();
  if (op == "read" || op == "create-temp" || op == "write") {  // nothing is put back
    outcome.output = RestoringLines(leaf) + expected::RestoreFailed();
    return outcome;
  }
  // A flush, check or rename: the files before it are put back, that one and later not.
  for (const std::string& name : NamesBefore(RestoredNames(), leaf)) outcome.restored.insert(name);
  outcome.output = RestoringLines() + expected::RestoreFailed();
  return outcome;
}

void ExpectFolder(const ToolFolder& folder, const Outcome& outcome) {
  std::vector<std::string> names = {
      kRestored, kLog, "notes.txt",
      std::filesystem::path(FaultInjectingTool()).filename().string()};
  for (const SaveFile& save : Saves()) {
    const bool restored = outcome.restored.count(save.name) == 1;
    const std::optional<Bytes>& expected = restored ? save.backedUp : save.now;
    if (!expected) {
      EXPECT_FALSE(folder.Exists(save.name)) << save.name;
      continue;
    }
    names.push_back(save.name);
    EXPECT_EQ(folder.Get(save.name), *expected) << save.name;
  }
  if (outcome.leftoverStays) names.push_back(kLeftover);
  if (outcome.newBackupMade) {
    names.push_back(kNewBackup);
    ExpectNewBackup(folder, kNewBackup, outcome.newBackupHolds);
  }
  ExpectBackupUnchanged(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folder.Names(), names) << "a file left behind, or one missing";
}

// An operation as the same in every folder: its name, and its file or pattern with the
// backup folder that holds it.
std::string Step(const LoggedOperation& operation) { return operation.Step(); }

TEST(Restore, EveryFailingOperationEndsTheRunAsItShould) {
  std::vector<LoggedOperation> clean;
  {
    ToolFolder folder;
    LayOut(folder);
    const RunResult run = RunWithFaults(folder, {});
    ASSERT_EQ(run.output, CleanOutcome().output);
    ASSERT_EQ(run.exitCode, 0);
    clean = ReadOperationLog((folder / kLog).string());
    ExpectFolder(folder, CleanOutcome());
  }
  std::set<std::string> kinds;
  for (const LoggedOperation& operation : clean) kinds.insert(operation.name);
  EXPECT_EQ(kinds, (std::set<std::string>{"hold", "remove", "list", "exists", "create-folder",
                                          "copy", "read", "create-temp", "write", "flush", "check",
                                          "rename", "sync-folder"}));
  for (std::size_t index = 0; index < clean.size(); ++index) {
    SCOPED_TRACE("failure at operation " + std::to_string(index + 1) + ": " + Step(clean[index]));
    ToolFolder folder;
    LayOut(folder);
    const RunResult run =
        RunWithFaults(folder, {{"SAVEMIGRATE_FAIL_AT", std::to_string(index + 1)}});
    const std::vector<LoggedOperation> log = ReadOperationLog((folder / kLog).string());
    ASSERT_GT(log.size(), index);
    for (std::size_t i = 0; i <= index; ++i) {  // the same run as the clean one, up to there
      ASSERT_EQ(Step(log[i]), Step(clean[i]));
    }
    const Outcome outcome = ExpectedOutcome(clean, index);
    EXPECT_EQ(run.output, outcome.output);
    EXPECT_EQ(run.exitCode, outcome.exitCode);
    ExpectFolder(folder, outcome);
  }
}

// --- Killed at each operation in turn

// After a kill: each save as it was or as its backup's copy, never put back before it was
// backed up; the backup put back unchanged; the new backup holds only complete copies.
void ExpectNothingLost(const ToolFolder& folder) {
  ExpectBackupUnchanged(folder);
  const bool newBackup = folder.Exists(kNewBackup);
  if (newBackup) {
    for (const std::string& name : folder.Names(kNewBackup)) {
      if (platform::IsTemporaryName(name)) continue;
      const auto save = std::find_if(Saves().begin(), Saves().end(),
                                     [&](const SaveFile& s) { return s.name == name; });
      ASSERT_TRUE(save != Saves().end() && save->now) << name << " in the new backup";
      EXPECT_EQ(folder.Get(kNewBackup + "/" + name), *save->now) << name << ": cut-short copy";
    }
  }
  for (const SaveFile& save : Saves()) {
    const std::optional<Bytes> found = SaveOrSetAside(folder, save.name);
    if (!found) {
      EXPECT_FALSE(save.now) << save.name << " is gone";
      continue;
    }
    const Bytes& content = *found;
    const bool asBefore = save.now && content == *save.now;
    EXPECT_TRUE(asBefore || (save.backedUp && content == *save.backedUp))
        << save.name << " is neither as it was nor its backup's copy (" << content.size()
        << " bytes)";
    if (!asBefore && save.now) {
      ASSERT_TRUE(newBackup && folder.Exists(kNewBackup + "/" + save.name))
          << save.name << " was put back before it was backed up";
    }
  }
}

// A restore after the kill puts everything back and leaves no temporary file.
void ExpectNextRestoreFinishes(const ToolFolder& folder) {
  const RunResult run = folder.Run(kRestore);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, RestoringLines() + expected::Restored(kRestored));
  for (const SaveFile& save : Saves()) {
    EXPECT_EQ(folder.Get(save.name), save.backedUp ? *save.backedUp : *save.now) << save.name;
  }
  for (const std::string& name : folder.Names()) {
    EXPECT_FALSE(IsTemporaryOrAside(name)) << name << " left after the next run";
    if (std::filesystem::is_directory(folder / name)) {
      for (const std::string& inner : folder.Names(name)) {
        EXPECT_FALSE(platform::IsTemporaryName(inner)) << name << "/" << inner;
      }
    }
  }
}

TEST(Restore, KilledAtEachOperationLosesNothing) {
  std::size_t operations = 0;
  {
    ToolFolder folder;
    LayOut(folder, false);
    ASSERT_EQ(RunWithFaults(folder, {}).exitCode, 0);
    operations = ReadOperationLog((folder / kLog).string()).size();
  }
  for (std::size_t killAt = 1; killAt <= operations; ++killAt) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    ToolFolder folder;
    LayOut(folder, false);
    const RunResult run = folder.Run({.env = {{"SAVEMIGRATE_KILL_AT", std::to_string(killAt)}},
                                      .tool = FaultInjectingTool(),
                                      .arguments = kRestore.arguments});
    EXPECT_EQ(run.exitCode, 128 + 9) << "not killed; its output: " << run.output;
    ExpectNothingLost(folder);
    ExpectNextRestoreFinishes(folder);
  }
}

// --- What a review of the restore found

// The index (from 1) of the first operation of that name on that file in a clean restore.
std::size_t RestoreOperation(const std::string& operation, const std::string& leaf) {
  ToolFolder folder;
  LayOut(folder);
  RunWithFaults(folder, {});
  const std::vector<LoggedOperation> log = ReadOperationLog((folder / kLog).string());
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].name == operation && log[i].Leaf() == leaf && !log[i].InBackup()) return i + 1;
  }
  ADD_FAILURE() << "no " << operation << " of " << leaf;
  return 0;
}

// A save the folder lacked that a game makes while the restore runs is the game's: the
// backup's copy does not take its place.
TEST(Restore, SaveMadeMeanwhileIsNotOverwritten) {
  ToolFolder folder;
  LayOut(folder);
  const std::size_t check = RestoreOperation("check", "d.cmsave");
  ASSERT_GT(check, 0u);
  auto run = std::async(std::launch::async, [&] {
    return RunWithFaults(folder, {{"SAVEMIGRATE_STALL_AT", std::to_string(check)},
                                  {"SAVEMIGRATE_STALL_MS", "2000"}});
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!folder.Exists(kNewBackup + "/" + "c.sav") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  folder.Put("d.cmsave", "the game's new save");
  const RunResult result = run.get();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.output.ends_with(expected::RestoreFailed()));
  EXPECT_EQ(folder.Get("d.cmsave"), Content("the game's new save"));
  EXPECT_NE(ReportEntry(ReportLines(folder, kNewBackup), "d.cmsave")
                .find("left as another program wrote it"),
            std::string::npos);
}

// A game that saves after the restore's last look at a save and before the backup's copy
// takes its place keeps its save, even written in place with its size and modification time
// as they were; the run ends with the error line.
TEST(Restore, SaveWrittenBetweenItsLastCheckAndItsRenameIsNotOverwritten) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows holds the save from its check on";
  for (const bool timePutBack : {false, true}) {
    SCOPED_TRACE(timePutBack ? "in place, its size and time put back" : "a new save");
    ToolFolder folder;
    LayOut(folder);
    const std::size_t rename = RestoreOperation("rename", "b.sav");
    ASSERT_GT(rename, 0u);
    const std::string log = (folder / kLog).string();
    auto run = std::async(std::launch::async, [&] {
      return RunWithFaults(folder, {{"SAVEMIGRATE_STALL_AT", std::to_string(rename)},
                                    {"SAVEMIGRATE_STALL_MS", "2000"}});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!LogReaches(log, "rename", "b.sav") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Bytes saved = Content("the game's new save");
    if (timePutBack) {
      saved = folder.Get("b.sav");
      saved[saved.size() / 2] ^= 0xFF;
      struct stat before {};
      ASSERT_EQ(::stat((folder / "b.sav").c_str(), &before), 0);
      {
        std::fstream out(folder / "b.sav", std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(saved.data()),
                  static_cast<std::streamsize>(saved.size()));
      }
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "b.sav").c_str(), times, 0), 0);
    } else {
      folder.Put("b.sav", saved);
    }
    const RunResult result = run.get();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.output.ends_with(expected::Restored(kRestored)));
    EXPECT_EQ(folder.Get("b.sav"), saved);
    // The copy before it is put back; the one after it is not.
    EXPECT_EQ(folder.Get("a.ini"), Content("old a"));
    EXPECT_FALSE(folder.Exists("d.cmsave"));
    EXPECT_NE(ReportEntry(ReportLines(folder, kNewBackup), "b.sav")
                  .find("left as another program wrote it"),
              std::string::npos);
  }
}

// A save that is a link is left as it is by a restore too, and the rest is put back.
TEST(Restore, SaveThatIsALinkIsLeftAsItIs) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine shows a link as what it points to";
  ToolFolder folder, elsewhere;
  LayOut(folder, false);
  elsewhere.Put("outside.sav", "another folder's");
  std::filesystem::remove(folder / "b.sav");
  std::filesystem::create_symlink(elsewhere / "outside.sav", folder / "b.sav");
  const RunResult run = folder.Run(kRestore);
  EXPECT_EQ(run.output, expected::Restoring("a.ini") + expected::Restoring("b.sav") +
                            expected::LinkLeft() + expected::Restoring("d.cmsave") +
                            expected::RestoredButLinks());
  // Not every file of the backup is back: no "restored" line, and exit code 1.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "b.sav"));
  EXPECT_EQ(elsewhere.Get("outside.sav"), Content("another folder's"));
  EXPECT_EQ(folder.Get("a.ini"), Content("old a"));
  EXPECT_EQ(folder.Get("d.cmsave"), Content("a save deleted since"));
}

// A save that a program swaps for a link after the new backup copied it is no longer the
// file backed up: nothing is put back, and the link stays.
TEST(Restore, SaveSwappedForALinkAfterItsBackupEndsTheRestore) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine shows a link as what it points to";
  ToolFolder folder, elsewhere;
  LayOut(folder, false);
  elsewhere.Put("outside.sav", "another folder's");
  // Held up once every copy of the new backup is made, before it is flushed.
  const std::size_t synced = RestoreOperation("sync-folder", kNewBackup);
  ASSERT_GT(synced, 0u);
  const std::string log = (folder / kLog).string();
  auto run = std::async(std::launch::async, [&] {
    return RunWithFaults(folder, {{"SAVEMIGRATE_STALL_AT", std::to_string(synced)},
                                  {"SAVEMIGRATE_STALL_MS", "2000"}});
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!LogReaches(log, "sync-folder", kNewBackup) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::filesystem::remove(folder / "b.sav");
  std::filesystem::create_symlink(elsewhere / "outside.sav", folder / "b.sav");
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Restoring("a.ini") + expected::Restoring("b.sav") +
                               expected::RestoreFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "b.sav"));
  EXPECT_EQ(elsewhere.Get("outside.sav"), Content("another folder's"));
  EXPECT_EQ(folder.Get("a.ini"), Content("converted a"));
  EXPECT_NE(ReportEntry(ReportLines(folder, kNewBackup), "b.sav").find("made it a link"),
            std::string::npos);
}

// A save the folder lacks comes back with its copy's permission bits, and a name that is
// no UTF-8 shows in the report with its stray bytes escaped, so that the report stays UTF-8.
// A restore that stopped at b.sav, for `why`: the error line, exit code 1, every save as it
// was, and the reason in the report.
void ExpectNothingPutBackForB(const ToolFolder& folder, const RunResult& run,
                              const std::string& why) {
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, expected::Restoring("a.ini") + expected::Restoring("b.sav") +
                            expected::RestoreFailed());
  for (const SaveFile& save : Saves()) {
    if (save.now) {
      EXPECT_EQ(folder.Get(save.name), *save.now) << save.name;
    }
  }
  EXPECT_NE(ReportEntry(ReportLines(folder, kNewBackup), "b.sav").find(why), std::string::npos);
}

// A copy larger than all the memory the tool may have is put back all the same: it is
// copied a chunk at a time, never held whole.
TEST(Restore, CopyLargerThanTheMemoryIsPutBack) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the memory of a process under wine is wine's";
#ifdef SAVEMIGRATE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limit gives";
#endif
  ToolFolder folder;
  LayOut(folder, false);
  constexpr std::uintmax_t kSize = std::uintmax_t{768} << 20;
  std::filesystem::resize_file(folder / (kRestored + "/b.sav"), kSize);
  const RunResult run =
      folder.Run({.arguments = kRestore.arguments, .memoryLimit = std::uint64_t{512} << 20});
  EXPECT_EQ(run.output, RestoringLines() + expected::Restored(kRestored));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(std::filesystem::file_size(folder / "b.sav"), kSize);
  EXPECT_EQ(folder.Get("a.ini"), Content("old a"));
  EXPECT_EQ(folder.Get("d.cmsave"), Content("a save deleted since"));
}

// A copy is put back only over a save of its own owner: a copy of another user's (of a file
// only they may read) would give its content to the save's owner. Nothing is put back.
TEST(Restore, CopyOfAnotherUserIsNotPutBack) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux owners";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand files to others";
  ToolFolder folder;
  LayOut(folder, false);
  const std::string copy = (folder / (kRestored + "/b.sav")).string();
  ASSERT_EQ(::chown(copy.c_str(), 4400, 4400), 0);
  ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
  ExpectNothingPutBackForB(folder, folder.Run(kRestore), "belongs to another user than the file");
  for (const std::string& name : folder.Names()) EXPECT_FALSE(platform::IsTemporaryName(name));
}

// A save the folder lacks is made from its copy only as its copy's owner's: a player's
// restore of another user's copy would make the file the player's. Nothing is put back.
TEST(Restore, MissingSaveIsNotMadeFromAnotherUsersCopy) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux owners";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand files to others";
  constexpr unsigned kPlayer = 4321;
  ToolFolder folder;
  LayOut(folder, false);
  for (std::filesystem::path dir = folder.Path(); dir != dir.parent_path();
       dir = dir.parent_path()) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      GTEST_SKIP() << dir << " is closed to other users";
    }
  }
  ASSERT_EQ(::chown(folder.Path().c_str(), kPlayer, kPlayer), 0);
  for (const std::string& name : {std::string("a.ini"), std::string("b.sav"), std::string("c.sav"),
                                  std::string("notes.txt")}) {
    ASSERT_EQ(::chown((folder / name).c_str(), kPlayer, kPlayer), 0) << name;
  }
  for (const std::string& name : {std::string("a.ini"), std::string("b.sav")}) {
    ASSERT_EQ(::chown((folder / (kRestored + "/" + name)).c_str(), kPlayer, kPlayer), 0) << name;
  }
  const std::string copy = (folder / (kRestored + "/d.cmsave")).string();
  ASSERT_EQ(::chown(copy.c_str(), 4400, 4400), 0);
  ASSERT_EQ(::chmod(copy.c_str(), 0644), 0);
  RunOptions options = kRestore;
  options.user = kPlayer;
  const RunResult run = folder.Run(options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, RestoringLines() + expected::RestoreFailed());
  EXPECT_FALSE(folder.Exists("d.cmsave"));
  EXPECT_EQ(folder.Get("a.ini"), Content("converted a"));
  EXPECT_NE(ReportEntry(ReportLines(folder, kNewBackup), "d.cmsave").find("another user"),
            std::string::npos);
  for (const std::string& name : folder.Names()) EXPECT_FALSE(platform::IsTemporaryName(name));
}

// A copy put back over a save is no more open there than it was in the backup: its bits are
// the save's and the copy's both, and the group's only where the two share the group.
TEST(Restore, PutBackFileIsNoMoreOpenThanItsCopy) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux permission bits";
  ToolFolder folder;
  LayOut(folder, false);
  ASSERT_EQ(::chmod((folder / "a.ini").c_str(), 0664), 0);
  ASSERT_EQ(::chmod((folder / "b.sav").c_str(), 0644), 0);
  const std::string copyA = (folder / (kRestored + "/a.ini")).string();
  const std::string copyB = (folder / (kRestored + "/b.sav")).string();
  ASSERT_EQ(::chmod(copyA.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(copyB.c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(copyA.c_str(), ::geteuid(), 4401), 0);  // another group
  }
  ASSERT_EQ(folder.Run(kRestore).exitCode, 0);
  const auto mode = [&](const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::stat((folder / name).c_str(), &info), 0) << name;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode("a.ini"), root ? 0604u : 0644u);
  EXPECT_EQ(mode("b.sav"), 0600u);
  EXPECT_EQ(folder.Get("b.sav"), *Saves()[1].backedUp);
}

// A file that a restore makes may be read by whoever could read its copy: a copy of a save
// that only its owner could read gives nobody else one to read.
TEST(Restore, MadeFileTakesItsCopysAccessAndTheReportStaysUtf8) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux permission bits and names";
  ToolFolder folder;
  LayOut(folder, false);
  const std::string copy = (folder / (kRestored + "/d.cmsave")).string();
  ASSERT_EQ(::chmod(copy.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  constexpr uid_t kOwner = 4400;
  constexpr gid_t kGroup = 4401;
  if (root) {
    ASSERT_EQ(::chown(copy.c_str(), kOwner, kGroup), 0);
  }
  const std::string shiftJis = "sj\x83\x5C.sav";
  folder.Put(kRestored + "/" + shiftJis, "a save named in Shift-JIS");
  ASSERT_EQ(folder.Run(kRestore).exitCode, 0);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "d.cmsave").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(std::make_pair(info.st_uid, info.st_gid), std::make_pair(kOwner, kGroup));
  }
  const std::vector<std::string> report = ReportLines(folder, kNewBackup);
  EXPECT_NE(ReportEntry(report, "sj\\x83\\x5C.sav").find("restored from the backup"),
            std::string::npos);
}

// A copy of the backup that is a link, there before the restore or put there as the copy
// is opened, is nothing a run made: the restore refuses it, and puts nothing back.
TEST(Restore, LinkInTheBackupIsRefused) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine shows a link as what it points to";
  ToolFolder elsewhere;
  elsewhere.Put("secret.sav", "not the player's");
  const std::size_t read = [] {
    ToolFolder folder;
    LayOut(folder, false);
    RunWithFaults(folder, {});
    const std::vector<LoggedOperation> log = ReadOperationLog((folder / kLog).string());
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].name == "read" && log[i].Leaf() == "d.cmsave" &&
          log[i].FolderName() == kRestored) {
        return i + 1;
      }
    }
    return std::size_t{0};
  }();
  ASSERT_GT(read, 0u);
  for (const bool meanwhile : {false, true}) {
    SCOPED_TRACE(meanwhile ? "put there as the copy is opened" : "there before");
    ToolFolder folder;
    LayOut(folder, false);
    const std::string copy = (folder / (kRestored + "/d.cmsave")).string();
    const auto swap = [&] {
      std::filesystem::remove(copy);
      std::filesystem::create_symlink(elsewhere / "secret.sav", copy);
    };
    if (!meanwhile) swap();
    auto run = std::async(std::launch::async, [&] {
      return RunWithFaults(
          folder, meanwhile ? std::map<std::string, std::string>{{"SAVEMIGRATE_STALL_AT",
                                                                  std::to_string(read)},
                                                                 {"SAVEMIGRATE_STALL_MS", "1500"}}
                            : std::map<std::string, std::string>{});
    });
    if (meanwhile) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      swap();
    }
    const RunResult result = run.get();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.ends_with(expected::RestoreFailed()));
    EXPECT_FALSE(folder.Exists("d.cmsave"));
    EXPECT_EQ(folder.Get("a.ini"), Content("converted a"));
  }
}

// A file that a restore makes never takes the set-user or set-group bit of its copy, and a
// name with a line end stays on one line of the report.
TEST(Restore, MadeFileTakesNoSetIdBitAndTheReportKeepsNamesOnOneLine) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux permission bits and names";
  ToolFolder folder;
  LayOut(folder, false);
  ASSERT_EQ(::chmod((folder / (kRestored + "/d.cmsave")).c_str(), 06755), 0);
  folder.Put(kRestored + "/x\n2. y.sav", "a name with a line end");
  ASSERT_EQ(folder.Run(kRestore).exitCode, 0);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "d.cmsave").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  const std::vector<std::string> report = ReportLines(folder, kNewBackup);
  EXPECT_NE(
      std::find_if(report.begin(), report.end(),
                   [](const std::string& line) { return line.ends_with(". x\\x0A2. y.sav"); }),
      report.end());
  EXPECT_EQ(std::count_if(report.begin(), report.end(),
                          [](const std::string& line) { return line.starts_with("2. "); }),
            1);
}

}  // namespace
