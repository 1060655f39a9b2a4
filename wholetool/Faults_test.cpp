// Every platform operation of a run made to fail in turn: the run ends as its failure
// calls for, and every save is afterwards either as it was or wholly converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ToolRun.h"

namespace {

using testsupport::ComposeSave;
using testsupport::ExpectedConversion;
using testsupport::GenerateSave;

struct SaveFile {
  std::string name;
  Bytes original;
  Bytes converted;      // what a correct conversion writes; the original for a refused file
  std::string refusal;  // the load's line for a file it refuses, else empty
};

SaveFile Good(const std::string& name, std::uint32_t version) {
  return {name, ComposeSave(GenerateSave(version, version)),
          ExpectedConversion(GenerateSave(version, version)), ""};
}

// Saves of several versions under every pattern and a file that is not a save, in the
// order the tool takes them: "*.ini", then "*.sav", then "*.cmsave", by name.
const std::vector<SaveFile>& Saves() {
  static const Bytes kNotASave = {4, 0, 35, 0, 0, 0, 9, 9};
  static const std::vector<SaveFile> saves = {
      Good("a.ini", 3),
      Good("b.sav", 20),
      {"c.sav", kNotASave, kNotASave, expected::NotASaveFile()},
      Good("d.sav", kSaveVersion),
      Good("e.cmsave", 28),
  };
  return saves;
}

// Backup01 is taken already, so that the run checks two backup names before it finds one.
const std::string kTakenBackup = "Backup01";
const std::string kLog = "operations.log";
// Temporary files of a killed run, beside the saves (a conversion of b.sav it was writing,
// cut short) and in the backup it was making.
const std::string kLeftover = platform::TemporaryName(9, "b.sav");
const std::string kBackupLeftover = kTakenBackup + "/" + platform::TemporaryName(4, "b.sav");

void LayOut(const ToolFolder& folder) {
  for (const SaveFile& save : Saves()) folder.Put(save.name, save.original);
  folder.MakeFolder(kTakenBackup);
  const Bytes& conversion = Saves()[1].converted;
  folder.Put(kLeftover, Bytes(conversion.begin(), conversion.begin() + 9));
  folder.Put(kBackupLeftover, "cut short");
}

RunResult RunWithFaults(const ToolFolder& folder, std::map<std::string, std::string> env) {
  env["SAVEMIGRATE_OPERATION_LOG"] = (folder / kLog).string();
  return folder.Run({.env = env, .tool = FaultInjectingTool()});
}

// What a run must leave when the given operation fails.
struct Outcome {
  std::string output;
  int exitCode = 0;
  std::set<std::string> converted;  // the saves written back
  std::string backupFolder;         // the folder made, or empty
  std::vector<std::string> backedUp;
  std::set<std::string> leftovers;  // temporary files of the killed run that stay
};

// The lines of a run that announces `saves` in order, one of whose reads may fail, up to
// and including the line of `lastName` (all of them when it is empty).
std::string Announced(const std::vector<SaveFile>& saves, const std::string& failedRead,
                      const std::string& lastName = "") {
  std::string lines;
  for (const SaveFile& save : saves) {
    lines += expected::Converting(save.name);
    if (save.name == lastName) break;
    lines += save.name == failedRead ? expected::LoadFailed() : save.refusal;
  }
  return lines;
}

// The saves listed before `name`.
std::vector<std::string> NamesBefore(const std::string& name) {
  std::vector<std::string> names;
  for (const SaveFile& save : Saves()) {
    if (save.name == name) break;
    names.push_back(save.name);
  }
  return names;
}

// Whether the save being converted when operation `index` of the clean run `log` came was
// not the last: a save is read, or a conversion staged, after it.
bool DuringTheConversions(const std::vector<LoggedOperation>& log, std::size_t index) {
  for (std::size_t i = index + 1; i < log.size(); ++i) {
    if (log[i].name == "read" || (log[i].name == "create-temp" && !log[i].InBackup())) return true;
  }
  return false;
}

// The save read last before operation `index`.
std::string LastRead(const std::vector<LoggedOperation>& log, std::size_t index) {
  std::string name;
  for (std::size_t i = 0; i < index; ++i) {
    if (log[i].name == "read") name = log[i].Leaf();
  }
  return name;
}

// `clean`: the operations of a run without failures; `cleanBackup`: the folder it makes.
Outcome ExpectedOutcome(const std::vector<LoggedOperation>& clean, std::size_t index,
                        const std::string& cleanBackup) {
  const LoggedOperation& failed = clean[index];
  const std::string& op = failed.name;
  const std::string leaf = failed.Leaf();
  const std::vector<SaveFile>& listed = Saves();
  Outcome outcome;
  if (index >= ReportStart(clean)) {  // a report that cannot be written changes nothing
    outcome.output = Announced(listed, "") + expected::Completed();
    for (const SaveFile& save : listed) {
      if (save.refusal.empty()) outcome.converted.insert(save.name);
    }
    outcome.backupFolder = cleanBackup;
    outcome.backedUp = NamesBefore("");
    return outcome;
  }
  // The leftovers go once the saves are listed: the one beside them first, then the one in
  // Backup01, once the backup folders are listed. A failed removal is no error.
  const bool savesListed = op != "hold" && !(op == "list" && leaf != "Backup??");
  if (!savesListed || (op == "remove" && !failed.InBackup())) outcome.leftovers.insert(kLeftover);
  if (!savesListed || (op == "list" && leaf == "Backup??") ||
      (op == "remove" && failed.InBackup())) {
    outcome.leftovers.insert(kBackupLeftover);
  }
  if (op == "hold") {  // as if another run held the folder: nothing is touched
    outcome.output = expected::FolderBusy();
    outcome.exitCode = 1;
    return outcome;
  }
  if (!savesListed) {  // never taken for the end of the list: nothing is backed up
    outcome.output = expected::ToolFolderUnreadable();
    outcome.exitCode = 1;
    return outcome;
  }
  // The folder is made, then given its owner and its entry flushed: a failure of either
  // leaves it empty.
  const bool folderMade = index > 0 && clean[index - 1].name == "create-folder";
  if (op == "create-folder" || (op == "exists" && leaf == kTakenBackup) ||
      (op == "sync-folder" && folderMade)) {
    // A failed existence check counts the name as free; making a folder there then fails.
    outcome.output = expected::BackupFolderFailed();
    outcome.exitCode = 1;
    if (folderMade) outcome.backupFolder = cleanBackup;
    return outcome;
  }
  outcome.backupFolder = op == "exists" ? leaf : cleanBackup;
  const bool copyStep =
      op == "copy" || (failed.InBackup() &&
                       (op == "create-temp" || op == "write" || op == "flush" || op == "rename"));
  if (copyStep) {  // that copy is absent, the ones before it complete: no conversion
    outcome.backedUp = NamesBefore(leaf);
    outcome.output = expected::BackupCopyFailed(leaf);
    outcome.exitCode = 1;
    return outcome;
  }
  for (const SaveFile& save : listed) outcome.backedUp.push_back(save.name);
  if (op == "sync-folder" && leaf == cleanBackup) {
    // The copies are there, but not sure to last: no conversion.
    outcome.output = expected::BackupFolderFailed();
    outcome.exitCode = 1;
    return outcome;
  }
  if (failed.IsWriteBack()) {
    // The saves before it are put in place, that one and the later ones keep their
    // content. Each conversion is written beside its save as it comes, and a batch is
    // flushed when the next save is staged; the last flushes and the renames follow the
    // last save, so a failure there comes after every save's line.
    for (const SaveFile& save : listed) {
      if (save.name == leaf) break;
      if (save.refusal.empty()) outcome.converted.insert(save.name);
    }
    const bool staging = op == "create-temp" || op == "write";
    const std::string lastLine = staging                              ? leaf
                                 : DuringTheConversions(clean, index) ? LastRead(clean, index)
                                                                      : "";
    outcome.output = Announced(listed, "", lastLine) + expected::ConversionFailed();
    outcome.exitCode = 1;
    return outcome;
  }
  // A failed read refuses that save; a failed flush of the folder after the renames cannot
  // undo them, but ends the run with its own line.
  const std::string failedRead = op == "read" ? leaf : "";
  for (const SaveFile& save : listed) {
    if (save.refusal.empty() && save.name != failedRead) outcome.converted.insert(save.name);
  }
  if (op == "sync-folder") {
    outcome.output = Announced(listed, "") + expected::ConvertedNamesNotDurable();
    outcome.exitCode = 1;
    return outcome;
  }
  outcome.output = Announced(listed, failedRead) + expected::Completed();
  return outcome;
}

// The files afterwards: each save as it was or as its conversion, as `outcome` says; the
// backup as it says; nothing else, and no temporary file anywhere.
void ExpectFolder(const ToolFolder& folder, const Outcome& outcome) {
  std::vector<std::string> names = {
      kTakenBackup, kLog, std::filesystem::path(FaultInjectingTool()).filename().string()};
  for (const SaveFile& save : Saves()) {
    names.push_back(save.name);
    const Bytes content = folder.Get(save.name);
    EXPECT_TRUE(content == save.original || content == save.converted) << save.name;
    EXPECT_EQ(content, outcome.converted.count(save.name) ? save.converted : save.original)
        << save.name;
  }
  if (outcome.leftovers.count(kLeftover)) names.push_back(kLeftover);
  EXPECT_EQ(folder.Exists(kBackupLeftover), outcome.leftovers.count(kBackupLeftover) == 1);
  if (!outcome.backupFolder.empty()) {
    names.push_back(outcome.backupFolder);
    EXPECT_EQ(folder.Names(outcome.backupFolder), outcome.backedUp);
    for (const std::string& name : outcome.backedUp) {
      const auto save = std::find_if(Saves().begin(), Saves().end(),
                                     [&](const SaveFile& s) { return s.name == name; });
      EXPECT_EQ(folder.Get(outcome.backupFolder + "/" + name), save->original) << name;
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folder.Names(), names) << "a file left behind, or one missing";
}

// The same with so few handles that the backup copies and the conversions each come in
// batches of two, flushed when the next file is written.
class Faults : public testing::TestWithParam<const char*> {};

TEST_P(Faults, EveryFailingOperationEndsTheRunAsItShould) {
  std::map<std::string, std::string> env;
  if (*GetParam() != '\0') env["SAVEMIGRATE_HANDLES_LEFT"] = GetParam();
  std::vector<LoggedOperation> clean;
  std::string cleanBackup;
  {
    ToolFolder folder;
    LayOut(folder);
    const RunResult run = RunWithFaults(folder, env);
    ASSERT_EQ(run.output, Announced(Saves(), "") + expected::Completed());
    ASSERT_EQ(run.exitCode, 0);
    clean = ReadOperationLog((folder / kLog).string());
    for (const LoggedOperation& operation : clean) {
      if (operation.name == "create-folder") cleanBackup = operation.Leaf();
    }
    ExpectFolder(folder, Outcome{.output = run.output,
                                 .converted = {"a.ini", "b.sav", "d.sav", "e.cmsave"},
                                 .backupFolder = cleanBackup,
                                 .backedUp = NamesBefore("")});
  }
  std::set<std::string> kinds;
  for (const LoggedOperation& operation : clean) kinds.insert(operation.name);
  EXPECT_EQ(kinds, (std::set<std::string>{"hold", "remove", "list", "exists", "create-folder",
                                          "copy", "read", "create-temp", "write", "flush", "check",
                                          "rename", "sync-folder"}))
      << "the clean run must pass every kind of operation";

  for (std::size_t failAt = 1; failAt <= clean.size(); ++failAt) {
    SCOPED_TRACE("failure at operation " + std::to_string(failAt) + ": " + clean[failAt - 1].name +
                 " " + clean[failAt - 1].Leaf());
    ToolFolder folder;
    LayOut(folder);
    env["SAVEMIGRATE_FAIL_AT"] = std::to_string(failAt);
    const RunResult run = RunWithFaults(folder, env);
    const std::vector<LoggedOperation> log = ReadOperationLog((folder / kLog).string());
    ASSERT_GE(log.size(), failAt);
    for (std::size_t i = 0; i < failAt; ++i) {  // the same run as the clean one, up to there
      ASSERT_EQ(log[i].Step(), clean[i].Step());
    }
    const Outcome outcome = ExpectedOutcome(clean, failAt - 1, cleanBackup);
    EXPECT_EQ(run.output, outcome.output);
    EXPECT_EQ(run.exitCode, outcome.exitCode);
    ExpectFolder(folder, outcome);
    if (clean[failAt - 1].name != "flush") continue;
    // A close that fails after a good flush is a failed flush: the same outcome.
    SCOPED_TRACE("the close after the flush failing");
    ToolFolder closing;
    LayOut(closing);
    std::map<std::string, std::string> closeEnv = env;
    closeEnv["SAVEMIGRATE_FAIL_AS"] = "close";
    const RunResult closed = RunWithFaults(closing, closeEnv);
    EXPECT_EQ(closed.output, outcome.output);
    EXPECT_EQ(closed.exitCode, outcome.exitCode);
    ExpectFolder(closing, outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, Faults, testing::Values("", "10"),
                         [](const testing::TestParamInfo<const char*>& batch) {
                           return *batch.param == '\0' ? std::string("OneBatch")
                                                       : std::string("BatchesOfTwo");
                         });

}  // namespace
