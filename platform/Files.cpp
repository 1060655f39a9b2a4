// The file steps of a run, written once for both systems over the calls of System.h. Each
// step that tests can make fail or kill (see FaultInjection.h) is marked here and only here.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "platform/TemporaryName.h"

namespace platform {
namespace {

// Temporary files are numbered within the run. Leftovers of a killed run are removed
// before any is made, so a taken number is rare: the next one is tried.
std::string NextTemporaryPath(const std::string& dir) {
  static unsigned serial = 0;
  return dir + TemporaryName(++serial);
}

constexpr int kTemporaryNameTries = 100;

// A new temporary file in `dir`: its path, and the file open for writing.
bool CreateTemporary(const std::string& dir, std::string& path, sys::File& file) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    path = NextTemporaryPath(dir);
    bool existed = false;
    if (sys::CreateNew(path, file, existed)) return true;
    if (!existed) return false;
  }
  return false;
}

std::string FolderOf(const std::string& path) {
  const std::size_t last = sys::LastSeparator(path);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// The files written and kept open for their flush together, at most: a batch. A folder of
// thousands of saves must not run out of handles, so a batch leaves a margin of those the
// process may still open, for the file being read, a listing, a folder's flush.
constexpr std::size_t kMaxBatch = 256;
constexpr std::size_t kHandleMargin = 8;
constexpr std::size_t kFlushThreads = 8;

std::size_t BatchSize() {
  std::size_t left = sys::HandlesLeft();
  if (const std::size_t injected = InjectedHandlesLeft(); injected != 0) {
    left = std::min(left, injected);
  }
  return std::clamp<std::size_t>(left > kHandleMargin ? left - kHandleMargin : 1, 1, kMaxBatch);
}

// Tries `open` (true on success); when it fails for want of a handle while files of a batch
// are open, flushes those with `flushBatch` and tries once more: no file is blamed for the
// handles that the batch took.
template <typename Open, typename FlushBatch>
bool OpenWithHandles(Open open, bool batchOpen, FlushBatch flushBatch) {
  if (open()) return true;
  if (!batchOpen || !sys::OutOfHandles()) return false;
  return flushBatch() && open();
}

// Flushes each file on the handle that wrote it, and closes it. The flushes run several at
// once: a disk serves flushes that come together about as fast as one, where one after the
// other each waits for its own. The failure points are passed in order first, so that a
// test sees the same operations in the same order whatever the timing. Answers, for each
// file, whether it could not be flushed.
std::vector<char> FlushTogether(const std::vector<std::string>& paths,
                                std::vector<sys::File>& files) {
  std::vector<char> failed(files.size(), 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    failed[i] = InjectedFailure(Operation::kFlush, paths[i]) ? 1 : 0;
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      if (!failed[i]) failed[i] = sys::Flush(files[i]) && files[i].Close() ? 0 : 1;
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>(kFlushThreads, files.size()) - (files.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones there are, this one among them, do it all.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  files.clear();
  return failed;
}

// A regular file that this tool made (its exact temporary form), never a link or a folder.
bool IsLeftover(const std::string& path) {
  sys::FileInfo info;
  return sys::DescribeEntry(path, info) && info.regular;
}

}  // namespace

HoldResult HoldFolder(const std::string& dir, File& hold) {
  if (InjectedFailure(Operation::kHold, dir)) return sys::HoldResult::kBusy;
  return sys::HoldFolder(dir, hold);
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
    if (IsLeftover(dir + name) && !InjectedFailure(Operation::kRemove, dir + name)) {
      sys::Remove(dir + name);
    }
  }
}

bool ListMatching(const std::string& dir, const std::string& pattern,
                  std::vector<std::string>& names) {
  if (InjectedFailure(Operation::kList, dir + pattern)) return false;
  return sys::ListNames(dir, pattern, names);
}

bool PathExists(const std::string& path) {
  if (InjectedFailure(Operation::kExists, path)) return false;
  return sys::Exists(path);
}

bool IsPlainFolder(const std::string& path) { return sys::KindOf(path) == EntryKind::kFolder; }

bool IsLink(const std::string& path) {
  sys::FileInfo info;
  return sys::DescribeEntry(path, info) && info.link;
}

EntryKind KindOf(const std::string& path) {
  if (InjectedFailure(Operation::kExists, path)) return EntryKind::kNone;
  return sys::KindOf(path);
}

bool SameFolder(const std::string& a, const std::string& b) {
  // By what the system tells a folder by, not by how the paths are spelt. On Windows what
  // is not on a disk (a device, a pipe) is described with no identity at all.
  sys::FileInfo first, second;
  return sys::DescribeEntry(a, first) && sys::DescribeEntry(b, second) && first.folder &&
         second.folder && first.identity.fileId != 0 &&
         first.identity.device == second.identity.device &&
         first.identity.fileId == second.identity.fileId;
}

bool CreateBackupFolder(const std::string& path, const std::string& ownerFolder) {
  if (InjectedFailure(Operation::kCreateFolder, path)) return false;
  // Its entry is made durable as well: the copies inside are worth nothing without it.
  return sys::MakeFolder(path) && sys::GiveFolderOwnerOf(ownerFolder, path) &&
         sys::SyncFolder(FolderOf(path));
}

BackupCopies::BackupCopies(std::string fromDir, std::string backupDir)
    : fromDir_(std::move(fromDir)), backupDir_(std::move(backupDir)), batch_(BatchSize()) {}

// The copies written when a later one failed are complete: they are kept, as each would be.
BackupCopies::~BackupCopies() { FlushPending(); }

bool BackupCopies::Add(const std::string& name) {
  if (pending_.size() >= batch_ && !FlushPending()) return false;
  failedName_ = name;
  const std::string from = fromDir_ + name, to = backupDir_ + name;
  if (InjectedFailure(Operation::kCopy, from)) return false;
  const auto flushBatch = [this] { return FlushPending(); };
  sys::File in;
  sys::FileInfo before;
  if (!OpenWithHandles([&] { return sys::OpenForReading(from, in, before); }, !pending_.empty(),
                       flushBatch) ||
      !before.regular) {
    return false;
  }
  Pending copy{name, "", {}};
  if (InjectedFailure(Operation::kCreateTemp, to) ||
      !OpenWithHandles([&] { return CreateTemporary(backupDir_, copy.temp, copy.file); },
                       !pending_.empty(), flushBatch)) {
    return false;
  }
  // A save that the game wrote while it was being copied gives no copy of anything it was.
  sys::FileInfo after;
  const bool copied = sys::KeepAttributes(from, copy.file, sys::Owner::kMayChange) &&
                      sys::GiveOwnerOf(fromDir_, copy.file) &&
                      !InjectedFailure(Operation::kWrite, to) && sys::CopyContents(in, copy.file) &&
                      sys::DescribeOpen(in, after) && after.identity == before.identity;
  if (!copied) {
    copy.file.Close();
    sys::Remove(copy.temp);  // a copy that cannot be finished gives its room back
    return false;
  }
  sys::StartWriteback(copy.file);  // the disk works on it while the next copies are made
  identities_[name] = before.identity;
  pending_.push_back(std::move(copy));
  return true;
}

// Flushes each copy on the handle that wrote it, then renames it to its save's name: only a
// copy that is on disk is ever found under that name. At the first copy that fails, it and
// the ones after it are removed.
bool BackupCopies::FlushPending() {
  std::vector<std::string> paths;
  std::vector<sys::File> files;
  for (Pending& copy : pending_) {
    paths.push_back(backupDir_ + copy.name);
    files.push_back(std::move(copy.file));
  }
  const std::vector<char> failed = FlushTogether(paths, files);
  bool ok = true;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (ok && (failed[i] || InjectedFailure(Operation::kRename, paths[i]) ||
               !sys::RenameReplacing(pending_[i].temp, paths[i]))) {
      ok = false;
      failedName_ = pending_[i].name;
    }
    if (!ok) sys::Remove(pending_[i].temp);
  }
  pending_.clear();
  return ok;
}

bool BackupCopies::MakeDurable() {
  if (!FlushPending()) return false;
  failedName_.clear();
  const std::string folder = backupDir_.substr(0, backupDir_.size() - 1);
  return !InjectedFailure(Operation::kSyncFolder, folder) && sys::SyncFolder(backupDir_);
}

const FileIdentity* BackupCopies::IdentityOf(const std::string& name) const {
  const auto copied = identities_.find(name);
  return copied != identities_.end() ? &copied->second : nullptr;
}

bool OpenInputFile(const std::string& path, InputFile& input) {
  if (InjectedFailure(Operation::kRead, path)) return false;
  sys::FileInfo info;
  if (!sys::OpenForReading(path, input.file, info) || !info.regular) return false;
  input.identity = info.identity;
  return true;
}

bool ReadUpTo(InputFile& input, std::vector<std::uint8_t>& content, std::size_t total) {
  const std::uint64_t size = input.identity.size;
  if (size > content.max_size()) return false;
  const std::size_t wanted = total < size ? total : static_cast<std::size_t>(size);
  std::size_t done = content.size();
  if (done >= wanted) return true;
  content.resize(wanted);
  while (done < wanted) {
    std::size_t got = 0;
    // An error, or the file shrank while being read: never padded with zeros.
    if (!sys::ReadSome(input.file, content.data() + done, wanted - done, got) || got == 0) {
      content.resize(done);
      return false;
    }
    done += got;
  }
  return true;
}

WriteBack::WriteBack() : batch_(BatchSize()) {}

WriteBack::~WriteBack() {
  open_.clear();
  for (const Staged& file : staged_) sys::Remove(file.temp);
}

bool WriteBack::Stage(const std::string& path, const std::uint8_t* data, std::size_t size,
                      const FileIdentity* original) {
  if (failed_ || (open_.size() >= batch_ && !FlushOpen())) return false;
  Staged file{path, "", original != nullptr, original != nullptr ? *original : FileIdentity{}};
  sys::File out;
  if (InjectedFailure(Operation::kCreateTemp, path) ||
      !OpenWithHandles([&] { return CreateTemporary(FolderOf(path), file.temp, out); },
                       !open_.empty(), [this] { return FlushOpen(); })) {
    return false;
  }
  // A save whose owner its replacement cannot have is not replaced. A file that is new
  // there belongs to the owner of its folder, as backup copies do.
  if (!sys::KeepAttributes(path, out, sys::Owner::kKeep) ||
      (original == nullptr && !sys::GiveOwnerOf(FolderOf(path), out)) ||
      InjectedFailure(Operation::kWrite, path) || !sys::WriteAll(out, data, size)) {
    out.Close();
    sys::Remove(file.temp);
    return false;
  }
  sys::StartWriteback(out);  // the disk works on it while the next save is converted
  staged_.push_back(std::move(file));
  open_.push_back(std::move(out));
  return true;
}

// Flushes the open staged files on the handles that wrote them, and closes them. Once a
// flush has failed, that file and every one staged after it stay where they are, whatever
// is called after: only the ones before it are ever put in place.
bool WriteBack::FlushOpen() {
  if (failed_) return false;
  const std::size_t first = staged_.size() - open_.size();
  std::vector<std::string> paths;
  for (std::size_t i = first; i < staged_.size(); ++i) paths.push_back(staged_[i].path);
  const std::vector<char> failed = FlushTogether(paths, open_);
  const std::size_t flushed =
      static_cast<std::size_t>(std::find(failed.begin(), failed.end(), 1) - failed.begin());
  durable_ = first + flushed;
  failed_ = flushed < failed.size();
  return !failed_;
}

bool WriteBack::Commit() {
  // Only a file that is wholly on disk may take its save's place: when a flush fails, the
  // files flushed before it are still put in place.
  bool ok = FlushOpen();
  std::size_t renamed = 0;
  while (renamed < durable_) {
    const Staged& file = staged_[renamed];
    sys::FileInfo now;
    // A save that changed since it was read (a game wrote it), or that is a link now,
    // keeps what it holds.
    if (InjectedFailure(Operation::kCheck, file.path) ||
        (file.checked &&
         !(sys::DescribeEntry(file.path, now) && now.regular && now.identity == file.original)) ||
        InjectedFailure(Operation::kRename, file.path) ||
        !sys::RenameReplacing(file.temp, file.path)) {
      ok = false;
      break;
    }
    ++renamed;
  }
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    if (i >= renamed) {
      sys::Remove(staged_[i].temp);
      continue;
    }
    const std::string folder = FolderOf(staged_[i].path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  staged_.clear();
  open_.clear();
  durable_ = 0;
  failed_ = false;
  // The renames have happened; a failed folder flush cannot undo them.
  for (const std::string& folder : folders) {
    if (!InjectedFailure(Operation::kSyncFolder, folder)) sys::SyncFolder(folder);
  }
  return ok;
}

bool ReplaceFileContent(const std::string& path, const std::uint8_t* data, std::size_t size,
                        const FileIdentity* original) {
  WriteBack writeBack;
  return writeBack.Stage(path, data, size, original) && writeBack.Commit();
}

}  // namespace platform
