/*
 * Lets tests time their own changes against a running tool and check the folder it leaves.
 * OperationNumber finds the position of a step in a trial run, StalledRun or HeldUpRun takes that
 * position for a run in the background, and WaitFor tells the test when the run has got far
 * enough. The position holds only while the real run takes the same steps as the trial. The
 * helpers for many saves derive name, version and content from one index, so writing and checking
 * agree without shared state.
 */
#include "wholetool/FolderSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/OperationLog.h"

namespace fs = std::filesystem;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;

bool IsTemporaryOrAside(const std::string& name) {
  return platform::IsTemporaryName(name) || name.starts_with(platform::kAsidePrefix);
}

void ExpectNoTemporaryFiles(const ToolFolder& folder, const std::string& subfolder) {
  for (const std::string& name : folder.Names(subfolder)) {
    EXPECT_FALSE(IsTemporaryOrAside(name)) << name << " left in '" << subfolder << "'";
  }
}

// Looks under the save's own name first, then under its aside name. An empty file still gives a
// value; nullopt means neither name exists.
std::optional<Bytes> SaveOrSetAside(const ToolFolder& folder, const std::string& name) {
  for (const std::string& at : {name, platform::AsideName(name)}) {
    if (folder.Exists(at)) return folder.Get(at);
  }
  return std::nullopt;
}

FlushEachFile::FlushEachFile() { ::setenv("SAVEMIGRATE_FLUSH_EACH_FILE", "1", 1); }

// Removes the variable instead of restoring an earlier value, so where two of these overlap, the
// first to end clears it for both.
FlushEachFile::~FlushEachFile() { ::unsetenv("SAVEMIGRATE_FLUSH_EACH_FILE"); }

// Runs the tool on a copy, so the layout itself stays unconverted for the run that follows.
std::size_t OperationNumber(const ToolFolder& layout, const std::string& operation,
                            const std::string& leaf, bool inBackup, int nth) {
  ToolFolder folder;
  for (const std::string& name : layout.Names()) {
    // Folders are left out, so a backup folder in the layout does not shape the trial run.
    if (fs::is_regular_file(layout / name)) folder.Put(name, layout.Get(name));
  }
  const std::string log = (folder / "operations.log").string();
  const RunResult run =
      folder.Run({.env = {{"SAVEMIGRATE_OPERATION_LOG", log}}, .tool = FaultInjectingTool()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.output.ends_with(expected::Completed()));
  const std::vector<LoggedOperation> operations = ReadOperationLog(log);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    // The countdown stands last in the condition, so only full matches lower nth: with 2, the
    // first match leaves 1 and the second reaches 0.
    if (operations[i].name == operation && operations[i].Leaf() == leaf &&
        operations[i].InBackup() == inBackup && --nth == 0) {
      // Operations are numbered from 1, so the entry at index 0 is operation 1.
      return i + 1;
    }
  }
  ADD_FAILURE() << "no " << operation << " of " << leaf;
  // ADD_FAILURE does not stop the test, so the caller still gets a number, one that no operation
  // has.
  return 0;
}

// The folder is captured by reference and must outlive the run. Declaring the future after the
// folder ensures this, as a future from std::async waits for its task when destroyed.
std::future<RunResult> StalledRun(const ToolFolder& folder, std::size_t number, int ms) {
  return std::async(std::launch::async, [&folder, number, ms] {
    return folder.Run({.env = {{"SAVEMIGRATE_STALL_AT", std::to_string(number)},
                               {"SAVEMIGRATE_STALL_MS", std::to_string(ms)}},
                       .tool = FaultInjectingTool()});
  });
}

std::future<RunResult> HeldUpRun(const ToolFolder& folder, const std::string& numbers, int ms,
                                 const std::string& log) {
  return std::async(std::launch::async, [&folder, numbers, ms, log] {
    return folder.Run({.env = {{"SAVEMIGRATE_STALL_AT", numbers},
                               {"SAVEMIGRATE_STALL_MS", std::to_string(ms)},
                               {"SAVEMIGRATE_OPERATION_LOG", log}},
                       .tool = FaultInjectingTool()});
  });
}

// Tests the condition before the deadline, so one that already holds returns at once; after 30
// seconds the result is false.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Zero padding keeps name order equal to index order up to 999: "s002.sav" sorts before
// "s010.sav".
std::string ManyName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "s%03d.sav", i);
  return name;
}
// Versions run from 0 to 35 and repeat, so index 36 has version 0 again.
std::uint32_t ManyVersion(int i) { return static_cast<std::uint32_t>(i % 36); }

void PutManySaves(const ToolFolder& folder, int count) {
  for (int i = 0; i < count; ++i) folder.Put(ManyName(i), GeneratedSave(ManyVersion(i), i));
}

// Expects the first `converted` saves in their new form and the rest untouched; 0 means that none
// was converted.
void ExpectManySaves(const ToolFolder& folder, int count, int converted) {
  for (int i = 0; i < count; ++i) {
    const Bytes content = folder.Get(ManyName(i));
    if (i < converted) {
      EXPECT_EQ(content, GeneratedConversion(ManyVersion(i), i)) << ManyName(i);
    } else {
      EXPECT_EQ(content, GeneratedSave(ManyVersion(i), i)) << ManyName(i);
    }
  }
  ExpectNoTemporaryFiles(folder);
}
