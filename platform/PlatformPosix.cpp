// Linux implementation of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <langinfo.h>
#include <malloc.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "platform/Wildcard.h"

namespace platform {
namespace {

std::string FoldedName(const std::string& name) {
  std::string folded = name;
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
  return folded;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Makes a new or renamed entry of `folder` durable.
bool SyncFolder(const std::string& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace

void KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // blocks up to 32 MiB from the heap, not mapped apart
  mallopt(M_TRIM_THRESHOLD, 1 << 30);   // the heap's free top kept up to 1 GiB
#endif
}

char PathSeparator() { return '/'; }

std::size_t LastSeparator(std::string_view path) { return path.rfind('/'); }

std::string ProgramPath() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::vector<std::string> ListMatching(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  if (InjectedFailure(Operation::kList, dir + pattern)) return names;
  DIR* stream = ::opendir(dir.empty() ? "." : dir.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (WildcardMatch(pattern, name)) names.push_back(name);
  }
  ::closedir(stream);
  // The directory's own order is arbitrary: fix one, by name without regard to ASCII case.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string fa = FoldedName(a), fb = FoldedName(b);
    return fa != fb ? fa < fb : a < b;
  });
  return names;
}

bool PathExists(const std::string& path) {
  if (InjectedFailure(Operation::kExists, path)) return false;
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool CreateFolder(const std::string& path) {
  if (InjectedFailure(Operation::kCreateFolder, path)) return false;
  // Its entry is made durable as well: the copies inside are worth nothing without it.
  return ::mkdir(path.c_str(), 0777) == 0 && SyncFolder(FolderOf(path));
}

bool CopyFileContents(const std::string& from, const std::string& to) {
  if (InjectedFailure(Operation::kCopy, from)) return false;
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;
  struct stat info;
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777));
  if (out.get() < 0) return false;
  // Copied inside the kernel where it can; by reads and writes where it cannot (another
  // file system, an older kernel), from where the kernel stopped.
  for (;;) {
    const ssize_t copied = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied == 0) return out.Close();
    if (copied < 0) break;
  }
  if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
  std::vector<std::uint8_t> chunk(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (!WriteAll(out.get(), chunk.data(), static_cast<std::size_t>(got))) return false;
  }
  return out.Close();
}

bool MakeFolderDurable(const std::string& folder) {
  if (InjectedFailure(Operation::kSyncFolder, folder)) return false;
  // All that is waiting to be written on the folder's file system, which holds the copies.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::syncfs(fd.get()) == 0;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& content) {
  content.clear();
  if (InjectedFailure(Operation::kRead, path)) return false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > content.max_size()) return false;
  content.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t got = ::read(fd.get(), content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file shrank while being read
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool ReplaceFileContent(const std::string& path, const std::uint8_t* data, std::size_t size) {
  struct stat info;
  const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0666;
  const std::string temp = path + ".savemigrate-tmp";
  if (InjectedFailure(Operation::kCreateTemp, path)) return false;
  // O_EXCL never follows a link left at the temporary name; a temporary file left by a
  // run that was killed is removed and made again.
  const auto openTemp = [&] {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  };
  int rawFd = openTemp();
  if (rawFd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) rawFd = openTemp();
  Fd fd(rawFd);
  if (fd.get() < 0) return false;
  const bool ok = ::fchmod(fd.get(), mode) == 0 && !InjectedFailure(Operation::kWrite, path) &&
                  WriteAll(fd.get(), data, size) && !InjectedFailure(Operation::kFlush, path) &&
                  ::fsync(fd.get()) == 0 && fd.Close() &&
                  !InjectedFailure(Operation::kRename, path) &&
                  ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));  // the rename has happened; a failed folder sync cannot undo it
  return true;
}

void KillThisProcess() {
  ::raise(SIGKILL);
  ::_exit(128 + SIGKILL);  // not reached
}

ConsoleKind DetectConsoleKind() {
  if (!::isatty(STDOUT_FILENO)) return ConsoleKind::kRecordBytes;
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  const std::string charset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, previous.c_str());
  std::string folded = FoldedName(charset);
  folded.erase(
      std::remove_if(folded.begin(), folded.end(), [](char c) { return c == '-' || c == '_'; }),
      folded.end());
  const bool shiftJis = folded == "shiftjis" || folded == "sjis" || folded == "cp932" ||
                        folded == "windows31j" || folded == "shiftjisx0213";
  return shiftJis ? ConsoleKind::kRecordBytes : ConsoleKind::kUtf8Terminal;
}

void WriteStdout(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void WriteWideConsole(std::string_view bytes, TextOrigin) { WriteStdout(bytes); }

void FlushStdout() { std::fflush(stdout); }

}  // namespace platform
