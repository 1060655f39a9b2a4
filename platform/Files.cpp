// The file steps of a run, written once for both systems. Each call to the file system that
// is a step of its own (Operation.h) is made through Steps() (FileSteps.h); the rest go to
// the system's calls of System.h directly.
#include <algorithm>

#include "platform/FaultInjection.h"
#include "platform/FileSteps.h"
#include "platform/PlantedFault.h"
#include "platform/Platform.h"
#include "platform/TemporaryName.h"

namespace platform {
namespace {

// The files written and kept open for their flush together, at most: a batch. A folder of
// thousands of saves must not run out of handles, so a batch leaves a margin of those the
// process may still open, for the file being read, a listing, a folder's flush.
constexpr std::size_t kMaxBatch = 256;
constexpr std::size_t kHandleMargin = 8;

std::size_t BatchSize() {
  const std::size_t left = Steps().HandlesLeft();
  return std::clamp<std::size_t>(left > kHandleMargin ? left - kHandleMargin : 1, 1, kMaxBatch);
}

// Tries `open`, a step that answers a Status. When it fails for want of a handle while
// files of a batch are open, flushes those with `flushBatch` and tries once more: no file
// is blamed for the handles that the batch took.
template <typename Open, typename FlushBatch>
Status OpenWithHandles(Open open, bool batchOpen, FlushBatch flushBatch) {
  Status opened = open();
  if (opened || !batchOpen || !sys::OutOfHandles(opened.failure().code)) return opened;
  if (Status flushed = flushBatch(); !flushed) return flushed;
  return open();
}

// The first failure among `statuses`, or their count when there is none.
std::size_t FirstFailed(const std::vector<Status>& statuses) {
  return static_cast<std::size_t>(
      std::find_if(statuses.begin(), statuses.end(), [](const Status& s) { return !s; }) -
      statuses.begin());
}

// A regular file that this tool made (its exact temporary form), never a link or a folder.
bool IsLeftover(const std::string& path) {
  sys::FileInfo info;
  return sys::DescribeEntry(path, info) && info.regular;
}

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
      return ToolFailure(Operation::kCreateTemp, path,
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
      return ToolFailure(Operation::kCreateTemp, path,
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

Status SystemFailure(Operation operation, const std::string& path) {
  const int code = sys::LastErrorCode();
  return Status(Failure{operation, path, code, sys::ErrorText(code)});
}

Status ToolFailure(Operation operation, const std::string& path, const std::string& why) {
  return Status(Failure{operation, path, 0, why});
}

void PinnedFolder::Pin(sys::File handle, const std::string& dir, PinnedPaths* paths) {
  handle_ = std::move(handle);
  path_ = sys::PinnedPath(handle_, dir);
  if (!paths) return;
  std::string shown = paths->Shown(dir);
  if (!shown.empty() && shown.back() != sys::PathSeparator()) shown += sys::PathSeparator();
  if (path_ == shown) return;
  paths->entries_.push_back({path_, shown});
  paths_ = paths;
}

PinnedFolder::~PinnedFolder() {
  if (paths_) {
    std::erase_if(paths_->entries_,
                  [this](const PinnedPaths::Entry& e) { return e.path == path_; });
  }
}

PinnedPaths::PinnedPaths() { LogPathsShownBy(this); }

PinnedPaths::~PinnedPaths() { LogPathsShownBy(nullptr); }

std::string PinnedPaths::Shown(const std::string& path) const {
  for (const Entry& pinned : entries_) {
    if (path.starts_with(pinned.path)) return pinned.shown + path.substr(pinned.path.size());
    if (path + sys::PathSeparator() == pinned.path) {
      return pinned.shown.substr(0, pinned.shown.size() - 1);
    }
  }
  return path;
}

Status PinFolder(const std::string& path, PinnedFolder& folder, PinnedPaths* paths) {
  sys::File handle;
  if (!sys::OpenFolder(path, handle)) return SystemFailure(Operation::kCreateFolder, path);
  folder.Pin(std::move(handle), path, paths);
  return {};
}

HoldResult HoldFolder(const std::string& dir, PinnedFolder& hold, PinnedPaths* paths) {
  sys::File handle;
  const HoldResult held = Steps().Hold(dir, handle);
  if (held == HoldResult::kHeld) hold.Pin(std::move(handle), dir, paths);
  return held;
}

bool HoldsTheProgram(const PinnedFolder& folder) {
  const std::string program = sys::ProgramPath();
  sys::FileInfo info;
  return sys::DescribeProgram(info) && info.regular &&
         IsEntryOf(folder.Path() + program.substr(sys::LastSeparator(program) + 1), info.identity);
}

void RemoveLeftoverTemporaryFiles(const std::string& dir,
                                  const std::vector<std::string>& saveNames) {
  std::vector<std::string> names;
  sys::ListNames(dir, kTemporaryPattern, names);  // what cannot be listed cannot be removed
  std::erase_if(names, [](const std::string& name) { return !IsTemporaryName(name); });
  // Earlier versions named a save's temporary file after it: only next to that save.
  std::vector<std::string> old;
  sys::ListNames(dir, kOldTemporaryPattern, old);
  for (const std::string& name : old) {
    const std::string_view owner = OldTemporaryOwner(name);
    if (std::find(saveNames.begin(), saveNames.end(), owner) != saveNames.end()) {
      names.push_back(name);
    }
  }
  for (const std::string& name : names) {
    // A leftover that stays only takes a number: the next temporary file takes another.
    if (IsLeftover(dir + name)) Steps().RemoveLeftover(dir + name);
  }
}

Status ListMatching(const std::string& dir, const std::string& pattern,
                    std::vector<std::string>& names) {
  return Steps().List(dir, pattern, names);
}

bool PathExists(const std::string& path) { return Steps().Exists(path); }

bool EnoughHandlesForARun() { return Steps().HandlesLeft() > kHandleMargin; }

bool IsLink(const std::string& path) {
  sys::FileInfo info;
  return sys::DescribeEntry(path, info) && info.link;
}

bool LeadsToAFile(const std::string& path) {
  sys::FileInfo info;
  return sys::DescribeTarget(path, info) && info.regular;
}

bool IsEntryOf(const std::string& path, const FileIdentity& identity) {
  sys::FileInfo info;
  return sys::DescribeEntry(path, info) && info.regular && info.identity == identity;
}

EntryKind KindOf(const std::string& path) { return Steps().KindOf(path); }

bool SameFolder(const std::string& a, const std::string& b) {
  // By what the system tells a folder by, not by how the paths are spelt. On Windows what
  // is not on a disk (a device, a pipe) is described with no identity at all.
  sys::FileInfo first, second;
  return sys::DescribeEntry(a, first) && sys::DescribeEntry(b, second) && first.folder &&
         second.folder && first.identity.fileId != 0 &&
         first.identity.device == second.identity.device &&
         first.identity.fileId == second.identity.fileId;
}

Status CreateBackupFolder(const std::string& path, const std::string& ownerFolder,
                          PinnedFolder& folder, PinnedPaths* paths) {
  // Pinned as soon as it is made: from then on nothing reaches it by its name. Its entry is
  // made durable as well: the copies inside are worth nothing without it.
  if (Status made = Steps().MakeFolder(path); !made) return made;
  if (Status pinned = PinFolder(path, folder, paths); !pinned) return pinned;
  if (!sys::GiveFolderOwnerOf(ownerFolder, folder.Path())) {
    return SystemFailure(Operation::kCreateFolder, path);
  }
  return sys::SyncFolder(FolderOf(path)) ? Status()
                                         : SystemFailure(Operation::kSyncFolder, FolderOf(path));
}

BackupCopies::BackupCopies(std::string fromDir, std::string backupDir)
    : fromDir_(std::move(fromDir)), backupDir_(std::move(backupDir)) {}

// The copies written when a later one failed are complete: they are kept, as each would be.
// The run has already ended with the failure that stopped it: this one has nobody to tell.
BackupCopies::~BackupCopies() { static_cast<void>(copies_.Commit()); }

std::string BackupCopies::NameIn(const Status& failed) const {
  const std::string& path = failed.failure().path;
  if (failed.failure().operation == Operation::kSyncFolder) return {};
  for (const std::string* dir : {&backupDir_, &fromDir_}) {
    if (path.starts_with(*dir)) return path.substr(dir->size());
  }
  return failedName_;
}

// Each copy is staged inside the backup folder, and put under its save's name only when
// the backup is made durable: only a copy on disk is ever found under that name.
Status BackupCopies::Add(const std::string& name) {
  failedName_ = name;
  Status added = copies_.MakeRoom();
  const std::string from = fromDir_ + name;
  InputFile save;
  sys::FileInfo opened;
  if (added) {
    added = OpenWithHandles([&] { return Steps().Open(Operation::kCopy, from, save.file, opened); },
                            copies_.HasOpenFiles(), [this] { return copies_.FlushOpen(); });
  }
  if (added && !opened.regular) added = ToolFailure(Operation::kCopy, from, "not a regular file");
  if (added) {
    save.path = from;
    save.identity = opened.identity;
    added = copies_.StageBackupCopy(backupDir_ + name, save);
  }
  if (!added) {
    failedName_ = NameIn(added);
    return added;
  }
  identities_[name] = opened.identity;
  if (IsLink(from)) links_.push_back(name);
  return {};
}

Status BackupCopies::MakeDurable() {
  copies_.FlushFolderOnCommit(backupDir_);
  const Status committed = copies_.Commit();
  failedName_ = committed ? std::string() : NameIn(committed);
  return committed;
}

bool BackupCopies::WasLink(const std::string& name) const {
  return std::any_of(links_.begin(), links_.end(),
                     [&](const std::string& link) { return sys::SameName(link, name); });
}

const FileIdentity* BackupCopies::IdentityOf(const std::string& name) const {
  if (const auto copied = identities_.find(name); copied != identities_.end()) {
    return &copied->second;
  }
  // The same name as the system takes it (on Windows, in another case).
  for (const auto& [copied, identity] : identities_) {
    if (sys::SameName(copied, name)) return &identity;
  }
  return nullptr;
}

Status OpenInputFile(const std::string& path, InputFile& input) {
  sys::FileInfo info;
  if (Status opened = Steps().Open(Operation::kRead, path, input.file, info); !opened) {
    return opened;
  }
  if (!info.regular) return ToolFailure(Operation::kRead, path, "not a regular file");
  input.path = path;
  input.identity = info.identity;
  return {};
}

Status ReadUpTo(InputFile& input, std::vector<std::uint8_t>& content, std::size_t total) {
  const std::uint64_t size = input.identity.size;
  if (size > content.max_size())
    return ToolFailure(Operation::kRead, input.path, "too large to hold");
  const std::size_t wanted = total < size ? total : static_cast<std::size_t>(size);
  std::size_t done = content.size();
  if (done >= wanted) return {};
  content.resize(wanted);
  while (done < wanted) {
    std::size_t got = 0;
    // An error, or the file shrank while being read: never padded with zeros.
    if (!sys::ReadSome(input.file, content.data() + done, wanted - done, got)) {
      Status failed = SystemFailure(Operation::kRead, input.path);
      content.resize(done);
      return failed;
    }
    if (got == 0) {
      content.resize(done);
      return ToolFailure(Operation::kRead, input.path, "the file ended before its size");
    }
    done += got;
  }
  return {};
}

WriteBack::WriteBack() : batch_(BatchSize()) {}

WriteBack::~WriteBack() {
  open_.clear();
  for (const Staged& file : staged_) sys::Remove(file.temp);
}

Status WriteBack::Stage(const std::string& path, const std::uint8_t* data, std::size_t size,
                        const FileIdentity* original) {
  return StageAs(
      path, [&](sys::File& out) { return Steps().Write(path, out, data, size); },
      original != nullptr ? Staged::kThatFile : Staged::kAnything, original, nullptr);
}

Status WriteBack::StageCopy(const std::string& path, InputFile& copy,
                            const FileIdentity* original) {
  return StageFrom(path, copy, original != nullptr ? Staged::kThatFile : Staged::kNothing, original,
                   Operation::kRead, "the copy changed while it was being read");
}

Status WriteBack::StageBackupCopy(const std::string& path, InputFile& save) {
  return StageFrom(path, save, Staged::kAnything, nullptr, Operation::kCopy,
                   "the file changed while it was being copied");
}

Status WriteBack::StageFrom(const std::string& path, InputFile& source, Staged::Replaces replaces,
                            const FileIdentity* original, Operation sourceStep,
                            const char* changed) {
  const auto copyInto = [&](sys::File& out) {
    if (Status copied = Steps().Copy(path, source.file, out); !copied) return copied;
    // A source that another program changed meanwhile gives no copy of anything it was.
    sys::FileInfo after;
    if (!sys::DescribeOpen(source.file, after)) return SystemFailure(sourceStep, source.path);
    if (!(after.identity == source.identity)) return ToolFailure(sourceStep, source.path, changed);
    return Status();
  };
  return StageAs(path, copyInto, replaces, original, &source);
}

Status WriteBack::MakeRoom() { return open_.size() >= batch_ ? FlushOpen() : failure_; }

template <typename Write>
Status WriteBack::StageAs(const std::string& path, Write write, Staged::Replaces replaces,
                          const FileIdentity* original, const InputFile* copy) {
  if (!failure_) return failure_;
  if (open_.size() >= batch_) {
    if (Status flushed = FlushOpen(); !flushed) return flushed;
  }
  Staged file{path, "", replaces, original != nullptr ? *original : FileIdentity{}};
  sys::File out;
  if (Status created =
          OpenWithHandles([&] { return Steps().CreateTemporary(path, file.temp, out); },
                          !open_.empty(), [this] { return FlushOpen(); });
      !created) {
    return created;
  }
  Status written = GiveAttributes(path, replaces, original, copy, out);
  if (written) written = write(out);
  if (!written) {
    out.Close();
    sys::Remove(file.temp);
    return written;
  }
  sys::StartWriteback(out);  // the disk works on it while the next save is converted
  staged_.push_back(std::move(file));
  open_.push_back(std::move(out));
  return {};
}

// Flushes the open staged files on the handles that wrote them, and closes them. Once a
// flush has failed, that file and every one staged after it stay where they are, whatever
// is called after: only the ones before it are ever put in place.
Status WriteBack::FlushOpen() {
  if (!failure_) return failure_;
  const std::size_t first = staged_.size() - open_.size();
  std::vector<std::string> paths;
  for (std::size_t i = first; i < staged_.size(); ++i) paths.push_back(staged_[i].path);
  std::vector<Status> flushed;
  if (Planted("skip-staged-flush")) {
    // The planted fault: each file is closed, as after its flush, but never flushed.
    for (sys::File& file : open_) static_cast<void>(file.Close());
    flushed.resize(open_.size());
    open_.clear();
  } else {
    flushed = Steps().FlushAll(paths, open_);
  }
  const std::size_t failed = FirstFailed(flushed);
  durable_ = first + failed;
  if (failed < flushed.size()) failure_ = flushed[failed];
  return failure_;
}

namespace {

// The check, just before its rename, that the file is still the one that was read: one
// that changed (a game wrote it), or that is a link now, keeps what it holds. A file that
// another name of which this run has replaced already (two saves that are hard links to one
// file) has a new change time of the run's own making: its change time is not compared.
Status CheckUnchanged(const std::string& path, const FileIdentity& original,
                      bool otherNameReplaced) {
  sys::FileInfo now;
  if (Status described = Steps().Describe(path, now); !described) return described;
  if (otherNameReplaced) now.identity.changed = original.changed;
  if (!now.regular || !(now.identity == original)) {
    return ToolFailure(Operation::kCheck, path, "another program changed the file meanwhile");
  }
  return {};
}

// Puts the staged file `temp` in the place of the file at `path`, which must be the file
// read as `original`: what a program wrote there after the last check, up to the instant
// of the swap, is never lost. The swap keeps the file it takes out, and that file is
// checked once more: if it is not the one read, the two are swapped back, and what the
// other program wrote stays the file. Only a file system without such a swap is renamed
// over without that last look.
Status SwapChecked(std::string& temp, const std::string& path, const FileIdentity& original) {
  std::string keptAt;
  if (Status swapped = Steps().SwapInto(temp, path, NextTemporaryPath(FolderOf(path)), keptAt);
      !swapped || keptAt.empty()) {
    return swapped;  // failed, or renamed over where the file system cannot swap
  }
  sys::FileInfo out;
  const bool described = sys::DescribeEntry(keptAt, out);
  const int describeError = sys::LastErrorCode();
  // The swap itself gives the file a new change time: that alone is no change.
  out.identity.changed = original.changed;
  if (described && out.regular && out.identity == original) {
    sys::Remove(keptAt);  // the file read, which the backup holds
    return {};
  }
  std::string back;
  if (sys::SwapInto(keptAt, path, NextTemporaryPath(FolderOf(path)), back) !=
      sys::SwapResult::kSwapped) {
    // The other program's file is never removed: it goes to a name that no run takes for
    // a leftover, and the report names it.
    const int code = sys::LastErrorCode();
    std::string keptAs = path + ".savemigrate-kept";
    bool existed = false;
    if (!sys::RenameNew(keptAt, keptAs, existed)) keptAs = keptAt;
    if (keptAt == temp) temp.clear();
    return Status(Failure{Operation::kRename, path, code,
                          sys::ErrorText(code) + "; the file as another program wrote it is " +
                              keptAs.substr(sys::LastSeparator(keptAs) + 1) + " beside it"});
  }
  sys::Remove(back);  // the conversion that was put in its place for a moment
  if (!described) {
    return Status(Failure{Operation::kCheck, path, describeError, sys::ErrorText(describeError)});
  }
  return ToolFailure(Operation::kCheck, path, "another program changed the file meanwhile");
}

// Puts the staged file `temp` at `path`, where nothing was: a file that another program
// made there meanwhile is its, and stays.
Status RenameToFreeName(const std::string& temp, const std::string& path) {
  bool found = false;
  bool existed = false;
  Status step = Steps().Find(path, found);
  if (step && !found) step = Steps().RenameNew(temp, path, existed);
  if (found || (!step && existed)) {
    return ToolFailure(Operation::kCheck, path, "another program made the file meanwhile");
  }
  return step;
}

}  // namespace

Status WriteBack::Commit() {
  // Only a file that is wholly on disk may take its save's place: when a flush fails, the
  // files flushed before it are still put in place.
  Status status = FlushOpen();
  std::size_t renamed = 0;
  for (; renamed < durable_; ++renamed) {
    Staged& file = staged_[renamed];
    Status step;
    switch (file.replaces) {
      case Staged::kThatFile: {
        const bool otherNameReplaced =
            std::any_of(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(renamed),
                        [&](const Staged& before) {
                          return before.replaces == Staged::kThatFile &&
                                 before.original.device == file.original.device &&
                                 before.original.fileId == file.original.fileId;
                        });
        step = CheckUnchanged(file.path, file.original, otherNameReplaced);
        if (step) step = SwapChecked(file.temp, file.path, file.original);
        break;
      }
      case Staged::kNothing:
        step = RenameToFreeName(file.temp, file.path);
        break;
      case Staged::kAnything:  // a backup copy, the report: nothing to check
        step = Steps().RenameOver(file.temp, file.path);
        break;
    }
    if (!step) {
      status = step;
      break;
    }
  }
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    if (i >= renamed) {
      if (!staged_[i].temp.empty()) sys::Remove(staged_[i].temp);
      continue;
    }
    const std::string folder = FolderOf(staged_[i].path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  // Only the backup copies ask for their folder's flush: the planted fault leaves it out.
  const bool skipFolderFlush = Planted("skip-backup-folder-flush") && !foldersToFlush_.empty();
  if (status) folders.insert(folders.end(), foldersToFlush_.begin(), foldersToFlush_.end());
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  staged_.clear();
  open_.clear();
  foldersToFlush_.clear();
  durable_ = 0;
  failure_ = {};
  // The renames have happened and a failed folder flush cannot undo them, but it is told:
  // the new names may not outlast a power cut. A failed rename is told first.
  Status synced;
  for (const std::string& folder : folders) {
    if (skipFolderFlush) continue;
    if (Status step = Steps().SyncFolder(folder); !step && synced) synced = step;
  }
  return status ? synced : status;
}

Status ReplaceFileContent(const std::string& path, const std::uint8_t* data, std::size_t size,
                          const FileIdentity* original) {
  WriteBack writeBack;
  if (Status staged = writeBack.Stage(path, data, size, original); !staged) return staged;
  return writeBack.Commit();
}

}  // namespace platform
