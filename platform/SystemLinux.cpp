// The Linux system calls behind the platform layer, and its console.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/ConsoleIo.h"
#include "platform/FaultInjection.h"
#include "platform/Process.h"
#include "platform/ReportEnvironment.h"
#include "platform/Status.h"
#include "platform/System.h"
#include "platform/Wildcard.h"

namespace platform {
namespace sys {
namespace {

int Fd(const File& file) { return static_cast<int>(file.native()); }

std::string FoldedName(const std::string& name) {
  std::string folded = name;
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
  return folded;
}

FileInfo InfoOf(const struct stat& status) {
  FileInfo info;
  info.regular = S_ISREG(status.st_mode);
  info.folder = S_ISDIR(status.st_mode);
  info.link = S_ISLNK(status.st_mode);
  info.identity.device = status.st_dev;
  info.identity.fileId = status.st_ino;
  info.identity.size = static_cast<std::uint64_t>(status.st_size);
  info.identity.modified =
      std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  info.identity.changed = std::int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec;
  info.identity.access = {status.st_uid, status.st_gid,
                          static_cast<std::uint32_t>(status.st_mode & 07777)};
  return info;
}

// Gives the file `owner` and `group` where it has others. Only root may give a file to
// another user: with Owner::kMayChange a refusal is no fault, the file is then the running
// user's, with `group` where the runner may give it (a group of theirs), or else without the
// group bits of `permissions`.
bool GiveOwner(int fd, uid_t owner, gid_t group, Owner keep, mode_t& permissions) {
  struct stat own;
  if (::fstat(fd, &own) != 0) return false;
  if (own.st_uid == owner && own.st_gid == group) return true;
  if (::fchown(fd, owner, group) == 0) return true;
  if (keep == Owner::kKeep || errno != EPERM) return false;
  if (own.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
    permissions &= ~mode_t{070};
  }
  return true;
}

// The path in /proc that leads to what `fd` has open, whatever its name is now.
std::string OpenPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

bool File::Close() {
  if (handle_ == kNone) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  return ::close(fd) == 0;
}

std::string ProgramPath() {
  // The link's length is not known beforehand: the buffer grows until the whole path fits.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
    std::string path(size, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
  }
  return {};
}

char PathSeparator() { return '/'; }

bool OpenFolder(const std::string& dir, File& folder) {
  // Without its separator: a trailing one would have the link at the end followed.
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  folder.Adopt(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (Fd(folder) >= 0) return true;
  folder.Adopt(-1);
  return false;
}

// The kernel resolves /proc/self/fd/N to the open folder itself, whatever has been renamed
// or put at its path since; the tool cannot run without /proc anyway (ProgramPath).
std::string PinnedPath(const File& folder, const std::string&) {
  return OpenPath(Fd(folder)) + "/";
}

bool DescribeProgram(FileInfo& info) {
  struct stat status;
  if (::stat("/proc/self/exe", &status) != 0) return false;
  info = InfoOf(status);
  return true;
}

namespace {

// Opens the folder at the full path `dir` one name at a time from the root, never through a
// link. The program's path, as /proc tells it, has no link on the way: one there now is a
// folder put in place of another since, which would lead the run elsewhere. The folders on
// the way are only passed through (O_PATH), as a folder that may be entered but not listed
// allows; the last is opened to be read and held.
bool OpenWithoutLinks(const std::string& dir, File& folder) {
  constexpr int kOnTheWay = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  constexpr int kLast = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  std::size_t begin = dir.find_first_not_of('/');
  if (begin == std::string::npos) {
    folder.Adopt(::open("/", kLast));
    return Fd(folder) >= 0;
  }
  folder.Adopt(::open("/", kOnTheWay));
  while (Fd(folder) >= 0) {
    const std::size_t end = std::min(dir.find('/', begin), dir.size());
    const std::string name = dir.substr(begin, end - begin);
    begin = dir.find_first_not_of('/', end);
    const bool last = begin == std::string::npos;
    File next;
    next.Adopt(::openat(Fd(folder), name.c_str(), last ? kLast : kOnTheWay));
    folder = std::move(next);
    if (last) return Fd(folder) >= 0;
  }
  return false;
}

}  // namespace

HoldResult HoldFolder(const std::string& dir, File& hold) {
  if (dir.empty() || dir[0] != '/' || !OpenWithoutLinks(dir, hold)) return HoldResult::kFailed;
  // The lock belongs to the open folder: it ends with the process, however that ends.
  if (::flock(Fd(hold), LOCK_EX | LOCK_NB) == 0) return HoldResult::kHeld;
  const bool busy = errno == EWOULDBLOCK;
  hold.Close();
  return busy ? HoldResult::kBusy : HoldResult::kFailed;
}

bool ListNames(const std::string& dir, const std::string& pattern,
               std::vector<std::string>& names) {
  DIR* stream = ::opendir(dir.empty() ? "." : dir.c_str());
  if (stream == nullptr) return false;
  std::vector<std::string> found;
  // readdir gives no sign of its end but a null: errno tells an error from the end.
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (WildcardMatch(pattern, name)) found.push_back(name);
  }
  const bool complete = errno == 0;
  ::closedir(stream);
  if (!complete) return false;
  // The directory's own order is arbitrary: fix one, by name without regard to ASCII case.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    const std::string fa = FoldedName(a), fb = FoldedName(b);
    return fa != fb ? fa < fb : a < b;
  });
  names.insert(names.end(), found.begin(), found.end());
  return true;
}

bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

EntryKind KindOf(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return EntryKind::kNone;
  return S_ISDIR(status.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
}

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool SyncFolder(const std::string& dir) {
  File folder;
  folder.Adopt(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return Fd(folder) >= 0 && ::fsync(Fd(folder)) == 0;
}

namespace {

// syncfs reports the errors of writing back any file of its file system from Linux 5.8 on;
// before, only those of the file system's own flush.
bool FlushReportsEveryError() {
  struct utsname name {};
  int major = 0, minor = 0;
  return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
         (major > 5 || (major == 5 && minor >= 8));
}

// The file systems whose flush writes out the data of every file and then commits the
// journal (or the log, or the tree) that holds the folders' entries: after it, every name
// made before is on the disk too. tmpfs has nothing to write. FUSE passes no such flush on
// to the program that stores the files, and FAT and exFAT keep no journal: not these.
bool FlushesEntriesWithData(unsigned long type) {
  return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC ||
         type == TMPFS_MAGIC;
}

}  // namespace

bool OpenFileSystemFlush(const std::string& dir, File& folder) {
  static const bool reportsEveryError = FlushReportsEveryError();
  if (!reportsEveryError) return false;
  // The errors syncfs reports are those that came after this open.
  folder.Adopt(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct statfs system {};
  if (Fd(folder) >= 0 && ::fstatfs(Fd(folder), &system) == 0 &&
      FlushesEntriesWithData(static_cast<unsigned long>(system.f_type))) {
    return true;
  }
  folder.Close();
  return false;
}

bool FlushFileSystem(File& folder) { return ::syncfs(Fd(folder)) == 0; }

bool OpenForReading(const std::string& path, File& file, FileInfo& info) {
  // What is at `path` is held without being opened (O_PATH opens no device, waits on no
  // FIFO) and looked at; only a regular file is then opened, through that hold, so that
  // nothing put at `path` meanwhile is opened instead.
  file.Close();
  File held;
  held.Adopt(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat status;
  if (Fd(held) < 0 || ::fstat(Fd(held), &status) != 0) return false;
  info = InfoOf(status);
  if (!info.regular) return true;
  file.Adopt(::open(OpenPath(Fd(held)).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (Fd(file) < 0 || ::fstat(Fd(file), &status) != 0) {
    file.Close();
    return false;
  }
  info = InfoOf(status);
  return true;
}

bool OpenRegularFile(const std::string& path, File& file, FileInfo& info) {
  // Never waits on a FIFO; a device can be made there by root alone.
  file.Adopt(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (Fd(file) < 0 || ::fstat(Fd(file), &status) != 0 || !S_ISREG(status.st_mode)) {
    file.Close();
    return false;
  }
  info = InfoOf(status);
  return true;
}

bool DescribeOpen(File& file, FileInfo& info) {
  struct stat status;
  if (::fstat(Fd(file), &status) != 0) return false;
  info = InfoOf(status);
  return true;
}

bool DescribeEntry(const std::string& path, FileInfo& info) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return false;
  info = InfoOf(status);
  return true;
}

bool DescribeTarget(const std::string& path, FileInfo& info) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  info = InfoOf(status);
  return true;
}

bool CreateNew(const std::string& path, File& file, bool& existed) {
  // O_EXCL never follows a link left at the name.
  file.Adopt(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  existed = Fd(file) < 0 && errno == EEXIST;
  if (Fd(file) >= 0) return true;
  file.Adopt(-1);
  return false;
}

bool ReadSome(File& file, std::uint8_t* data, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(Fd(file), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got = static_cast<std::size_t>(n);
    return true;
  }
}

// At most this much per write: a larger one lets the page cache take pages of 2 MiB and
// more, cleared as they are taken, and a large save was seen written ten times slower in one
// write than in pieces of this size.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

bool WriteAll(File& file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(Fd(file), data, std::min(size, kWriteChunk));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {  // no error, no progress: errno still holds an older call's
      errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CopyContents(File& from, File& to) {
  // Copied inside the kernel where it can; by reads and writes where it cannot (another
  // file system, an older kernel), from where the kernel stopped.
  for (;;) {
    const ssize_t copied = ::copy_file_range(Fd(from), nullptr, Fd(to), nullptr, 1 << 30, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied == 0) return true;
    if (copied < 0) break;
  }
  if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
  return CopyByChunks(from, to);
}

void StartWriteback(File& file) {
  ::sync_file_range(Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE);  // only a hint: errors come later
}

bool Flush(File& file) { return ::fsync(Fd(file)) == 0; }

bool KeepAttributes(const std::string& original, const FileAccess* opened, File& to, Owner owner) {
  FileAccess from;
  if (opened != nullptr) {
    from = *opened;
  } else {
    struct stat status;
    if (::stat(original.c_str(), &status) != 0) {
      if (errno != ENOENT) return false;
      // A new file: what any new file gets, read and write for all less the umask.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      return ::fchmod(Fd(to), 0666 & ~mask) == 0;
    }
    from = InfoOf(status).identity.access;
  }
  // The owner first: a change of owner may clear the set-user and set-group bits. A file
  // that is no replacement of its owner's (a backup copy, a file a restore makes) never
  // takes those two bits.
  mode_t permissions = from.permissions & (owner == Owner::kKeep ? 07777 : 01777);
  return GiveOwner(Fd(to), from.owner, from.group, owner, permissions) &&
         ::fchmod(Fd(to), permissions) == 0;
}

bool GiveOwnerOf(const std::string& reference, File& to) {
  struct stat status;
  mode_t unused = 0;
  return ::stat(reference.c_str(), &status) == 0 &&
         GiveOwner(Fd(to), status.st_uid, status.st_gid, Owner::kMayChange, unused);
}

bool GiveFolderOwnerOf(const std::string& reference, const std::string& folder) {
  File opened;
  opened.Adopt(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return Fd(opened) >= 0 && GiveOwnerOf(reference, opened);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

SwapResult SwapInto(const std::string& from, const std::string& to, const std::string&,
                    std::string& keptAt) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    keptAt = from;
    return SwapResult::kSwapped;
  }
  return errno == EINVAL || errno == ENOSYS ? SwapResult::kUnsupported : SwapResult::kFailed;
}

bool RenameNew(const std::string& from, const std::string& to, bool& existed) {
  existed = false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    existed = errno == EEXIST;
    return false;
  }
  // A file system that cannot rename so: a link at the new name, made only if the name is
  // free, then the old name removed.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) {
    existed = errno == EEXIST;
    return false;
  }
  // Nor links (exFAT, FAT): the name is taken first by an empty file made only if it is
  // free, and renamed over only while it is still that empty file. A program that writes
  // there in between keeps its file.
  File placeholder;
  placeholder.Adopt(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!placeholder.IsOpen()) {
    existed = errno == EEXIST;
    return false;
  }
  struct stat made {};
  const bool described = ::fstat(Fd(placeholder), &made) == 0;
  placeholder.Close();
  const auto stillThePlaceholder = [&] {
    struct stat now {};
    return described && ::lstat(to.c_str(), &now) == 0 && now.st_ino == made.st_ino &&
           now.st_dev == made.st_dev && S_ISREG(now.st_mode) && now.st_size == 0;
  };
  if (!stillThePlaceholder()) {
    existed = true;
    errno = EEXIST;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    if (stillThePlaceholder()) ::unlink(to.c_str());
    errno = error;
    return false;
  }
  return true;
}

// The exchange takes a file out in one step, and what it took out is looked at afterwards:
// no file is put aside for it.
bool PutsAsideToReplace() { return false; }
HoldResult HoldForReplace(const std::string&, File&) {
  errno = ENOTSUP;
  return HoldResult::kFailed;
}
bool RenameHeld(File&, const std::string&, bool& existed) {
  existed = false;
  errno = ENOTSUP;
  return false;
}
void KeepReadOnly(File&, const std::string&) {}
bool RemoveHeld(File&) {
  errno = ENOTSUP;
  return false;
}

bool SameName(const std::string& a, const std::string& b) { return a == b; }

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

// The descriptors open now, counted in /proc; where that is not mounted, by asking for each.
std::size_t OpenDescriptors(std::size_t limit) {
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(fds)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(fds);
    return count - 1;  // less the one that reads the folder
  }
  std::size_t count = 0;
  for (std::size_t fd = 0; fd < std::min<std::size_t>(limit, 1 << 16); ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++count;
  }
  return count;
}

}  // namespace

std::size_t HandlesLeft() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::size_t{1} << 20;
  }
  const auto total = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t used = OpenDescriptors(total);
  return used < total ? total - used : 0;
}

bool OutOfHandles(int code) { return code == EMFILE || code == ENFILE; }

int LastErrorCode() { return errno; }

std::string ErrorText(int code) {
  // strerror's buffer is shared by every thread; the flushes run on several.
  char text[256];
  return ::strerror_r(code, text, sizeof text);
}

}  // namespace sys

bool KeepStandardStreams() {
  // A descriptor of 0, 1 or 2 that is closed would be the next one a file of the run gets,
  // and the console's lines would go into it: each is taken by the null device first.
  // Where there is no null device (a bare container), the root folder takes the number:
  // a write to it fails, and nothing the run writes can reach it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
    if (opened < 0) return false;
    if (opened != fd) {  // not the lowest free one: never the case
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return true;
}

void KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // blocks up to 32 MiB from the heap, not mapped apart
  mallopt(M_TRIM_THRESHOLD, 1 << 30);   // the heap's free top kept up to 1 GiB
#endif
}

void KeepRunningWithoutConsole() {
  // A write to a closed pipe then fails with EPIPE, which the console ignores.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
}

void KillThisProcess() {
  ::raise(SIGKILL);
  ::_exit(128 + SIGKILL);  // not reached
}

namespace {

std::string LocaleCharset() {
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  std::string charset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, previous.c_str());
  charset = sys::FoldedName(charset);
  charset.erase(
      std::remove_if(charset.begin(), charset.end(), [](char c) { return c == '-' || c == '_'; }),
      charset.end());
  return charset;
}

}  // namespace

ConsoleKind DetectConsoleKind() {
  if (!::isatty(STDOUT_FILENO)) return ConsoleKind::kShiftJisBytes;
  const std::string charset = LocaleCharset();
  const bool shiftJis = charset == "shiftjis" || charset == "sjis" || charset == "cp932" ||
                        charset == "windows31j" || charset == "shiftjisx0213";
  return shiftJis ? ConsoleKind::kShiftJisBytes : ConsoleKind::kUtf8Terminal;
}

bool ConsoleReadsJapanese() {
  // The locale's language, as the C library takes it: LC_ALL, then LC_MESSAGES, then LANG.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

bool OutputIsConsole() { return ::isatty(STDOUT_FILENO) == 1; }

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
  // Room for any two longs, as the compiler counts them.
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  return std::string(text) + zone;
}

std::string SystemDescription() {
  struct utsname name {};
  if (::uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

const char* ReportLineEnd() { return "\n"; }

void WriteStdout(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

std::string FileNameForOutput(const std::string& name) { return name; }

void WriteWideConsole(std::string_view bytes, TextOrigin) { WriteStdout(bytes); }

bool FlushStdout() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

bool ReadStdinByte(char& c) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

QuickEditOff::QuickEditOff() = default;
QuickEditOff::~QuickEditOff() = default;

}  // namespace platform
