// Failure points for tests. A build configured with SAVEMIGRATE_FAULT_INJECTION counts
// every file step of a run, and the environment chooses what happens:
//   SAVEMIGRATE_FAIL_AT=N         the N-th operation (from 1) fails, as the system call would
//   SAVEMIGRATE_KILL_AT=N         the process is killed at once when it comes to the N-th
//                                 operation, before doing it (SIGKILL; on Windows,
//                                 TerminateProcess with exit code 137)
//   SAVEMIGRATE_STALL_AT=N        the process waits SAVEMIGRATE_STALL_MS milliseconds when it
//                                 comes to the N-th operation, before doing it: time for a
//                                 test to start a second run, or to change a save meanwhile
//   SAVEMIGRATE_OPERATION_LOG=F   each operation is appended to the file F as a line of its
//                                 own: its name, a tab, and the path it works on, as the
//                                 player knows it (see PinnedPaths)
//   SAVEMIGRATE_FAIL_AS=close     with SAVEMIGRATE_FAIL_AT on a flush: the flush is done, and
//                                 the close of that file after it fails
//   SAVEMIGRATE_HANDLES_LEFT=N    the process is taken to have only N more file handles to
//                                 open, so that a few saves make several batches
// Each step of FileSteps.h counts as one operation; the layer that does this is put around
// the system's steps (FaultInjection.cpp) in that build alone.
#pragma once

#include <memory>

#include "platform/FileSteps.h"

namespace platform {

class PinnedPaths;

// In a build with failure points, the layer of them around `steps`, whose log shows each
// path as `shownBy` gives it; in every other build none.
#ifdef SAVEMIGRATE_FAULT_INJECTION
std::unique_ptr<FileSteps> WithFailurePoints(FileSteps& steps, const PinnedPaths& shownBy);
#else
inline std::unique_ptr<FileSteps> WithFailurePoints(FileSteps&, const PinnedPaths&) {
  return nullptr;
}
#endif

// Ends this process at once, as a kill from outside would: no handler, no cleanup.
[[noreturn]] void KillThisProcess();

}  // namespace platform
