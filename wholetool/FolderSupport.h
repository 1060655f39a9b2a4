// What the whole-tool tests of folders that work against the tool share: a check that the
// tool left none of its temporary files, a run held up at one of its operations while the
// test changes the folder, and a folder of more saves than one batch of open files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "wholetool/ToolRun.h"

// Whether `name` is one of the tool's temporary files, or a save it put aside for a moment.
bool IsTemporaryOrAside(const std::string& name);
void ExpectNoTemporaryFiles(const ToolFolder& folder, const std::string& subfolder = "");
// The bytes of the save `name`: at its name, or where a run killed between putting it aside
// and putting its conversion in its place (on Windows) left it, which the next run puts back.
std::optional<Bytes> SaveOrSetAside(const ToolFolder& folder, const std::string& name);

// The position (from 1) of the first logged operation of that name on that file (or the
// `nth`), in a run without failures over the folder as it is; the folder is left as it was.
std::size_t OperationNumber(const ToolFolder& layout, const std::string& operation,
                            const std::string& leaf, bool inBackup = false, int nth = 1);

// A run with failure points started aside, held up for `ms` milliseconds when it comes to
// operation `number`.
std::future<RunResult> StalledRun(const ToolFolder& folder, std::size_t number, int ms);
// The same, held up at each of the operations `numbers` ("N" or "N,M,..."), its operations
// logged to `log`, for a test that waits for the run to reach one.
std::future<RunResult> HeldUpRun(const ToolFolder& folder, const std::string& numbers, int ms,
                                 const std::string& log);

// While this lives, the tool with failure points flushes each file on its own, as where the
// system cannot flush a whole file system (SAVEMIGRATE_FLUSH_EACH_FILE in the environment
// that every run gets).
class FlushEachFile {
 public:
  FlushEachFile();
  ~FlushEachFile();
  FlushEachFile(const FlushEachFile&) = delete;
  FlushEachFile& operator=(const FlushEachFile&) = delete;
};

// Whether `condition` comes true within 30 seconds.
bool WaitFor(const std::function<bool()>& condition);

// --- More saves than one batch of open files

// The name and the save version of the `i`th of many saves (from 0).
std::string ManyName(int i);
std::uint32_t ManyVersion(int i);

void PutManySaves(const ToolFolder& folder, int count);

// Each of the first `converted` saves is its conversion, every later one as it was.
void ExpectManySaves(const ToolFolder& folder, int count, int converted);
