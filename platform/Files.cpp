// The file steps of a run, written once for both systems. Each call to the file system that
// is a step of its own (Operation.h) is made through Steps() (FileSteps.h); the rest go to
// the system's calls of System.h directly.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/FaultInjection.h"
#include "platform/FileSteps.h"
#include "platform/PlantedFault.h"
#include "platform/Platform.h"
#include "platform/TemporaryName.h"
#include "words/Utf8.h"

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

// Whether the next `count` bytes of `a` and `b` are the same, read a chunk at a time.
bool SameBytes(sys::File& a, sys::File& b, std::uint64_t count) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  // Room for a small file's bytes only, and never cleared first: most saves are small.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunk));
  const std::unique_ptr<std::uint8_t[]> left(new std::uint8_t[room]);
  const std::unique_ptr<std::uint8_t[]> right(new std::uint8_t[room]);
  const auto readFully = [](sys::File& file, std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      std::size_t got = 0;
      if (!sys::ReadSome(file, data + done, size - done, got) || got == 0) return false;
      done += got;
    }
    return true;
  };
  while (count > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunk));
    if (!readFully(a, left.get(), size) || !readFully(b, right.get(), size) ||
        std::memcmp(left.get(), right.get(), size) != 0) {
      return false;
    }
    count -= size;
  }
  return true;
}

bool OpenRegular(const std::string& path, sys::File& file, sys::FileInfo& info) {
  return sys::OpenRegularFile(path, file, info);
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
  return Status(Failure{operation, path, code, sys::ErrorText(code), {}, false});
}

Status ToolFailure(Operation operation, const std::string& path, const std::string& why) {
  return Status(Failure{operation, path, 0, why, {}, false});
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
         IsEntryOf(folder.Path() + NameOf(program), info.identity);
}

namespace {

// The tool's temporary files in `dir`, each with the names of the files it may have been
// made for among `names`: those whose hash its name carries, or all of them for a name of an
// earlier version, which carries none.
struct Leftover {
  std::string name;
  std::vector<std::string> madeFor;
};
std::vector<Leftover> LeftoversIn(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  sys::ListNames(dir, kTemporaryPattern, found);  // what cannot be listed cannot be removed
  std::sort(found.begin(), found.end());          // kept names numbered alike in every run
  std::vector<Leftover> leftovers;
  for (const std::string& name : found) {
    const TemporaryNameParts parts = ParseTemporaryName(name);
    if (!parts.ours || !IsLeftover(dir + name)) continue;
    Leftover leftover{name, {}};
    for (const std::string& candidate : names) {
      if (!parts.forHash || NameHash(candidate) == *parts.forHash) {
        leftover.madeFor.push_back(candidate);
      }
    }
    leftovers.push_back(std::move(leftover));
  }
  // Still earlier versions named a save's temporary file after it.
  std::vector<std::string> old;
  sys::ListNames(dir, kOldTemporaryPattern, old);
  for (const std::string& name : old) {
    const std::string owner(OldTemporaryOwner(name));
    if (std::find(names.begin(), names.end(), owner) != names.end() && IsLeftover(dir + name)) {
      leftovers.push_back({name, {owner}});
    }
  }
  return leftovers;
}

}  // namespace

void RemoveLeftoverTemporaryFiles(const std::string& dir) {
  for (const Leftover& leftover : LeftoversIn(dir, {})) {
    // A leftover that stays only takes a number: the next temporary file takes another.
    Steps().RemoveLeftover(dir + leftover.name);
  }
}

std::vector<KeptLeftover> SettleLeftoverTemporaryFiles(const std::string& dir,
                                                       const std::vector<std::string>& saveNames,
                                                       const std::vector<std::string>& backupDirs,
                                                       std::span<const char* const> savePatterns,
                                                       const ConvertBytes& convert) {
  std::vector<KeptLeftover> kept;
  if (LeftoversIn(dir, saveNames).empty()) return kept;  // as after every run not stopped
  std::vector<std::string> names = saveNames;
  for (const std::string& backup : backupDirs) {
    for (const char* pattern : savePatterns) sys::ListNames(backup, pattern, names);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const Leftover& leftover : LeftoversIn(dir, names)) {
    const std::string path = dir + leftover.name;
    // What a killed run left is its own staged file, whole or in part, or a save it took out
    // of its place, which a backup copy holds. Anything else is another program's.
    bool elsewhere = ContentWithin(path, std::vector<std::uint8_t>());  // empty: holds nothing
    for (const std::string& name : leftover.madeFor) {
      if (elsewhere) break;
      elsewhere = ContentWithin(path, dir + name, false);
      for (std::size_t b = 0; !elsewhere && b < backupDirs.size(); ++b) {
        elsewhere = ContentWithin(path, backupDirs[b] + name, false);
      }
      // The conversion of the save that is there, or of one of its backup copies, for a
      // name that says which save it is: a stopped run converted what it read.
      if (!elsewhere && convert && leftover.madeFor.size() == 1) {
        const auto conversionHolds = [&](const std::string& source) {
          InputFile save;
          sys::FileInfo info;
          std::vector<std::uint8_t> bytes;
          if (!OpenRegular(source, save.file, info)) return false;
          save.path = source;
          save.identity = info.identity;
          return ReadUpTo(save, bytes, static_cast<std::size_t>(-1)) && convert(bytes) &&
                 ContentWithin(path, bytes);
        };
        elsewhere = conversionHolds(dir + name);
        for (std::size_t b = 0; !elsewhere && b < backupDirs.size(); ++b) {
          elsewhere = conversionHolds(backupDirs[b] + name);
        }
      }
    }
    if (elsewhere) {
      Steps().RemoveLeftover(path);
      continue;
    }
    const std::string savePath = dir + (leftover.madeFor.size() == 1 ? leftover.madeFor.front()
                                                                     : std::string("savemigrate"));
    const std::string keptAs = KeepVisible(path, savePath);
    kept.push_back({leftover.name, keptAs.empty() ? leftover.name : NameOf(keptAs)});
  }
  return kept;
}

bool HasSetAsideSaves(const std::string& dir) {
  std::vector<std::string> names;
  return sys::ListNames(dir, kAsidePattern, names) && !names.empty();
}

std::vector<KeptLeftover> PutBackSetAsideSaves(const std::string& dir,
                                               const std::vector<std::string>& backupDirs,
                                               std::span<const char* const> savePatterns,
                                               bool& allBack) {
  allBack = true;
  std::vector<KeptLeftover> kept;
  std::vector<std::string> asides, names;
  sys::ListNames(dir, kAsidePattern, asides);  // what cannot be listed stays as it is
  std::sort(asides.begin(), asides.end());
  // Which save each is: among the backups' copies, and the saves there now.
  for (const std::string& backup : backupDirs) sys::ListNames(backup, "*", names);
  for (const char* pattern : savePatterns) sys::ListNames(dir, pattern, names);
  for (const std::string& aside : asides) {
    const std::string path = dir + aside;
    if (!IsLeftover(path)) continue;
    const auto save = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
      return AsideName(name) == aside;
    });
    if (save == names.end()) {
      // A save whose name nothing here tells any more (its backup deleted since): kept where
      // the player sees it, never hidden.
      const std::string keptAs = KeepVisible(path, dir + "savemigrate");
      kept.push_back({aside, keptAs.empty() ? aside : NameOf(keptAs)});
      continue;
    }
    // Never over anything: a save there is the game's, or the conversion the run put in place.
    bool existed = false;
    if (sys::RenameNew(path, dir + *save, existed)) continue;
    if (!existed) {
      allBack = false;  // the save lies only aside, and stays there for the next run
      continue;
    }
    bool elsewhere = false;
    for (std::size_t b = 0; !elsewhere && b < backupDirs.size(); ++b) {
      elsewhere = ContentWithin(path, backupDirs[b] + *save, true);
    }
    if (elsewhere) {
      // The file the killed run read, which a backup holds: read-only where the save was,
      // which only a removal by its handle (on Windows) takes off.
      sys::File held;
      if (sys::HoldForReplace(path, held) != HoldResult::kHeld || !sys::RemoveHeld(held)) {
        Steps().RemoveLeftover(path);
      }
      continue;
    }
    const std::string keptAs = KeepVisible(path, dir + *save);
    kept.push_back({aside, keptAs.empty() ? aside : NameOf(keptAs)});
  }
  return kept;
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

std::string BackupCopies::CopyOf(const std::string& name) const {
  if (identities_.count(name) != 0) return backupDir_ + name;
  for (const auto& [copied, identity] : identities_) {
    if (sys::SameName(copied, name)) return backupDir_ + copied;
  }
  return {};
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
                        const FileIdentity* original, const std::string& originalCopy) {
  // Only a file that replaces the one read may have to be told from a game's by its bytes.
  const std::uint64_t hash = original != nullptr ? ContentHash(data, size) : 0;
  return StageAs(
      path, [&](sys::File& out) { return Steps().Write(path, out, data, size); },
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
    if (Status copied = Steps().Copy(path, source.file, out); !copied) return copied;
    // A source that another program changed meanwhile gives no copy of anything it was.
    sys::FileInfo after;
    if (!sys::DescribeOpen(source.file, after)) return SystemFailure(sourceStep, source.path);
    if (!(after.identity == source.identity)) return ToolFailure(sourceStep, source.path, changed);
    return Status();
  };
  return StageAs(path, copyInto, replaces, original, &source, originalCopy);
}

Status WriteBack::MakeRoom() { return open_.size() >= batch_ ? FlushOpen() : failure_; }

template <typename Write>
Status WriteBack::StageAs(const std::string& path, Write write, Staged::Replaces replaces,
                          const FileIdentity* original, const InputFile* copy,
                          const std::string& originalCopy, std::uint64_t hash) {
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
  sys::File out;
  if (Status created =
          OpenWithHandles([&] { return Steps().CreateTemporary(path, file.temp, out); },
                          !open_.empty(), [this] { return FlushOpen(); });
      !created) {
    return created;
  }
  Status written = GiveAttributes(path, replaces, original, copy, out);
  if (written) written = write(out);
  // What it is once written: a swap back must find it so to take it for the tool's own. Only
  // a file that replaces the one read is swapped, and none where the system puts that aside.
  if (written && replaces == Staged::kThatFile && !sys::PutsAsideToReplace()) {
    sys::FileInfo made;
    if (!sys::DescribeOpen(out, made)) written = SystemFailure(Operation::kWrite, path);
    file.made = made.identity;
  }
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

}  // namespace

std::uint64_t ContentHash(const std::uint8_t* data, std::size_t size) {
  // Eight bytes at a time, each word mixed in by a multiply and a shift, the length last.
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = 0x6A09E667F3BCC909u;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  std::uint64_t tail = 0;
  if (size > i) std::memcpy(&tail, data + i, size - i);
  hash = (hash ^ tail ^ (static_cast<std::uint64_t>(size) << 3)) * kMultiplier;
  return hash ^ (hash >> 32);
}

bool ContentWithin(const std::string& part, const std::string& whole, bool exact) {
  sys::File a, b;
  sys::FileInfo first, second;
  if (!OpenRegular(part, a, first) || !OpenRegular(whole, b, second)) return false;
  const std::uint64_t size = first.identity.size;
  if (exact ? size != second.identity.size : size > second.identity.size) return false;
  return SameBytes(a, b, size);
}

bool ContentWithin(const std::string& part, const std::vector<std::uint8_t>& whole) {
  sys::File file;
  sys::FileInfo info;
  if (!OpenRegular(part, file, info) || info.identity.size > whole.size()) return false;
  std::vector<std::uint8_t> bytes;
  InputFile input{part, std::move(file), info.identity};
  return ReadUpTo(input, bytes, static_cast<std::size_t>(info.identity.size)) &&
         std::equal(bytes.begin(), bytes.end(), whole.begin());
}

std::string KeepVisible(const std::string& from, const std::string& savePath) {
  // The longest name that every system here takes is 255 bytes (on Windows 255 UTF-16
  // units, of which a UTF-8 name of 255 bytes never has more).
  constexpr std::size_t kLongestName = 255;
  const std::string dir = FolderOf(savePath);
  const std::string save = NameOf(savePath);
  for (int number = 1; number <= 99; ++number) {
    const std::string suffix =
        ".savemigrate-kept" + (number == 1 ? std::string() : "-" + std::to_string(number));
    std::string stem = save;
    if (stem.size() + suffix.size() > kLongestName) {
      const std::size_t room = kLongestName - suffix.size();
      // Never half a character of a UTF-8 name; a name in another encoding (Shift-JIS on
      // Linux) is cut where it must be.
      // Never half a character: of UTF-8, or, for a name that is no UTF-8, of Shift-JIS, as
      // a save's name that came from Windows is on Linux.
      const auto utf8 = [&](std::size_t at) {
        std::uint32_t character = 0;
        return words::DecodeUtf8(stem, at, character);
      };
      const auto shiftJis = [&](std::size_t at) -> std::size_t {
        const unsigned lead = static_cast<unsigned char>(stem[at]);
        const bool twoBytes = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        return twoBytes && at + 1 < stem.size() ? 2 : 1;
      };
      bool isUtf8 = true;
      for (std::size_t at = 0; at < stem.size() && isUtf8;) {
        const std::size_t length = utf8(at);
        isUtf8 = length != 0;
        at += length;
      }
      std::size_t cut = 0;
      for (std::size_t at = 0; at < stem.size();) {
        const std::size_t length = isUtf8 ? utf8(at) : shiftJis(at);
        if (at + length > room) break;
        at += length;
        cut = at;
      }
      stem.resize(cut);
    }
    bool existed = false;
    if (sys::RenameNew(from, dir + stem + suffix, existed)) return dir + stem + suffix;
    if (!existed) break;
  }
  return {};
}

namespace {

// A failure that left another program's file at `kept`, a name of its own.
Status KeptFailure(Operation operation, const std::string& path, int code, std::string text,
                   const std::string& kept) {
  return Status(Failure{operation, path, code, std::move(text), kept, false});
}

// Whether the file at `path` is still the one that was read as `original`, whose backup copy
// is `copy` (empty where there is none): the same file, as the system describes it, whose
// change time alone the swap may have changed, and the same bytes. Its metadata alone does
// not tell: a program can rewrite a file in place and put its modification time back.
bool IsTheFileRead(const std::string& path, const FileIdentity& original, const std::string& copy) {
  sys::File file, copied;
  sys::FileInfo now, copyInfo;
  if (!OpenRegular(path, file, now)) return false;
  now.identity.changed = original.changed;
  if (!(now.identity == original)) return false;
  if (copy.empty()) return true;
  return OpenRegular(copy, copied, copyInfo) && copyInfo.identity.size == now.identity.size &&
         SameBytes(file, copied, now.identity.size);
}

// Whether the file at `path` is the one the tool staged, as it was written: the same file,
// size and modification time, and the same bytes, those of the file it copies or those
// whose hash it took. A program can rewrite it in place and put its time back.
bool IsTheFileStaged(const std::string& path, const FileIdentity& made,
                     const std::string& copiedFrom, std::uint64_t hash) {
  sys::File file;
  sys::FileInfo now;
  if (!OpenRegular(path, file, now)) return false;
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
  if (Status swapped =
          Steps().SwapInto(file.temp, path, NextTemporaryPath(dir, NameOf(path)), keptAt);
      !swapped) {
    return swapped;
  }
  if (keptAt.empty()) {
    // No swap here: the step was the rename's, made now that the bytes are compared.
    if (!file.copy.empty() && !ContentWithin(path, file.copy, true)) {
      return ToolFailure(Operation::kCheck, path, "another program changed the file meanwhile");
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
          Steps().SwapInto(keptAt, path, NextTemporaryPath(dir, NameOf(path)), back);
      !swappedBack || back.empty()) {
    // The conversion stays in the save's place: the other program's file is beside it.
    const std::string keptAs = KeepVisible(keptAt, path);
    const Failure& why = swappedBack.failure();
    Status failed =
        KeptFailure(Operation::kRename, path, why.code,
                    why.text.empty() ? std::string("it could not be put back") : why.text,
                    keptAs.empty() ? keptAt : keptAs);
    failed.MarkPlaced();
    return failed;
  }
  if (IsTheFileStaged(back, file.made, file.copiedFrom, file.hash)) {
    sys::Remove(back);  // the conversion that was put in its place for a moment
    return ToolFailure(Operation::kCheck, path, "another program changed the file meanwhile");
  }
  // The other program wrote the file again meanwhile, and the swap back took that out: it
  // goes back in, as the newest, and the earlier one is kept.
  std::string earlier;
  if (!Steps().SwapInto(back, path, NextTemporaryPath(dir, NameOf(path)), earlier) ||
      earlier.empty()) {
    earlier = back;
  }
  const std::string keptAs = KeepVisible(earlier, path);
  return KeptFailure(Operation::kCheck, path, 0,
                     "another program changed the file meanwhile, and again",
                     keptAs.empty() ? earlier : keptAs);
}

namespace {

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

// Puts the staged file `temp` in the place of the file at `path` where the system has no
// exchange (Windows), never over a file that was not checked. From its check until it is out
// of the way the file is held, so that nobody may write, rename or delete it; held, it must
// be the file read as `original`, with the bytes of its backup copy `copy` (where there is
// one). It is then renamed aside by its handle, to a name that tells its save, and `temp`
// takes the freed name only where nothing came there meanwhile: a file that a game made
// there stays, and the one set aside goes, which nobody could write and whose bytes the
// backup holds. A run killed between the two renames leaves the save aside: the next run
// puts it back (PutBackSetAsideSaves).
Status PutAsideAndPlace(const std::string& temp, const std::string& path,
                        const FileIdentity& original, const std::string& copy,
                        bool otherNameReplaced, std::vector<std::string>& setAside) {
  sys::File held;
  sys::FileInfo now;
  if (Status step = Steps().HoldForReplace(path, held, now); !step) return step;
  if (otherNameReplaced) now.identity.changed = original.changed;
  bool same = now.regular && now.identity == original;
  if (same && !copy.empty()) {
    sys::File copied;
    sys::FileInfo info;
    if (!OpenRegular(copy, copied, info)) return SystemFailure(Operation::kCheck, path);
    same = info.identity.size == now.identity.size && SameBytes(held, copied, info.identity.size);
  }
  if (!same)
    return ToolFailure(Operation::kCheck, path, "another program changed the file meanwhile");
  const std::string aside = FolderOf(path) + AsideName(NameOf(path));
  bool existed = false;
  if (Status step = Steps().RenameHeld(path, held, aside, existed); !step) return step;
  const Status placed = Steps().RenameNew(temp, path, existed);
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
    return ToolFailure(Operation::kCheck, path, "another program changed the file meanwhile");
  }
  // Back under its name, where that is free; else the next run finds it aside.
  bool taken = false;
  sys::RenameHeld(held, path, taken);
  return placed;
}

}  // namespace

Status WriteBack::Commit() {
  // Only a file that is wholly on disk may take its save's place: when a flush fails, the
  // files flushed before it are still put in place.
  Status status = FlushOpen();
  std::vector<std::string> setAside;  // the saves replaced on Windows, where they lie aside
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
        if (sys::PutsAsideToReplace()) {
          step = PutAsideAndPlace(file.temp, file.path, file.original, file.copy, otherNameReplaced,
                                  setAside);
          break;
        }
        step = CheckUnchanged(file.path, file.original, otherNameReplaced);
        if (step) step = SwapChecked(file);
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
  // The file whose step failed may have been swapped in and back, or kept aside: its folder too.
  if (renamed < durable_ && !Planted("skip-swap-back-flush")) {
    folders.push_back(FolderOf(staged_[renamed].path));
  }
  // Only the backup copies ask for their folder's flush: a planted fault leaves it out, and
  // another one every other commit's.
  const bool skipFolderFlush = foldersToFlush_.empty() ? Planted("skip-renamed-folder-flush")
                                                       : Planted("skip-backup-folder-flush");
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
  // The saves set aside are the files read, which the backup holds: removed by their
  // handles (read-only ones too); one that stays is removed by the next run.
  for (const std::string& aside : setAside) {
    sys::File held;
    if (sys::HoldForReplace(aside, held) == HoldResult::kHeld) sys::RemoveHeld(held);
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
