// The few system calls that differ between Linux and Windows, each as small as it can be.
// Everything built on them (the folder hold, temporary names, backup copies, the write-back)
// is written once, in the other files of platform/. One file per system implements
// this header: SystemLinux.cpp and SystemWindows.cpp.
//
// Paths are byte strings. On Linux they are the names as the file system holds them; on
// Windows they are UTF-8, turned into UTF-16 at each call, with the long-path prefix where
// a path needs it. No call here counts as a failure point: the steps of FileSteps.h are
// those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::sys {

// An open file or folder, closed when it goes out of scope.
class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return handle_ != kNone; }
  // False, with the reason in LastErrorCode, if the system reports a failure on closing (a
  // write that could not be stored): a failed step like any other.
  bool Close();

  // The system's handle: a file descriptor on Linux, a HANDLE on Windows.
  std::intptr_t native() const { return handle_; }
  void Adopt(std::intptr_t handle) {
    Close();
    handle_ = handle;
  }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// Who may read and write a file, as Linux keeps it; all zero on Windows, where the access
// rights are taken from a file's path (see KeepAttributes).
struct FileAccess {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;  // the mode's permission bits, set-id bits included
  bool operator==(const FileAccess&) const = default;
};

// What tells one file from another, and whether it has changed since it was last looked at.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t fileId = 0;  // the inode on Linux, the file index on Windows
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units
  // The last change of the content or of what the system keeps about the file (its
  // permissions, its links). A program that changes a file and puts its modification
  // time back cannot put this back.
  std::int64_t changed = 0;
  FileAccess access;
  bool operator==(const FileIdentity&) const = default;
};

struct FileInfo {
  bool regular = false;  // a plain file: not a folder, FIFO, socket or device
  bool folder = false;
  bool link = false;  // a symbolic link (on Windows a link or a junction), described as itself
  FileIdentity identity;
};

// --- The program and its folder

// The running program's own path, found without a fixed-size buffer; empty if the system
// cannot tell it.
std::string ProgramPath();
char PathSeparator();

// --- Holding the folder for one run

enum class HoldResult { kHeld, kBusy, kFailed };
// Takes an exclusive hold on `dir` (ending with the separator) that lasts while `hold` is
// open and that the system releases when the process ends, however it ends. On Linux the
// hold is the folder itself, opened from the root one name at a time, never through a link:
// `dir` is a full path with none on the way, as the program's path is.
HoldResult HoldFolder(const std::string& dir, File& hold);

// --- Folders held open

// Opens the folder at `dir` (with or without the separator) itself: fails for a link there,
// a junction, or anything that is no folder.
bool OpenFolder(const std::string& dir, File& folder);
// The path, ending with the separator, through which the entries of `dir` are reached while
// `folder` (its hold, or the folder opened by OpenFolder) is open: on Linux the open folder
// in /proc; on Windows `dir` itself, which the open handle keeps from being renamed.
std::string PinnedPath(const File& folder, const std::string& dir);
// Describes the running program's own file, as it was started, whatever its path names now.
bool DescribeProgram(FileInfo& info);

// --- Folders

// Appends the bare names of the entries of `dir` (ending with the separator) whose names
// match `pattern`, of any kind, in the order this system gives them. False if the listing
// could not be read to its end; a pattern that matches nothing is no failure.
bool ListNames(const std::string& dir, const std::string& pattern, std::vector<std::string>& names);
// Whether anything at all is at `path`.
bool Exists(const std::string& path);
enum class EntryKind { kNone, kFolder, kOther };
// What is at `path` itself, a link at its end not followed: nothing, a folder (not a link
// to one, nor on Windows a junction or another reparse point that names a folder elsewhere),
// or another entry.
EntryKind KindOf(const std::string& path);
bool MakeFolder(const std::string& path);
// Makes the entries of a folder (new names, renames) durable; true where the system has
// nothing to do for it.
bool SyncFolder(const std::string& dir);

// --- Files

// Opens an existing file for reading. The open never waits, whatever kind of entry is at
// `path` (a FIFO without a writer, a device); `info` describes what was opened. On Linux an
// entry that is no regular file is only described, `file` left closed: opening a device
// can act on it. Linux opens through /proc/self/fd, as the program's path is found there.
bool OpenForReading(const std::string& path, File& file, FileInfo& info);
// Opens the regular file at `path` itself for reading, in one step, and describes it: a link
// there is not followed, and anything but a regular file fails. For files of the tool's own
// folders that it looks at again (a file it took out of a save's place, a backup copy).
bool OpenRegularFile(const std::string& path, File& file, FileInfo& info);
// Describes an open file as it is now.
bool DescribeOpen(File& file, FileInfo& info);
// Describes the entry at `path` now, without opening it for reading or writing; a link is
// described as itself, never as what it points to.
bool DescribeEntry(const std::string& path, FileInfo& info);
// The same for what a link at `path` leads to (for anything else, the entry itself).
bool DescribeTarget(const std::string& path, FileInfo& info);
// Creates a new file for writing; fails, with `existed` set, if anything is already there.
bool CreateNew(const std::string& path, File& file, bool& existed);
// Reads up to `size` bytes; `got` is 0 at the end of the file.
bool ReadSome(File& file, std::uint8_t* data, std::size_t size, std::size_t& got);
bool WriteAll(File& file, const std::uint8_t* data, std::size_t size);
// Copies the rest of `from` to `to`, inside the system where it can.
bool CopyContents(File& from, File& to);
// The same by reads and writes of the tool's own, a chunk at a time.
inline bool CopyByChunks(File& from, File& to) {
  std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
  for (;;) {
    std::size_t got = 0;
    if (!ReadSome(from, chunk.data(), chunk.size(), got)) return false;
    if (got == 0) return true;
    if (!WriteAll(to, chunk.data(), got)) return false;
  }
}
// Asks the system to start writing the file's data to disk now, without waiting.
void StartWriteback(File& file);
// Waits until the file's data is on disk.
bool Flush(File& file);

// Whether the file keeps the owner of the one it copies or replaces: a replaced save must;
// a backup copy may belong to whoever runs the tool.
enum class Owner { kKeep, kMayChange };
// Gives the new file `to` what the file it stands for has, taken from `opened` (that file
// as it was opened and read) where given, else from the file at `original` now: on Linux its
// permission bits, and with Owner::kKeep its owner and group, which fails where they cannot
// be given; on Windows its hidden, system and archive attributes, its access rights and its
// creation time, always from `original`. With no file at `original`, the new file gets what a
// new file gets (read and write for all, on Linux). With Owner::kMayChange (a backup copy, a
// file that a restore makes from one) the set-user and set-group bits are never given, and
// where a run by another user than root may not give the owner, the file stays the runner's,
// with the group where the runner may give it, or else without the group's bits: no member
// of the runner's group may read what only the original's group could.
bool KeepAttributes(const std::string& original, const FileAccess* opened, File& to, Owner owner);
// Gives `to` the owner and group of `reference` (a folder), so that a run as root does not
// hand a player's backup to root; nothing on Windows. Permission bits stay as they are.
bool GiveOwnerOf(const std::string& reference, File& to);
bool GiveFolderOwnerOf(const std::string& reference, const std::string& folder);

// Renames `from` over `to`, replacing a file there. On Windows a read-only `to` is replaced
// too and the new file made read-only, and a file held open by a scanner is waited for.
bool RenameReplacing(const std::string& from, const std::string& to);
// Renames `from` to `to` only if nothing is at `to`; fails, with `existed` set, if anything is.
bool RenameNew(const std::string& from, const std::string& to, bool& existed);

// Puts the file at `from` in the place of the file at `to` in one step that drops neither:
// the file that was at `to` is then at `keptAt`. On Linux the two names are exchanged, so
// `keptAt` is `from`; on Windows the file is moved to `kept`, a name that nothing has. The
// caller looks at the file put aside and, where it is not the one it meant to replace, puts
// it back by the same call with the names the other way round. kUnsupported, with nothing
// done, where the file system has no such step (some Linux file systems): the caller then
// renames as RenameReplacing does.
enum class SwapResult { kSwapped, kFailed, kUnsupported };
SwapResult SwapInto(const std::string& from, const std::string& to, const std::string& kept,
                    std::string& keptAt);

// --- Putting a file aside to replace it, where the system has no exchange (Windows)

// Whether a file that must still be the one read is replaced by putting it aside under a
// hold (HoldForReplace, RenameHeld) rather than by SwapInto: on Windows, which has no
// exchange.
bool PutsAsideToReplace();
// Opens the file at `path` itself, a link there not followed, to be put aside: with the
// rights to read, rename and delete it, sharing reading alone, so that until `held` closes
// nobody may write it, rename it or delete it. A holder that refuses this (a game that has
// it open for writing, a scanner) is waited for for about two seconds, as RenameReplacing
// waits; kBusy if it still holds it then. kFailed, with nothing done, on Linux.
HoldResult HoldForReplace(const std::string& path, File& held);
// Renames the held file to `to` by its handle, only if nothing is at `to`; fails, with
// `existed` set, if anything is.
bool RenameHeld(File& held, const std::string& to, bool& existed);
// Gives the file at `to` the held file's read-only attribute, where it has it.
void KeepReadOnly(File& held, const std::string& to);
// Deletes the held file by its handle, a read-only one too, and closes it.
bool RemoveHeld(File& held);

// Whether the system takes `a` and `b` for the same name in a folder: letter case aside on
// Windows, byte for byte on Linux.
bool SameName(const std::string& a, const std::string& b);
bool Remove(const std::string& path);

// --- Errors

// The system's own code for why the call that just failed failed (errno, GetLastError),
// and its text in the system's words ("No space left on device"). Each is the calling
// thread's own; the code is taken right after the call, before anything else may change it.
// A call that fails without a reason of the system's (a write that stores nothing) sets one.
int LastErrorCode();
std::string ErrorText(int code);

// --- Handles

// How many more files this process may open now: its limit less the handles it has open.
// Windows sets no limit that a run comes near.
std::size_t HandlesLeft();
// Whether a call that failed with the system's `code` ran out of handles, the process's or
// the system's.
bool OutOfHandles(int code);

}  // namespace platform::sys
