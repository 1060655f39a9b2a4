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

// Copies kept open for their flush at most, so that a folder of thousands of saves does not
// run out of file handles; past that the ones written so far are flushed together.
constexpr std::size_t kMaxUnflushedCopies = 256;
constexpr std::size_t kFlushThreads = 8;

// Flushes each file on the handle that wrote it, and closes it. The flushes run several at
// once: a disk serves flushes that come together about as fast as one, where one after the
// other each waits for its own. The failure points are passed in order first, so that a
// test sees the same operations in the same order whatever the timing. Answers the index of
// the first file that could not be flushed, or the count when all were.
std::size_t FlushTogether(const std::vector<std::string>& paths, std::vector<sys::File>& files) {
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
  return static_cast<std::size_t>(std::find(failed.begin(), failed.end(), 1) - failed.begin());
}

}  // namespace

std::size_t LastSeparator(std::string_view path) { return sys::LastSeparator(std::string(path)); }

char PathSeparator() { return sys::PathSeparator(); }

std::string ProgramPath() { return sys::ProgramPath(); }

sys::HoldResult HoldFolder(const std::string& dir, sys::File& hold) {
  if (InjectedFailure(Operation::kHold, dir)) return sys::HoldResult::kBusy;
  return sys::HoldFolder(dir, hold);
}

void RemoveLeftoverTemporaryFiles(const std::string& dir) {
  for (const char* pattern : {kTemporaryPattern, kOldTemporaryPattern}) {
    std::vector<std::string> names;
    sys::ListNames(dir, pattern, names);  // what cannot be listed cannot be removed either
    for (const std::string& name : names) {
      // A leftover that stays only takes a number: the next temporary file takes another.
      if (!InjectedFailure(Operation::kRemove, dir + name)) sys::Remove(dir + name);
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

EntryKind KindOf(const std::string& path) {
  if (InjectedFailure(Operation::kExists, path)) return EntryKind::kNone;
  return sys::KindOf(path);
}

bool SameFolder(const std::string& a, const std::string& b) {
  // By what the system tells a folder by, not by how the paths are spelt. On Windows what
  // is not on a disk (a device, a pipe) is described with no identity at all.
  sys::FileInfo first, second;
  return sys::Describe(a, first) && sys::Describe(b, second) && !first.regular && !second.regular &&
         first.identity.fileId != 0 && first.identity.device == second.identity.device &&
         first.identity.fileId == second.identity.fileId;
}

bool CreateBackupFolder(const std::string& path, const std::string& ownerFolder) {
  if (InjectedFailure(Operation::kCreateFolder, path)) return false;
  // Its entry is made durable as well: the copies inside are worth nothing without it.
  return sys::MakeFolder(path) && sys::GiveFolderOwnerOf(ownerFolder, path) &&
         sys::SyncFolder(FolderOf(path));
}

BackupCopies::BackupCopies(std::string fromDir, std::string backupDir)
    : fromDir_(std::move(fromDir)), backupDir_(std::move(backupDir)) {}

bool BackupCopies::Add(const std::string& name) {
  if (unflushed_.size() >= kMaxUnflushedCopies && !FlushWritten()) return false;
  failedName_ = name;
  const std::string from = fromDir_ + name, to = backupDir_ + name;
  if (InjectedFailure(Operation::kCopy, from)) return false;
  sys::File in;
  sys::FileInfo info;
  if (!sys::OpenForReading(from, in, info) || !info.regular) return false;
  std::string temp;
  sys::File out;
  if (InjectedFailure(Operation::kCreateTemp, to) || !CreateTemporary(backupDir_, temp, out)) {
    return false;
  }
  const bool copied = sys::KeepAttributes(from, out) && sys::GiveOwnerOf(fromDir_, out) &&
                      !InjectedFailure(Operation::kWrite, to) && sys::CopyContents(in, out) &&
                      !InjectedFailure(Operation::kRename, to) && sys::RenameReplacing(temp, to);
  if (!copied) {
    out.Close();
    sys::Remove(temp);  // a copy that cannot be finished gives its room back
    return false;
  }
  sys::StartWriteback(out);  // the disk works on it while the next copies are made
  unflushed_.push_back(name);
  unflushedFiles_.push_back(std::move(out));
  return true;
}

// Flushes each copy on the handle that wrote it, then closes it.
bool BackupCopies::FlushWritten() {
  std::vector<std::string> paths;
  for (const std::string& name : unflushed_) paths.push_back(backupDir_ + name);
  const std::size_t failed = FlushTogether(paths, unflushedFiles_);
  if (failed < unflushed_.size()) failedName_ = unflushed_[failed];
  const bool flushed = failed == unflushed_.size();
  unflushed_.clear();
  unflushedFiles_.clear();
  return flushed;
}

bool BackupCopies::MakeDurable() {
  if (!FlushWritten()) return false;
  failedName_.clear();
  const std::string folder = backupDir_.substr(0, backupDir_.size() - 1);
  return !InjectedFailure(Operation::kSyncFolder, folder) && sys::SyncFolder(backupDir_);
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

WriteBack::~WriteBack() {
  open_.clear();
  for (const Staged& file : staged_) sys::Remove(file.temp);
}

bool WriteBack::Stage(const std::string& path, const std::uint8_t* data, std::size_t size,
                      const FileIdentity* original) {
  if (failed_ || (open_.size() >= kMaxUnflushedCopies && !FlushOpen())) return false;
  Staged file{path, "", original != nullptr, original != nullptr ? *original : FileIdentity{}};
  sys::File out;
  if (InjectedFailure(Operation::kCreateTemp, path) ||
      !CreateTemporary(FolderOf(path), file.temp, out)) {
    return false;
  }
  if (!sys::KeepAttributes(path, out) || InjectedFailure(Operation::kWrite, path) ||
      !sys::WriteAll(out, data, size)) {
    out.Close();
    sys::Remove(file.temp);
    return false;
  }
  sys::StartWriteback(out);  // the disk works on it while the next save is converted
  staged_.push_back(std::move(file));
  open_.push_back(std::move(out));
  return true;
}

// Flushes the open staged files on the handles that wrote them, then closes them. At the
// first failure, that one and the ones after it stay unflushed.
bool WriteBack::FlushOpen() {
  const std::size_t first = staged_.size() - open_.size();
  std::vector<std::string> paths;
  for (std::size_t i = first; i < staged_.size(); ++i) paths.push_back(staged_[i].path);
  const std::size_t failed = FlushTogether(paths, open_);
  flushed_ = first + failed;
  const bool flushedAll = failed == open_.size();
  failed_ = !flushedAll;  // what was staged after a file that failed is never put in place
  open_.clear();
  return flushedAll;
}

bool WriteBack::Commit() {
  // Only a file that is wholly on disk may take its save's place: when a flush fails, the
  // files flushed before it are still put in place.
  const bool flushedAll = FlushOpen();
  bool ok = flushedAll;
  std::size_t renamed = 0;
  while (renamed < flushed_) {
    const Staged& file = staged_[renamed];
    sys::FileInfo now;
    // A save that changed since it was read (a game wrote it) keeps what it now holds.
    if (InjectedFailure(Operation::kCheck, file.path) ||
        (file.checked && !(sys::Describe(file.path, now) && now.identity == file.original)) ||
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
  flushed_ = 0;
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
