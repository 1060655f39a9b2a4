// Failure points for tests. A build configured with SAVEMIGRATE_FAULT_INJECTION counts
// every platform operation of a run; the environment variable SAVEMIGRATE_FAIL_AT=N makes
// the N-th one (from 1) fail, and SAVEMIGRATE_OPERATION_LOG=FILE records each operation
// name on a line of its own. In every other build the checks compile to nothing.
#pragma once

namespace platform {

enum class Operation {
  kList,
  kExists,
  kCreateFolder,
  kCopy,
  kSyncFolder,
  kRead,
  kCreateTemp,
  kWrite,
  kFlush,
  kRename,
};

#ifdef SAVEMIGRATE_FAULT_INJECTION
bool InjectedFailure(Operation operation);
#else
constexpr bool InjectedFailure(Operation) { return false; }
#endif

}  // namespace platform
