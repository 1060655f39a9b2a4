// The write protocol of WriteBack.h, written in the order of its steps: stage, flush, check
// and put in place, flush the folders. Each step that a test can make fail is a call to
// the run's steps (FileSteps.h); the rest go to the system's calls of System.h directly.
#include "platform/WriteBack.h"

#include <algorithm>

#include "platform/FileSteps.h"
#include "platform/Leftovers.h"
#include "platform/Paths.h"
#include "platform/TemporaryName.h"

namespace platform {
namespace {

// `failed` as the failure of the staged file `item`, or, without one, as `kind`.
Status AtItem(const Status& failed, std::size_t item) {
  Failure failure = failed.failure();
  if (!failure.item) failure.item = item;
  return Status(std::move(failure));
}
Status As(FailureKind kind, const Status& failed) {
  Failure failure = failed.failure();
  failure.kind = kind;
  return Status(std::move(failure));
}

// The files written and kept open for their flush together, at most: a batch. A folder of
// thousands of saves must not run out of handles, so a batch leaves a margin of those the
// process may still open, for the file being read, a listing, a folder's flush.
constexpr std::size_t kMaxBatch = 256;
constexpr std::size_t kHandleMargin = 8;

// From this size on, a staged file's write-back is started as soon as it is written.
constexpr std::uint64_t kOwnWritebackSize = std::uint64_t{1} << 20;

// Grows `list`'s room, when full, so that the next push_back cannot throw.
template <typename List>
void ReserveOneMore(List& list) {
  if (list.size() == list.capacity()) list.reserve(list.size() * 2 + 8);
}

std::size_t BatchSize(Environment& env) {
  const std::size_t left = env.Steps().HandlesLeft();
  return std::clamp<std::size_t>(left > kHandleMargin ? left - kHandleMargin : 1, 1, kMaxBatch);
}

}  // namespace

bool EnoughHandlesForARun(Environment& env) { return env.Steps().HandlesLeft() > kHandleMargin; }

WriteBack::WriteBack(Environment& env) : env_(env), batch_(BatchSize(env)) {}

WriteBack::~WriteBack() {
  open_.clear();
  for (const Staged& file : staged_) sys::Remove(file.temp);
}

// --- 1. Stage

namespace {

// Gives `out`, staged for `path`, what it must have. A save whose owner its replacement
// cannot have is not replaced; it takes what the file read (`original`) had, not what is at
// its path now. A copy put back over a save must be that save owner's, and nobody may read
// it there who could not read the copy: its permission bits are the save's and the copy's
// both, and the group's only where the two share a group. A file made from a copy may be
// read by whoever could read the copy; any other new file belongs to the owner of its folder.
template <typename Replaces>
Status GiveAttributes(const std::string& path, Replaces replaces, const FileIdentity* original,
                      const InputFile* copy, sys::File& out) {
  bool given = false;
  if (replaces == Replaces::kThatFile) {
    if (copy != nullptr && copy->identity.access.owner != original->access.owner) {
      return ToolFailure(FailureKind::kRefused, Operation::kCreateTemp, path,
                         "its backup copy belongs to another user than the file");
    }
    sys::FileAccess kept = original->access;
    if (copy != nullptr) {
      kept.permissions &= copy->identity.access.permissions;
      if (copy->identity.access.group != kept.group) kept.permissions &= ~std::uint32_t{070};
    }
    given = sys::KeepAttributes(path, &kept, out, sys::Owner::kKeep);
  } else if (copy != nullptr && replaces == Replaces::kAnything) {
    // A backup copy: nobody may read it who could not read its save.
    given = sys::KeepAttributes(copy->path, &copy->identity.access, out, sys::Owner::kMayChange);
  } else if (copy != nullptr) {
    // A file made from a copy is its owner's, as the copy is, or it is not made: a run by
    // another user may not take a player's save for its own.
    sys::FileInfo made;
    if (!sys::KeepAttributes(copy->path, &copy->identity.access, out, sys::Owner::kMayChange) ||
        !sys::DescribeOpen(out, made)) {
      return SystemFailure(Operation::kCreateTemp, path);
    }
    if (made.identity.access.owner != copy->identity.access.owner) {
      return ToolFailure(FailureKind::kRefused, Operation::kCreateTemp, path,
                         "its backup copy belongs to another user, who cannot be given the file");
    }
    given = true;
  } else {
    given = sys::KeepAttributes(path, nullptr, out, sys::Owner::kMayChange) &&
            sys::GiveOwnerOf(FolderOf(path), out);
  }
  return given ? Status() : SystemFailure(Operation::kCreateTemp, path);
}

}  // namespace

Status WriteBack::Stage(const std::string& path, const std::uint8_t* data, std::size_t size,
                        const FileIdentity* original, const std::string& originalCopy) {
  // Only a file that replaces the one read may have to be told from a game's by its bytes.
  const std::uint64_t hash = original != nullptr ? ContentHash(data, size) : 0;
  return StageAs(
      path, [&](sys::File& out) { return env_.Steps().Write(path, out, data, size); }, size,
      original != nullptr ? Staged::kThatFile : Staged::kAnything, original, nullptr, originalCopy,
      hash);
}

Status WriteBack::StageCopy(const std::string& path, InputFile& copy, const FileIdentity* original,
                            const std::string& originalCopy) {
  return StageFrom(path, copy, original != nullptr ? Staged::kThatFile : Staged::kNothing, original,
                   Operation::kRead, "the copy changed while it was being read", originalCopy);
}

Status WriteBack::StageBackupCopy(const std::string& path, InputFile& save) {
  return StageFrom(path, save, Staged::kAnything, nullptr, Operation::kCopy,
                   "the file changed while it was being copied");
}

Status WriteBack::StageFrom(const std::string& path, InputFile& source, Staged::Replaces replaces,
                            const FileIdentity* original, Operation sourceStep, const char* changed,
                            const std::string& originalCopy) {
  const auto copyInto = [&](sys::File& out) {
    if (Status copied = env_.Steps().Copy(path, source.file, out); !copied) return copied;
    // A source that another program changed meanwhile gives no copy of anything it was.
    sys::FileInfo after;
    if (!sys::DescribeOpen(source.file, after)) return SystemFailure(sourceStep, source.path);
    if (!(after.identity == source.identity))
      return ToolFailure(FailureKind::kChangedMeanwhile, sourceStep, source.path, changed);
    return Status();
  };
  return StageAs(path, copyInto, source.identity.size, replaces, original, &source, originalCopy);
}

template <typename Write>
Status WriteBack::StageAs(const std::string& path, Write write, std::uint64_t size,
                          Staged::Replaces replaces, const FileIdentity* original,
                          const InputFile* copy, const std::string& originalCopy,
                          std::uint64_t hash) {
  if (!failure_) return failure_;
  if (open_.size() >= batch_) {
    if (Status flushed = FlushOpen(); !flushed) return flushed;
  }
  Staged file{path,
              "",
              replaces,
              original != nullptr ? *original : FileIdentity{},
              originalCopy,
              {},
              copy != nullptr ? copy->path : std::string(),
              hash};
  // Opened before the file is written: the flush of the file system then reports the errors
  // of writing it back.
  file.byFileSystem = FlushesFileSystem(FolderOf(path));
  // Room in the lists first: once the file is made, nothing may throw before it is listed,
  // or it would stay behind unlisted (and the lists of open files out of step).
  ReserveOneMore(staged_);
  ReserveOneMore(openStaged_);
  ReserveOneMore(open_);
  sys::File out;
  if (Status created =
          OpenWithRoom([&] { return env_.Steps().CreateTemporary(path, file.temp, out); });
      !created) {
    return AtItem(created, staged_.size());
  }
  Status written;
  try {
    written = GiveAttributes(path, replaces, original, copy, out);
    if (written) written = write(out);
    // What it is once written: a swap back must find it so to take it for the tool's own. Only
    // a file that replaces the one read is swapped, and none where the system puts that aside.
    if (written && replaces == Staged::kThatFile && !sys::PutsAsideToReplace()) {
      sys::FileInfo made;
      if (!sys::DescribeOpen(out, made)) written = SystemFailure(Operation::kWrite, path);
      file.made = made.identity;
    }
    // The disk works on a file while the next save is converted, where that is worth a call
    // of its own: a small file that the flush of its file system makes durable is written
    // back with all the others, at less cost than one by one.
    if (written && (!file.byFileSystem || size >= kOwnWritebackSize)) sys::StartWriteback(out);
    // A file that the flush of its file system makes durable needs no handle until then.
    if (written && file.byFileSystem && !out.Close()) {
      written = SystemFailure(Operation::kWrite, path);
    }
  } catch (...) {  // no memory, ...: the file made is nobody's
    out.Close();
    sys::Remove(file.temp);
    throw;
  }
  if (!written) {
    out.Close();
    sys::Remove(file.temp);
    return AtItem(written, staged_.size());
  }
  if (!file.byFileSystem) {
    openStaged_.push_back(staged_.size());
    open_.push_back(std::move(out));
  }
  staged_.push_back(std::move(file));
  return {};
}

// --- 2. Flush in batches

namespace {

// The first failure among `statuses`, or their count when there is none.
std::size_t FirstFailed(const std::vector<Status>& statuses) {
  return static_cast<std::size_t>(
      std::find_if(statuses.begin(), statuses.end(), [](const Status& s) { return !s; }) -
      statuses.begin());
}

}  // namespace

Status WriteBack::MakeRoom() { return open_.size() >= batch_ ? FlushOpen() : failure_; }

// Flushes the open staged files on the handles that wrote them, and closes them. Once a
// flush has failed, that file and every one staged after it stay where they are, whatever
// is called after: only the ones before it are ever put in place.
Status WriteBack::FlushOpen() {
  if (!failure_) return failure_;
  std::vector<std::string> paths;
  for (const std::size_t i : openStaged_) paths.push_back(staged_[i].path);
  const std::vector<Status> flushed = env_.Steps().FlushAll(paths, open_);
  const std::size_t failed = FirstFailed(flushed);
  if (failed < flushed.size()) {
    placeable_ = std::min(placeable_, openStaged_[failed]);
    failure_ = AtItem(flushed[failed], openStaged_[failed]);
  }
  openStaged_.clear();
  return failure_;
}

bool WriteBack::FlushesFileSystem(const std::string& dir) {
  for (const FileSystemFlush& known : fileSystems_) {
    if (known.dir == dir) return known.folder.IsOpen();
  }
  fileSystems_.push_back({dir, {}});
  return env_.Steps().OpenFileSystemFlush(dir, fileSystems_.back().folder);
}

// One flush for each folder whose files it makes durable, where a file of it may still be
// put in place. A failed one keeps the first file of that folder, and every file staged after
// it, from their places.
Status WriteBack::FlushFileSystems() {
  Status flushed;
  for (FileSystemFlush& known : fileSystems_) {
    if (!known.folder.IsOpen()) continue;
    const auto first = std::find_if(staged_.begin(), staged_.end(), [&](const Staged& file) {
      return file.byFileSystem && FolderOf(file.path) == known.dir;
    });
    const auto index = static_cast<std::size_t>(first - staged_.begin());
    if (first == staged_.end() || index >= placeable_) continue;
    if (Status step = env_.Steps().SyncFileSystem(known.dir, known.folder); !step) {
      placeable_ = index;
      if (flushed) flushed = AtItem(step, index);
    }
  }
  if (!flushed && failure_) failure_ = flushed;
  return flushed;
}

// --- 3. Check and put in place

namespace {

// The check, just before its rename, that the file is still the one that was read: one
// that changed (a game wrote it), or that is a link now, keeps what it holds. A file that
// another name of which this run has replaced already (two saves that are hard links to one
// file) has a new change time of the run's own making: its change time is not compared.
Status CheckUnchanged(FileSteps& steps, const std::string& path, const FileIdentity& original,
                      bool otherNameReplaced) {
  sys::FileInfo now;
  if (Status described = steps.Describe(path, now); !described) return described;
  if (otherNameReplaced) now.identity.changed = original.changed;
  if (!now.regular || !(now.identity == original)) {
    return ToolFailure(FailureKind::kChangedMeanwhile, Operation::kCheck, path,
                       "another program changed the file meanwhile");
  }
  return {};
}

// A failure of `kind` that left another program's file at `kept`, a name of its own.
Status KeptFailure(FailureKind kind, Operation operation, const std::string& path, int code,
                   std::string text, const std::string& kept) {
  return Status(Failure{kind, operation, path, code, std::move(text), kept, {}});
}

// Whether the file at `path` is still the one that was read as `original`, whose backup copy
// is `copy` (empty where there is none): the same file, as the system describes it, whose
// change time alone the swap may have changed, and the same bytes. Its metadata alone does
// not tell: a program can rewrite a file in place and put its modification time back.
bool IsTheFileRead(const std::string& path, const FileIdentity& original, const std::string& copy) {
  sys::File file, copied;
  sys::FileInfo now, copyInfo;
  if (!sys::OpenRegularFile(path, file, now)) return false;
  now.identity.changed = original.changed;
  if (!(now.identity == original)) return false;
  if (copy.empty()) return true;
  return sys::OpenRegularFile(copy, copied, copyInfo) &&
         copyInfo.identity.size == now.identity.size && SameBytes(file, copied, now.identity.size);
}

// Whether the file at `path` is the one the tool staged, as it was written: the same file,
// size and modification time, and the same bytes, those of the file it copies or those
// whose hash it took. A program can rewrite it in place and put its time back.
bool IsTheFileStaged(const std::string& path, const FileIdentity& made,
                     const std::string& copiedFrom, std::uint64_t hash) {
  sys::File file;
  sys::FileInfo now;
  if (!sys::OpenRegularFile(path, file, now)) return false;
  now.identity.changed = made.changed;  // each swap gives it a new change time
  if (!(now.identity == made)) return false;
  if (!copiedFrom.empty()) return ContentWithin(path, copiedFrom, true);
  std::vector<std::uint8_t> bytes;
  InputFile input{path, std::move(file), now.identity};
  return ReadUpTo(input, bytes, static_cast<std::size_t>(now.identity.size)) &&
         ContentHash(bytes.data(), bytes.size()) == hash;
}

}  // namespace

// Puts the staged file in the place of the file at its path, which must be the file read:
// what a program wrote there after the last check, up to the instant of the swap, is never
// lost. The swap keeps the file it takes out, and that file is compared once more, by its
// bytes, with its backup copy: if it is not the one read, the two are swapped back, and what
// the other program wrote stays the file. What the swap back takes out is removed only if it
// is the staged file as the tool wrote it; anything else, like a file that cannot be swapped
// back, is kept under a name the player sees. Where the file system has no such swap, the
// file is compared by its bytes just before it is renamed over.
Status WriteBack::SwapChecked(Staged& file) {
  const std::string& path = file.path;
  const std::string dir = FolderOf(path);
  std::string keptAt;
  if (Status swapped = env_.Steps().SwapInto(file.temp, path,
                                             env_.Temporaries().Next(dir, NameOf(path)), keptAt);
      !swapped) {
    return swapped;
  }
  if (keptAt.empty()) {
    // No swap here: the step was the rename's, made now that the bytes are compared.
    if (!file.copy.empty() && !ContentWithin(path, file.copy, true)) {
      return ToolFailure(FailureKind::kChangedMeanwhile, Operation::kCheck, path,
                         "another program changed the file meanwhile");
    }
    return sys::RenameReplacing(file.temp, path) ? Status()
                                                 : SystemFailure(Operation::kRename, path);
  }
  if (IsTheFileRead(keptAt, file.original, file.copy)) {
    sys::Remove(keptAt);  // the file read, which the backup holds
    return {};
  }
  // From here on the temporary name holds another program's file: never removed with the
  // staged files that were not put in place.
  if (keptAt == file.temp) file.temp.clear();
  std::string back;
  if (Status swappedBack =
          env_.Steps().SwapInto(keptAt, path, env_.Temporaries().Next(dir, NameOf(path)), back);
      !swappedBack || back.empty()) {
    // The conversion stays in the save's place: the other program's file is beside it.
    const std::string keptAs = KeepVisible(keptAt, path);
    const Failure& why = swappedBack.failure();
    return KeptFailure(FailureKind::kInPlaceOtherKept, Operation::kRename, path, why.code,
                       why.text.empty() ? std::string("it could not be put back") : why.text,
                       keptAs.empty() ? keptAt : keptAs);
  }
  if (IsTheFileStaged(back, file.made, file.copiedFrom, file.hash)) {
    sys::Remove(back);  // the conversion that was put in its place for a moment
    return ToolFailure(FailureKind::kChangedMeanwhile, Operation::kCheck, path,
                       "another program changed the file meanwhile");
  }
  // The other program wrote the file again meanwhile, and the swap back took that out: it
  // goes back in, as the newest, and the earlier one is kept.
  std::string earlier;
  if (!env_.Steps().SwapInto(back, path, env_.Temporaries().Next(dir, NameOf(path)), earlier) ||
      earlier.empty()) {
    earlier = back;
  }
  const std::string keptAs = KeepVisible(earlier, path);
  return KeptFailure(FailureKind::kChangedMeanwhile, Operation::kCheck, path, 0,
                     "another program changed the file meanwhile, and again",
                     keptAs.empty() ? earlier : keptAs);
}

namespace {

// Puts the staged file `temp` at `path`, where nothing was: a file that another program
// made there meanwhile is its, and stays.
Status RenameToFreeName(FileSteps& steps, const std::string& temp, const std::string& path) {
  bool found = false;
  bool existed = false;
  Status step = steps.Find(path, found);
  if (step && !found) step = steps.RenameNew(temp, path, existed);
  if (found || (!step && existed)) {
    return ToolFailure(FailureKind::kChangedMeanwhile, Operation::kCheck, path,
                       "another program made the file meanwhile");
  }
  return step;
}

// Puts the staged file `temp` in the place of the file at `path` where the system has no
// exchange (Windows), never over a file that was not checked. From its check until it is out
// of the way the file is held, so that nobody may write, rename or delete it; held, it must
// be the file read as `original`, with the bytes of its backup copy `copy` (where there is
// one). It is then renamed aside by its handle, to a name that tells its save, and `temp`
// takes the freed name only where nothing came there meanwhile: a file that a game made
// there stays, and the one set aside goes, which nobody could write and whose bytes the
// backup holds. A run killed between the two renames leaves the save aside: the next run
// puts it back (PutBackSetAsideSaves).
Status PutAsideAndPlace(FileSteps& steps, const std::string& temp, const std::string& path,
                        const FileIdentity& original, const std::string& copy,
                        bool otherNameReplaced, std::vector<std::string>& setAside) {
  sys::File held;
  sys::FileInfo now;
  if (Status step = steps.HoldForReplace(path, held, now); !step) return step;
  if (otherNameReplaced) now.identity.changed = original.changed;
  bool same = now.regular && now.identity == original;
  if (same && !copy.empty()) {
    sys::File copied;
    sys::FileInfo info;
    if (!sys::OpenRegularFile(copy, copied, info)) return SystemFailure(Operation::kCheck, path);
    same = info.identity.size == now.identity.size && SameBytes(held, copied, info.identity.size);
  }
  if (!same)
    return ToolFailure(FailureKind::kChangedMeanwhile, Operation::kCheck, path,
                       "another program changed the file meanwhile");
  const std::string aside = FolderOf(path) + AsideName(NameOf(path));
  bool existed = false;
  if (Status step = steps.RenameHeld(path, held, aside, existed); !step) return step;
  const Status placed = steps.RenameNew(temp, path, existed);
  if (placed) {
    // Removed only once the folder's new names are on the disk: on a file system without
    // a journal (FAT, exFAT) the removal could reach it before the conversion's name.
    // The handle is let go meanwhile: another name of the same file (a hard link) is
    // held and set aside in its turn.
    sys::KeepReadOnly(held, path);
    setAside.push_back(aside);
    return placed;
  }
  if (existed) {
    sys::RemoveHeld(held);
    return ToolFailure(FailureKind::kChangedMeanwhile, Operation::kCheck, path,
                       "another program changed the file meanwhile");
  }
  // Back under its name, where that is free; else the next run finds it aside.
  bool taken = false;
  sys::RenameHeld(held, path, taken);
  return placed;
}

}  // namespace

Status WriteBack::PutOneInPlace(std::size_t index, std::vector<std::string>& setAside) {
  Staged& file = staged_[index];
  switch (file.replaces) {
    case Staged::kThatFile: {
      const bool otherNameReplaced =
          std::any_of(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(index),
                      [&](const Staged& before) {
                        return before.replaces == Staged::kThatFile &&
                               before.original.device == file.original.device &&
                               before.original.fileId == file.original.fileId;
                      });
      if (sys::PutsAsideToReplace()) {
        return PutAsideAndPlace(env_.Steps(), file.temp, file.path, file.original, file.copy,
                                otherNameReplaced, setAside);
      }
      Status step = CheckUnchanged(env_.Steps(), file.path, file.original, otherNameReplaced);
      if (step) step = SwapChecked(file);
      return step;
    }
    case Staged::kNothing:
      return RenameToFreeName(env_.Steps(), file.temp, file.path);
    case Staged::kAnything:  // a backup copy, the report: nothing to check
      return env_.Steps().RenameOver(file.temp, file.path);
  }
  return {};
}

std::size_t WriteBack::PutInPlace(Status& status, std::vector<std::string>& setAside) {
  // Only a file that is wholly on disk may take its save's place: when a flush failed, the
  // files flushed before it are still put in place.
  std::size_t placed = 0;
  for (; placed < durable_; ++placed) {
    if (Status step = PutOneInPlace(placed, setAside); !step) {
      status = AtItem(step, placed);
      break;
    }
  }
  return placed;
}

// --- 4. Flush the folders

struct WriteBack::FolderToFlush {
  std::string dir;
  FolderFlush why;
};

std::vector<WriteBack::FolderToFlush> WriteBack::ChangedFolders(std::size_t placed,
                                                                bool allPlaced) const {
  // Only the backup copies ask for their folder's flush.
  const FolderFlush renamed =
      foldersToFlush_.empty() ? FolderFlush::kRenamed : FolderFlush::kBackupCopies;
  std::vector<FolderToFlush> folders;
  for (std::size_t i = 0; i < placed; ++i) folders.push_back({FolderOf(staged_[i].path), renamed});
  // The file whose step failed may have been swapped in and back, or kept aside: its folder too.
  if (placed < durable_) {
    folders.push_back({FolderOf(staged_[placed].path), FolderFlush::kFailedRename});
  }
  if (allPlaced) {
    for (const std::string& dir : foldersToFlush_) folders.push_back({dir, renamed});
  }
  // Each folder once, in the order of their paths, for the first reason it is flushed for.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const FolderToFlush& a, const FolderToFlush& b) { return a.dir < b.dir; });
  folders.erase(
      std::unique(folders.begin(), folders.end(),
                  [](const FolderToFlush& a, const FolderToFlush& b) { return a.dir == b.dir; }),
      folders.end());
  return folders;
}

void WriteBack::Clear(std::size_t placed) {
  for (std::size_t i = placed; i < staged_.size(); ++i) {
    if (!staged_[i].temp.empty()) sys::Remove(staged_[i].temp);
  }
  staged_.clear();
  open_.clear();
  openStaged_.clear();
  fileSystems_.clear();
  foldersToFlush_.clear();
  placeable_ = static_cast<std::size_t>(-1);
  durable_ = 0;
  failure_ = {};
}

namespace {

// The renames have happened and a failed folder flush cannot undo them, but it is told: the
// new names may not outlast a power cut. Every folder is flushed; the first failure is told.
template <typename Folders>
Status FlushFolders(FileSteps& steps, const Folders& folders) {
  Status synced;
  for (const auto& folder : folders) {
    if (Status step = steps.SyncFolder(folder.dir, folder.why); !step && synced) {
      synced = As(FailureKind::kNamesNotDurable, step);
    }
  }
  return synced;
}

// The saves set aside are the files read, which the backup holds: removed by their handles
// (read-only ones too); one that stays is removed by the next run.
void RemoveSetAside(const std::vector<std::string>& setAside) {
  for (const std::string& aside : setAside) {
    sys::File held;
    if (sys::HoldForReplace(aside, held) == HoldResult::kHeld) sys::RemoveHeld(held);
  }
}

}  // namespace

// --- All four

Status WriteBack::Commit() {
  Status status = FlushOpen();
  // The files made durable by the flush of their file system, up to a failed flush of one
  // of the others.
  if (Status flushed = FlushFileSystems(); status) status = flushed;
  durable_ = std::min(placeable_, staged_.size());
  std::vector<std::string> setAside;  // the saves replaced on Windows, where they lie aside
  const std::size_t placed = PutInPlace(status, setAside);
  const std::vector<FolderToFlush> folders = ChangedFolders(placed, static_cast<bool>(status));
  Clear(placed);
  const Status synced = FlushFolders(env_.Steps(), folders);
  RemoveSetAside(setAside);
  // A failed rename is told before a failed flush of the folders.
  return status ? synced : status;
}

Status ReplaceFileContent(Environment& env, const std::string& path, const std::uint8_t* data,
                          std::size_t size, const FileIdentity* original) {
  WriteBack writeBack(env);
  if (Status staged = writeBack.Stage(path, data, size, original); !staged) return staged;
  return writeBack.Commit();
}

}  // namespace platform
