// The run report a run leaves in its backup folder: one entry per file saying what became of
// it and why, then the run's last line and exit code.
#include <gtest/gtest.h>

#include <functional>

#include "archive/SaveVersions.h"
#include "testsupport/SaveWriter.h"
#include "tool/Report.h"
#include "wholetool/Expected.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ReportFile.h"
#include "wholetool/ToolRun.h"

namespace {

using testsupport::ComposeSave;
using testsupport::GeneratedSave;
using testsupport::SaveModel;

// A version 30 save holding one global-variable object with ClassID 2, which the tool does not
// know. The save is composed from a model, so that object is what stops the run.
Bytes UnknownClassId() {
  SaveModel model;
  model.version = 30;
  model.globalVariables.objects.push_back({2, 0, 0, 0, 0});
  return ComposeSave(model);
}

// Half of a version 20 save. Enough of the start survives for the version to be read, so the entry
// can say "Version: 20, unchanged" beside the damage and its byte position.
Bytes CutShort() {
  Bytes save = GeneratedSave(20, 3);
  save.resize(save.size() / 2);
  return save;
}

// Raises only the version, held in byte 2, to one past the newest; the rest stays a save of the
// newest version. The cast keeps one byte, so this works only while kSaveVersion + 1 is at most
// 255.
Bytes Newer() {
  Bytes save = GeneratedSave(kSaveVersion);
  save[2] = static_cast<std::uint8_t>(kSaveVersion + 1);
  return save;
}

TEST(Report, SaysWhatBecameOfEachFileAndWhy) {
  const std::string newest = std::to_string(kSaveVersion);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string name;                   // the file whose entry is checked
    std::vector<std::string> contains;  // what its entry says
    int exitCode;
  } cases[] = {
      {"converted",
       {{"a.sav", GeneratedSave(12)}},
       "a.sav",
       {"Size: " + std::to_string(GeneratedSave(12).size()) + " bytes", "Version: 12 -> " + newest,
        "Outcome: converted"},
       0},
      {"empty", {{"e.sav", {}}}, "e.sav", {"Size: 0 bytes", "left as it is: it is empty"}, 0},
      {"not a save", {{"n.sav", {4, 0, 1, 0}}}, "n.sav", {"it is not a save file"}, 0},
      {"newer",
       {{"f.sav", Newer()}},
       "f.sav",
       {"its version " + std::to_string(kSaveVersion + 1) + " is newer than this tool reads"},
       0},
      {"damaged",
       {{"d.sav", CutShort()}},
       "d.sav",
       {"Version: 20, unchanged", "damaged: ", " at byte "},
       1},
      {"unknown ClassID",
       {{"u.sav", UnknownClassId()}},
       "u.sav",
       {"an object of unknown ClassID 2"},
       1},
      {"after a failure",
       {{"d.sav", CutShort()}, {"z.sav", GeneratedSave(5)}},
       "z.sav",
       {"not converted: the run ended before this file"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolFolder folder;
    for (const auto& [name, content] : c.files) folder.Put(name, content);
    const RunResult run = folder.Run();
    EXPECT_EQ(run.exitCode, c.exitCode);
    const std::vector<std::string> lines = ReportLines(folder, "Backup01");
    const std::string entry = ReportEntry(lines, c.name);
    for (const std::string& part : c.contains) {
      EXPECT_NE(entry.find(part), std::string::npos) << part << " not in\n" << entry;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Exit code: " + std::to_string(c.exitCode));
    const words::Text& last = c.exitCode == 0 ? words::kCompleted : words::kConversionFailed;
    EXPECT_EQ(lines[lines.size() - 2],
              "Last line: " + std::string(last.utf8) + " (" + std::string(last.english) + ")");
  }
}

// A save that cannot be read is left as it is, and the report tells the step that failed,
// the file and the reason.
TEST(Report, FailedReadGivesItsReason) {
  // Found by a first, clean run: the number of the first "read" in its operation log. Operations
  // count from 1, so 0 means none was found. The second run needs the same files, or that number
  // would point at another operation.
  const std::string log = "operations.log";
  std::size_t read = 0;
  {
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(3));
    folder.Run({.env = {{"SAVEMIGRATE_OPERATION_LOG", (folder / log).string()}},
                .tool = FaultInjectingTool()});
    const std::vector<LoggedOperation> clean = ReadOperationLog((folder / log).string());
    // The loop ends at the first match, since `read` is then no longer 0; a match at index 4 gives
    // operation 5.
    for (std::size_t i = 0; i < clean.size() && read == 0; ++i) {
      if (clean[i].name == "read") read = i + 1;
    }
  }
  ASSERT_GT(read, 0u);
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(3));
  const RunResult run = folder.Run(
      {.env = {{"SAVEMIGRATE_FAIL_AT", std::to_string(read)}}, .tool = FaultInjectingTool()});
  // One unreadable save does not fail the run: it is skipped, unlike a damaged one, which ends the
  // run with 1.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(3));
  const std::string entry = ReportEntry(ReportLines(folder, "Backup01"), "a.sav");
  // Checked in two pieces, because the path between "read of " and the file name depends on the
  // test's folder.
  EXPECT_NE(entry.find("left as it is: it could not be read: read of "), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("a.sav failed: injected failure"), std::string::npos) << entry;
}

// A backup folder whose flush fails holds no copy that is sure to last, and a flush of the
// file system that fails is that of every file written there: every file says so, with the
// step and its reason. (The flushes of a file system only where the system makes them.)
TEST(Report, FailedFlushOfAFolderOrItsFileSystemGivesItsReasonForEveryFile) {
  struct Case {
    std::string operation;
    bool ofTheBackup;  // the backup folder's, or that of the saves' folder
    std::string outcome;
  } cases[] = {
      {"sync-folder", true, "the backup could not be completed: sync-folder of "},
      {"sync-file-system", true, "the backup could not be completed: sync-file-system of "},
      {"sync-file-system", false, "not written: sync-file-system of "},
  };
  const std::string log = "operations.log";
  std::vector<LoggedOperation> clean;
  {
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(3));
    folder.Put("b.sav", GeneratedSave(4));
    folder.Run({.env = {{"SAVEMIGRATE_OPERATION_LOG", (folder / log).string()}},
                .tool = FaultInjectingTool()});
    clean = ReadOperationLog((folder / log).string());
  }
  for (const Case& c : cases) {
    std::size_t flush = 0;
    for (std::size_t i = 0; i < ReportStart(clean) && flush == 0; ++i) {
      if (clean[i].name == c.operation && (clean[i].Leaf() == "Backup01") == c.ofTheBackup) {
        flush = i + 1;
      }
    }
    if (flush == 0 && c.operation == "sync-file-system") continue;  // each file on its own
    ASSERT_GT(flush, 0u) << c.outcome;
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(3));
    folder.Put("b.sav", GeneratedSave(4));
    const RunResult run = folder.Run(
        {.env = {{"SAVEMIGRATE_FAIL_AT", std::to_string(flush)}}, .tool = FaultInjectingTool()});
    EXPECT_EQ(run.exitCode, 1) << c.outcome;
    EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(3)) << c.outcome;
    EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(4)) << c.outcome;
    const std::vector<std::string> report = ReportLines(folder, "Backup01");
    for (const char* name : {"a.sav", "b.sav"}) {
      const std::string entry = ReportEntry(report, name);
      EXPECT_NE(entry.find(c.outcome), std::string::npos) << entry;
      EXPECT_NE(entry.find("failed: injected failure"), std::string::npos) << entry;
    }
  }
}

// The head of the report: the tool, the time, the system, the folder, the run.
TEST(Report, NamesTheToolTheTimeAndTheFolder) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(3));
  ASSERT_EQ(folder.Run().exitCode, 0);
  const std::vector<std::string> lines = ReportLines(folder, "Backup01");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_TRUE(lines[0].starts_with("savemigrate ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" run report"));
  EXPECT_TRUE(lines[1].starts_with("Date: 20")) << lines[1];
  // Only the length is compared, so any time and zone offset pass: 6 characters of "Date: " and 25
  // of the time make 31.
  EXPECT_EQ(lines[1].size(), std::string("Date: 2026-12-18T21:25:33+00:00").size()) << lines[1];
  EXPECT_TRUE(
      lines[2].starts_with("System: " + std::string(TestingWindowsBuild() ? "Windows" : "Linux")));
  EXPECT_TRUE(lines[3].starts_with("Folder: ")) << lines[3];
  EXPECT_EQ(lines[4], "Run: conversion");
  EXPECT_EQ(lines[5], "Backup: Backup01");
}

// A report that cannot be written (its every step made to fail in turn) changes nothing of
// the run.
TEST(Report, ThatCannotBeWrittenChangesNothing) {
  const std::string log = "operations.log";
  // Kept outside the block, as the loop below needs the whole log: the failing operation's name
  // decides what is expected.
  std::vector<LoggedOperation> clean;
  {
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(3));
    folder.Run({.env = {{"SAVEMIGRATE_OPERATION_LOG", (folder / log).string()}},
                .tool = FaultInjectingTool()});
    clean = ReadOperationLog((folder / log).string());
  }
  // Without this, a log with no report operations would leave the loop empty and the test would
  // pass having checked nothing.
  ASSERT_LT(ReportStart(clean), clean.size());
  // ReportStart gives an index from 0, failAt counts from 1. With a start of 40 and 45 operations,
  // failAt goes from 41 to 45 and names clean[40] to clean[44].
  for (std::size_t failAt = ReportStart(clean) + 1; failAt <= clean.size(); ++failAt) {
    SCOPED_TRACE("failure at " + clean[failAt - 1].name);
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(3));
    const RunResult run = folder.Run(
        {.env = {{"SAVEMIGRATE_FAIL_AT", std::to_string(failAt)}}, .tool = FaultInjectingTool()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Completed());
    EXPECT_EQ(folder.Get("a.sav"), testsupport::GeneratedConversion(3));
    // The folder flush comes after the report has been renamed into place, so its failure leaves
    // the report there. A failure at an earlier step leaves no report under its name.
    const bool renamed = clean[failAt - 1].name == "sync-folder";
    EXPECT_EQ(folder.Exists("Backup01/" + std::string(kReportName)), renamed);
    // Expected to be a.sav alone even when the report exists, so this relies on Names leaving the
    // report out of its list.
    EXPECT_EQ(folder.Names("Backup01"), std::vector<std::string>{"a.sav"})
        << "a temporary file left";
  }
}

}  // namespace
