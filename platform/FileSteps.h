// The calls to the file system that are steps of a run (Operation.h): each call here is one
// step, made on the path it names, in the order the run makes them. The file steps of
// platform/ make them through the run's Environment; what they fail with is a Status that names the
// step, its path and the system's reason.
//
// The tool's steps are the system's own calls (SystemSteps.cpp). A build with failure
// points for tests puts a layer around them (FaultInjection.cpp) that counts each step,
// logs it, and may fail it, kill the process or stall there before passing it on. A build
// with a planted fault puts one more beneath it (PlantedFault.h). Any other layer (one that
// records each call) is written the same way: a FileSteps that holds the one it wraps and
// passes each call on. Calls that are no step of their own go to System.h
// directly: descriptions that only look, the attributes given to a staged file, the removal
// of a temporary file that is not to be put in place, and the swap back of a file that
// another program changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"
#include "platform/System.h"
#include "platform/TemporaryName.h"

namespace platform {

using sys::EntryKind;
using sys::HoldResult;

// Why a folder's entries are made durable: the steps pass it on, and a planted fault tells
// the flushes apart by it.
enum class FolderFlush {
  kNewFolder,     // the entry of a folder just made, in the folder that holds it
  kBackupCopies,  // after the copies of a backup are put under their names
  kRenamed,       // after the files of any other commit are put in place
  kFailedRename,  // only the folder of a file whose step failed, swapped in and back or kept
};

class FileSteps {
 public:
  virtual ~FileSteps() = default;

  // kHold: holds the folder `dir` for this run (see sys::HoldFolder).
  virtual HoldResult Hold(const std::string& dir, sys::File& hold) = 0;
  // kRemove: removes a temporary file that a killed run left; one that stays only takes a
  // number.
  virtual void RemoveLeftover(const std::string& path) = 0;
  // kList: the names in `dir` that match `pattern`; the step's path is the two joined.
  virtual Status List(const std::string& dir, const std::string& pattern,
                      std::vector<std::string>& names) = 0;
  // kExists: whether anything is at `path`, and what; a failure counts as nothing.
  virtual bool Exists(const std::string& path) = 0;
  virtual EntryKind KindOf(const std::string& path) = 0;
  // kCreateFolder: makes the folder at `path`.
  virtual Status MakeFolder(const std::string& path) = 0;
  // kCreateFolder: gives the folder just made, reached as `folder` (ending with the
  // separator), the owner of the folder `ownerFolder`; the step's path is the folder as a
  // path, without the separator.
  virtual Status GiveFolderOwnerOf(const std::string& ownerFolder, const std::string& folder) = 0;
  // `step` (kCopy for a save to be backed up, kRead for any other file): opens `path` to be
  // read (see sys::OpenForReading).
  virtual Status Open(Operation step, const std::string& path, sys::File& file,
                      sys::FileInfo& info) = 0;
  // kCreateTemp: makes a new temporary file beside `path`, open for writing, at a name that
  // nothing has (`temp`).
  virtual Status CreateTemporary(const std::string& path, std::string& temp, sys::File& file) = 0;
  // kWrite: writes the temporary file `out` staged for `path`, with `size` bytes of `data`,
  // or with the rest of the file `from`.
  virtual Status Write(const std::string& path, sys::File& out, const std::uint8_t* data,
                       std::size_t size) = 0;
  virtual Status Copy(const std::string& path, sys::File& from, sys::File& out) = 0;
  // kFlush, then kClose: flushes each of `files` (staged for `paths`) on the handle that wrote
  // it, and closes it; a failed close is a failed step. Answers each file's outcome. One call
  // for the batch: the system may flush them all at once, the steps are still in order.
  virtual std::vector<Status> FlushAll(const std::vector<std::string>& paths,
                                       std::vector<sys::File>& files) = 0;
  // kCheck: describes the entry at `path` as it is now, a link as itself; or, for a file to
  // be made where nothing is, tells whether anything is there.
  virtual Status Describe(const std::string& path, sys::FileInfo& now) = 0;
  virtual Status Find(const std::string& path, bool& found) = 0;
  // kCheck, where the system puts a save aside to replace it: holds the file at `path`
  // (see sys::HoldForReplace) and describes it as held.
  virtual Status HoldForReplace(const std::string& path, sys::File& held, sys::FileInfo& now) = 0;
  // kRename: puts the staged file `temp` at `path`. RenameNew only where nothing is there
  // (`existed` tells what stopped it); RenameOver replaces what is there; SwapInto keeps the
  // file it replaces at `keptAt` (see sys::SwapInto, `kept` its name on Windows), or does
  // nothing, `keptAt` left empty, where the file system cannot swap. The swap back of a file
  // that another program changed is a step of its own too.
  virtual Status RenameNew(const std::string& temp, const std::string& path, bool& existed) = 0;
  virtual Status RenameOver(const std::string& temp, const std::string& path) = 0;
  virtual Status SwapInto(const std::string& temp, const std::string& path, const std::string& kept,
                          std::string& keptAt) = 0;
  // kRename: renames the held file at `path` to `aside` by its handle, where nothing is
  // there (see sys::RenameHeld).
  virtual Status RenameHeld(const std::string& path, sys::File& held, const std::string& aside,
                            bool& existed) = 0;
  // kSyncFolder: makes the entries of the folder `dir` (ending with the separator) durable;
  // the step's path is the folder as a path, without the separator. `why` is for the layers.
  virtual Status SyncFolder(const std::string& dir, FolderFlush why) = 0;

  // How many more files the process may open now (not a step).
  virtual std::size_t HandlesLeft() = 0;
};

// For a layer's FlushAll: the files of `files` (staged for `paths`) whose indices `passed`
// holds, in order, flushed through `steps`; answers their outcomes in that order.
inline std::vector<Status> FlushPassed(FileSteps& steps, const std::vector<std::string>& paths,
                                       std::vector<sys::File>& files,
                                       const std::vector<std::size_t>& passed) {
  std::vector<std::string> passedPaths;
  std::vector<sys::File> passedFiles;
  for (const std::size_t i : passed) {
    passedPaths.push_back(paths[i]);
    passedFiles.push_back(std::move(files[i]));
  }
  return steps.FlushAll(passedPaths, passedFiles);
}

// The system's own calls, which number the temporary files they make by `temporaries`.
std::unique_ptr<FileSteps> MakeSystemSteps(TemporaryPaths& temporaries);

}  // namespace platform
