// The one way the tool writes a file: the backup copies, the conversions, the copies a
// restore puts back and the run report. Each file is written to a temporary file beside the
// one it stands for, and they are put in place all together by Commit, in this order:
//   1. Stage: the temporary file is made, given its attributes and written; the disk starts
//      on it at once, while the next file is being made, unless it is a small one that the
//      flush of its file system makes durable with the rest.
//   2. Flush: where the system flushes a whole file system and reports every error of it
//      (sys::OpenFileSystemFlush), each file is closed once written, and all of a folder are
//      flushed at the commit by one flush of their file system, through the folder opened
//      before the first was written. Elsewhere in batches: when a batch is full, and at the
//      commit, each file is flushed on the handle that wrote it and closed (a failed close
//      is a failed flush).
//   3. Check and put in place, in the order staged: a file that replaces the one that was
//      read swaps places with it and checks the file taken out (see Commit).
//   4. Flush the folders whose entries changed.
// At the first failure, what came before it stays done and nothing after it is.
// Memory holds none of the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/Reading.h"
#include "platform/Status.h"
#include "platform/System.h"

namespace platform {

// Whether the process may open the handles that a run needs at the least (a file being
// read, one written, a listing, a folder's flush): a run that may not touches nothing.
bool EnoughHandlesForARun(Environment& env);

class WriteBack {
 public:
  explicit WriteBack(Environment& env);
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;
  ~WriteBack();  // removes the temporary files of what was never committed

  // 1. Stage.
  // Writes `data` to a new temporary file beside `path`, with the attributes the file keeps.
  // A failure, with nothing staged for it, if that cannot be done: its item is the index the
  // file would have had, or that of an earlier file whose flush failed. `original` (when given) is
  // the file as it was read: only that file is replaced, and its replacement has what it
  // had then.
  // `originalCopy` (when not empty) is the backup copy of that file: the file taken out of
  // its place must have its bytes, or it is not the one read.
  Status Stage(const std::string& path, const std::uint8_t* data, std::size_t size,
               const FileIdentity* original, const std::string& originalCopy = {});
  // The same for a restore: the rest of `copy` (a backup copy opened and not yet read) is
  // copied to the temporary file, a chunk at a time, never held in memory whole. It replaces
  // only the file that the backup of the run found as `original`, and only if it is of
  // that file's owner; with no `original`, it is made only where nothing is, with the
  // copy's access (see sys::KeepAttributes) and owner. A copy that changes while it is
  // copied fails.
  Status StageCopy(const std::string& path, InputFile& copy, const FileIdentity* original,
                   const std::string& originalCopy = {});
  // The same for a backup copy at `path` of the save `save` (opened, not yet read): whatever
  // is at `path` is replaced, and the copy takes the save's permission bits and, where the
  // run may give them, its owner and group (see sys::KeepAttributes). A save that changes
  // while it is copied fails.
  Status StageBackupCopy(const std::string& path, InputFile& save);

  // 2. Flush (in batches, where each file is flushed on its own).
  // Flushes the staged files still open if a batch is full: room for the next one.
  Status MakeRoom();
  // Tries `open`, a step that answers a Status. When it fails for want of a handle while
  // staged files are open, flushes those and tries once more: no file is blamed for the
  // handles that the batch took.
  template <typename Open>
  Status OpenWithRoom(Open open) {
    Status opened = open();
    if (!opened.Is(FailureKind::kOutOfHandles) || open_.empty()) return opened;
    if (Status flushed = FlushOpen(); !flushed) return flushed;
    return open();
  }

  // 4. A folder (ending with the separator) whose entries Commit makes durable, after the
  // renames, even where none of its files was put in place.
  void FlushFolderOnCommit(const std::string& dir) { foldersToFlush_.push_back(dir); }

  // All four: makes the staged files durable, then puts each in place in the order staged: a
  // file that replaces the one read is first checked to be it, then swaps places with it, and
  // the file taken out must still be it, or the two are swapped back; a file made anew
  // takes only a free name; anything else is renamed over what is there. Then makes the
  // folders' entries durable. At the first failure (of a flush, here or
  // when a batch was flushed before, or of a file that is no longer the one read), that
  // file and the ones after it keep their content and their temporary files are removed;
  // the ones before it are replaced; the failure tells that file's index, in the order
  // staged. A failed flush of a file system is that of every file staged there, from the
  // first (Operation::kSyncFileSystem). A failure of the folders' flush comes last, with
  // every file in place (FailureKind::kNamesNotDurable).
  Status Commit();

 private:
  struct Staged {
    // What the rename may replace: the file that was read, nothing, or whatever is there.
    enum Replaces { kThatFile, kNothing, kAnything };
    std::string path;
    std::string temp;
    Replaces replaces = kAnything;
    FileIdentity original;
    std::string copy;   // the backup copy of the file read, whose bytes it must have
    FileIdentity made;  // the staged file as it was written
    // What it was written with, to tell it by its bytes: the file it is a copy of, or else
    // the hash of the bytes written (ContentHash).
    std::string copiedFrom;
    std::uint64_t hash = 0;
    bool byFileSystem = false;  // made durable by the flush of its file system
  };
  // A folder of staged files: open from before the first was written where the flush of its
  // file system makes them durable, closed where each is flushed on its own.
  struct FileSystemFlush {
    std::string dir;
    sys::File folder;
  };
  // A folder whose entries are to be made durable, and why.
  struct FolderToFlush;

  // 1. Stages a temporary file for `path` whose content `write` gives it, answering a Status;
  // `size` is about what it writes.
  template <typename Write>
  Status StageAs(const std::string& path, Write write, std::uint64_t size,
                 Staged::Replaces replaces, const FileIdentity* original, const InputFile* copy,
                 const std::string& originalCopy = {}, std::uint64_t hash = 0);
  // Stages a copy of the rest of `source`; `sourceStep` and `changed` tell a source that
  // changed while it was copied.
  Status StageFrom(const std::string& path, InputFile& source, Staged::Replaces replaces,
                   const FileIdentity* original, Operation sourceStep, const char* changed,
                   const std::string& originalCopy = {});
  // 2.
  Status FlushOpen();
  // Whether the files staged in `dir` are made durable by the flush of its file system.
  bool FlushesFileSystem(const std::string& dir);
  // That flush, for each such folder whose files may still be put in place.
  Status FlushFileSystems();
  // 3. Puts the files flushed in place, in the order staged, up to the first failure, which
  // `status` then holds; answers how many are in place. The saves set aside to be replaced
  // (on Windows) are added to `setAside`.
  std::size_t PutInPlace(Status& status, std::vector<std::string>& setAside);
  // Puts the file `index` in place as it may replace what is there.
  Status PutOneInPlace(std::size_t index, std::vector<std::string>& setAside);
  // Puts `file`, which replaces the file read, in its place (see Commit).
  Status SwapChecked(Staged& file);
  // 4. The folders whose entries changed, when the first `placed` files are in place (all of
  // them, when `allPlaced`).
  std::vector<FolderToFlush> ChangedFolders(std::size_t placed, bool allPlaced) const;
  // Removes the temporary files of the files from `placed` on, and starts anew.
  void Clear(std::size_t placed);

  Environment& env_;
  std::size_t batch_;
  std::vector<std::string> foldersToFlush_;
  std::vector<Staged> staged_;
  std::vector<sys::File> open_;          // staged files flushed on their own, open until then
  std::vector<std::size_t> openStaged_;  // which staged file each of them is
  std::vector<FileSystemFlush> fileSystems_;
  // The first staged file that a failed flush keeps from its place: none, the one whose flush
  // failed, or the first one of a file system whose flush failed.
  std::size_t placeable_ = static_cast<std::size_t>(-1);
  std::size_t durable_ = 0;  // at the commit: the staged files flushed, from the first
  Status failure_;           // a flush failed: nothing from that file on is put in place
};

// Replaces the content of the file at `path` atomically: one file staged and committed.
// On any failure the temporary file is removed, the file is untouched, and the answer is
// false.
Status ReplaceFileContent(Environment& env, const std::string& path, const std::uint8_t* data,
                          std::size_t size, const FileIdentity* original);

}  // namespace platform
