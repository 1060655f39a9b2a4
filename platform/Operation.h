// The file steps of a run, as failures name them and as the failure points of tests count
// them (FaultInjection.h).
#pragma once

namespace platform {

enum class Operation {
  kHold,          // the program's folder, held for the run
  kRemove,        // a temporary file left by a killed run
  kList,          // path: the folder followed by the pattern
  kExists,        // the path asked about
  kCreateFolder,  // the folder
  kCopy,          // the save opened to be copied (path: the save)
  kRead,          // the save opened to be read
  kCreateTemp,    // these five: the file whose temporary is made, written, flushed and
  kWrite,         // renamed (a save, or a copy in the backup folder)
  kFlush,
  kCheck,  // a save checked, just before its rename, to be the file that was read
  kRename,
  kSyncFolder,  // the folder made durable
  // everything written on the file system of a folder made durable (path: the folder)
  kSyncFileSystem,
  kClose,  // a file closed after its flush: part of its flush's step, no failure point of its own
};

// The step's name in the operation log and in a failure's description: "hold", "copy", ...
inline const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::kHold:
      return "hold";
    case Operation::kRemove:
      return "remove";
    case Operation::kList:
      return "list";
    case Operation::kExists:
      return "exists";
    case Operation::kCreateFolder:
      return "create-folder";
    case Operation::kCopy:
      return "copy";
    case Operation::kRead:
      return "read";
    case Operation::kCreateTemp:
      return "create-temp";
    case Operation::kWrite:
      return "write";
    case Operation::kFlush:
      return "flush";
    case Operation::kCheck:
      return "check";
    case Operation::kRename:
      return "rename";
    case Operation::kSyncFolder:
      return "sync-folder";
    case Operation::kSyncFileSystem:
      return "sync-file-system";
    case Operation::kClose:
      return "close";
  }
  return "?";
}

}  // namespace platform
