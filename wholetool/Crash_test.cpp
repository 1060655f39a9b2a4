// Runs killed with SIGKILL at many moments, over saves large and small. Whatever the
// moment, every save is afterwards either its original or its complete conversion, every
// converted save has its complete copy in the backup, and a new run finishes the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ReportFile.h"
#include "wholetool/ToolRun.h"

namespace {

using testsupport::ComposeSave;
using testsupport::ExpectedConversion;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;
using testsupport::GenerateSave;
using testsupport::SaveModel;
using testsupport::Shape;

struct SaveFile {
  std::string name;
  Bytes original;
  Bytes converted;
};

// Three saves of a few MiB among small ones, so that kills land inside long copies,
// reads and writes as well as between files.
const std::vector<SaveFile>& Saves() {
  static const std::vector<SaveFile> saves = [] {
    std::vector<SaveFile> list;
    const auto add = [&](const std::string& name, const SaveModel& model) {
      list.push_back({name, ComposeSave(model), ExpectedConversion(model)});
    };
    add("big1.sav", GenerateSave(12, 1, Shape::kIntegerHeavy, 4000));     // 2 MiB
    add("big2.sav", GenerateSave(30, 2, Shape::kRecordHeavy, 5000));      // 2.3 MiB
    add("big3.cmsave", GenerateSave(20, 3, Shape::kIntegerHeavy, 3000));  // 2.2 MiB
    for (const std::uint32_t version : {0u, 27u, 35u}) {
      add("small" + std::to_string(version) + ".sav", GenerateSave(version, version));
    }
    add("system.ini", GenerateSave(9, 9));
    return list;
  }();
  return saves;
}

void LayOut(const ToolFolder& folder) {
  for (const SaveFile& save : Saves()) folder.Put(save.name, save.original);
}

bool IsTemporary(const std::string& name) { return IsTemporaryOrAside(name); }

// What a killed run may leave: each save whole, old or new, never converted before it
// was backed up; the backup holds only complete copies under the saves' names. A
// temporary file may remain; the next run removes it.
void ExpectNothingLost(const ToolFolder& folder) {
  // A report is whole or not there: it ends with the run's exit code.
  if (folder.Exists(std::string("Backup01/") + kReportName)) {
    const std::vector<std::string> report = ReportLines(folder, "Backup01");
    ASSERT_FALSE(report.empty());
    EXPECT_TRUE(report.back().starts_with("Exit code: ")) << "a report cut short";
  }
  if (folder.Exists("Backup01")) {
    for (const std::string& name : folder.Names("Backup01")) {
      if (IsTemporary(name)) continue;
      const auto save = std::find_if(Saves().begin(), Saves().end(),
                                     [&](const SaveFile& s) { return s.name == name; });
      ASSERT_NE(save, Saves().end()) << name << " in the backup";
      EXPECT_EQ(folder.Get("Backup01/" + name), save->original) << name << ": cut-short copy";
    }
  }
  for (const SaveFile& save : Saves()) {
    const std::optional<Bytes> found = SaveOrSetAside(folder, save.name);
    ASSERT_TRUE(found) << save.name << " is gone";
    const Bytes& content = *found;
    const bool original = content == save.original;
    EXPECT_TRUE(original || content == save.converted)
        << save.name << " is neither its original nor its conversion (" << content.size()
        << " bytes)";
    if (!original) {
      const std::string backup = "Backup01/" + save.name;
      ASSERT_TRUE(folder.Exists(backup)) << save.name << " was converted without a backup";
      EXPECT_EQ(folder.Get(backup), save.original) << save.name << ": incomplete backup";
    }
  }
}

// The lines of a run that converts every save: "*.ini" first, then "*.sav", then
// "*.cmsave", each by name.
std::string CompleteRunLines() {
  std::string lines;
  for (const char* extension : {".ini", ".sav", ".cmsave"}) {
    std::vector<std::string> names;
    for (const SaveFile& save : Saves()) {
      if (save.name.ends_with(extension)) names.push_back(save.name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) lines += expected::Converting(name);
  }
  return lines + expected::Completed();
}

// A run after the kill converts what is left and leaves no temporary file.
void ExpectNextRunFinishes(const ToolFolder& folder) {
  const RunResult run = folder.Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, CompleteRunLines());
  for (const SaveFile& save : Saves()) {
    EXPECT_EQ(folder.Get(save.name), save.converted) << save.name << " after the next run";
  }
  for (const std::string& name : folder.Names()) {
    EXPECT_FALSE(IsTemporary(name)) << name << " left after the next run";
    if (std::filesystem::is_directory(folder / name)) {
      for (const std::string& inner : folder.Names(name)) EXPECT_FALSE(IsTemporary(inner));
    }
  }
}

// The environment of a run of the tool with failure points: one batch of open files, or
// handles for batches of three only, so that a run flushes and renames in several batches.
std::map<std::string, std::string> BatchEnvironment(bool batches) {
  if (!batches) return {};
  return {{"SAVEMIGRATE_HANDLES_LEFT", "11"}};
}

// The number of platform operations of a whole run over the saves.
std::size_t OperationsOfARun(bool batches) {
  ToolFolder folder;
  LayOut(folder);
  const std::string log = (folder / "operations.log").string();
  std::map<std::string, std::string> env = BatchEnvironment(batches);
  env["SAVEMIGRATE_OPERATION_LOG"] = log;
  const RunResult run = folder.Run({.env = env, .tool = FaultInjectingTool()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, CompleteRunLines());
  return ReadOperationLog(log).size();
}

// Killed by itself as it comes to each platform operation in turn: before each listing,
// check, copy, read, and each step of each write-back. The operations are dealt out to
// shards that run side by side; half of them run in batches.
class CrashAtOperation : public ::testing::TestWithParam<int> {};
constexpr int kShards = 4;

TEST_P(CrashAtOperation, NothingIsLostAndTheNextRunFinishes) {
  const bool batches = GetParam() >= kShards;
  const int shard = GetParam() % kShards;
  const std::size_t operations = OperationsOfARun(batches);
  ASSERT_GT(operations, Saves().size() * 2);
  int kills = 0;
  for (std::size_t killAt = 1 + shard; killAt <= operations; killAt += kShards) {
    SCOPED_TRACE("killed at operation " + std::to_string(killAt));
    ToolFolder folder;
    LayOut(folder);
    std::map<std::string, std::string> env = BatchEnvironment(batches);
    env["SAVEMIGRATE_KILL_AT"] = std::to_string(killAt);
    const RunResult run = folder.Run({.env = env, .tool = FaultInjectingTool()});
    EXPECT_EQ(run.exitCode, 128 + 9) << "not killed; its output: " << run.output;
    EXPECT_EQ(run.output.find(expected::ConversionFailed()), std::string::npos);
    ExpectNothingLost(folder);
    ExpectNextRunFinishes(folder);
    ++kills;
  }
  std::cout << "killed at " << kills << " of the " << operations << " operations\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, CrashAtOperation, ::testing::Range(0, 2 * kShards));

// Killed from outside after a delay that grows from 0 in small steps over the length of
// a whole run, so that kills also land in the middle of copies, reads and writes.
TEST(CrashAtDelay, NothingIsLost) {
  using Clock = std::chrono::steady_clock;
  Clock::duration runTime = Clock::duration::max();
  for (int attempt = 0; attempt < 3; ++attempt) {  // the shortest: the first may start cold
    ToolFolder folder;
    LayOut(folder);
    const Clock::time_point start = Clock::now();
    const RunResult run = folder.Run();
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output, CompleteRunLines());
    runTime = std::min(runTime, Clock::now() - start);
  }
  constexpr int kMoments = 30;
  int killed = 0;
  for (int step = 0; step < kMoments; ++step) {
    const auto delay =
        std::chrono::duration_cast<std::chrono::microseconds>(runTime * step / kMoments);
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    ToolFolder folder;
    LayOut(folder);
    const RunResult run = folder.Run({.killAfter = delay});
    if (run.exitCode == 128 + 9) ++killed;
    ExpectNothingLost(folder);
  }
  std::cout << "killed " << killed << " of " << kMoments << " runs, at delays up to "
            << std::chrono::duration_cast<std::chrono::milliseconds>(runTime).count() << " ms\n";
}

// What a run killed while it had a save set aside (on Windows) leaves, met by the next run on
// any system: a save whose conversion was already in place and whose set-aside file holds
// its backup's bytes loses nothing by its removal; a set-aside file that holds other bytes
// is kept under a name the player sees, and the console and the report name it.
TEST(SetAside, NextRunRemovesOnlyWhatABackupHolds) {
  ToolFolder folder;
  folder.MakeFolder("Backup01");
  folder.Put("Backup01/a.sav", GeneratedSave(3));
  folder.Put("Backup01/b.sav", GeneratedSave(4));
  folder.Put("a.sav", GeneratedConversion(3));
  folder.Put(platform::AsideName("a.sav"), GeneratedSave(3));
  folder.Put("b.sav", GeneratedConversion(4));
  const Bytes game = GeneratedSave(12, 5);
  folder.Put(platform::AsideName("b.sav"), game);
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Kept("b.sav.savemigrate-kept") + expected::Converting("a.sav") +
                            expected::Converting("b.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("b.sav.savemigrate-kept"), game);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(3));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Backup01", "Backup02", "a.sav", "b.sav",
                                                      "b.sav.savemigrate-kept"}));
  const std::vector<std::string> report = ReportLines(folder, "Backup02");
  EXPECT_NE(std::find_if(report.begin(), report.end(),
                         [](const std::string& line) {
                           return line.find("b.sav.savemigrate-kept") != std::string::npos;
                         }),
            report.end());
}

}  // namespace
