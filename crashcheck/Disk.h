// What a run asked of the file system, and the disk states that a power cut at any point of
// it may leave, under the persistence model below.
//
// The persistence model. It is the weakest of those that a player's disk may have: ext4 in
// its default mode (data=ordered, delayed allocation) on Linux, NTFS on Windows, exFAT on
// memory cards and USB sticks. The published model of ext4 (ALICE, OSDI 2014) orders more
// than this one does (its journal keeps the changes of names in order, as NTFS's does);
// exFAT keeps no journal at all, so nothing is ordered but by a flush and by what a change
// needs to be a change at all.
//   - What was on the disk before the run is there for good.
//   - The data of a file (a write, a copy into it, a change of its size) is on the disk for
//     good once a flush of that file (fsync, fdatasync) has returned. Before that, each
//     4096-byte block of each write may be there or not, whatever the other blocks and writes
//     of that file do; a block that is there while an earlier one is not reads as zeros.
//   - The entries of a folder (a file made, a rename, a swap, a link, a removal, a folder
//     made) are on the disk for good once a flush of that folder has returned. Before that,
//     each change may be lost or kept, whole, except that a change to a name is kept only
//     with the earlier changes to that name (a file is made before it is renamed): changes
//     to different names of one folder may reach the disk in any order, as on a file system
//     without a journal.
//   - Nothing else orders anything: the data of a file and the entries of its folder, and
//     any two files or folders, reach the disk independently. A file's name may reach the
//     disk before its data (a rename over a save before the data it puts there), and a
//     flushed file may still have no name.
// Attributes (permission bits, owner, times) are not modelled. A rename or link between two
// folders is not modelled either (the tool never makes one); the recording refuses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "crashcheck/Strace.h"

namespace crashcheck {

using InodeId = std::size_t;
constexpr std::size_t kBlockSize = 4096;

struct Inode {
  bool folder = false;
  std::string data;                        // a file's bytes
  std::map<std::string, InodeId> entries;  // a folder's names
};

enum class OpKind {
  kCreate,    // a new file `inode` named `name` in `folder`
  kMkdir,     // a new folder `inode` named `name` in `folder`
  kRename,    // `name` becomes `toName` in `folder`, replacing what was there
  kExchange,  // `name` and `toName` of `folder` swap their files
  kLink,      // `toName` in `folder` becomes another name of the file at `name`
  kUnlink,    // `name` leaves `folder` (a file, or an empty folder)
  kWrite,     // `data` written into file `inode` at `offset`
  kTruncate,  // file `inode` takes the size `offset`
  kFlushFile,
  kFlushFolder,  // of `folder`
};

struct Op {
  OpKind kind = OpKind::kWrite;
  InodeId folder = 0;
  std::string name, toName;
  InodeId inode = 0;
  std::uint64_t offset = 0;
  std::string data;
  std::string call;  // the system call it came from, as strace printed it

  bool ChangesEntries() const { return kind <= OpKind::kUnlink; }
  bool ChangesData() const { return kind == OpKind::kWrite || kind == OpKind::kTruncate; }
};

// A disk state: every file by its path under the root, with the file it is (two names of
// one file share it), and every folder.
struct DiskState {
  struct File {
    InodeId inode = 0;
    std::string data;
    bool operator==(const File&) const = default;
  };
  std::map<std::string, File> files;
  std::set<std::string> folders;
  bool operator==(const DiskState&) const = default;
  std::uint64_t Hash() const;
};

// Writes `state` into the empty folder `dir`; names of one file become hard links.
void Materialise(const DiskState& state, const std::filesystem::path& dir);
// Reads the files and folders under `dir`, leaving out the entry `skip` at its top.
DiskState ReadDisk(const std::filesystem::path& dir, const std::string& skip);

class Recording {
 public:
  // What is under `root` now (but `skip`, the tool's own file) is on the disk for good.
  Recording(const std::filesystem::path& root, const std::string& skip);

  // Adds what one completed system call did under the root; calls that change nothing
  // there add nothing. Throws std::runtime_error for a call that the model cannot take.
  void Add(const Syscall& call);

  const std::vector<Op>& Ops() const { return ops_; }
  DiskState Initial() const;
  DiskState Current() const;  // as the run left it: every operation done
  // The files of the run, before its first operation (created ones empty).
  const std::vector<Inode>& Start() const { return start_; }

 private:
  // The absolute path that a path argument (quoted, as strace printed it) names, taken from
  // the folder of `dirArg` (a descriptor argument; none: the working folder).
  std::string Resolve(const std::string& dirArg, const std::string& quoted);
  bool Relative(const std::string& absolute, std::string& relative) const;
  InodeId Lookup(const std::string& relative) const;
  void ParentOf(const std::string& relative, InodeId& folder, std::string& name) const;
  // The folder and name of the entry that a call's path argument names (after a descriptor
  // argument when `at`); false for a path outside the folder the run works in.
  bool EntryOf(const std::vector<std::string>& args, bool at, InodeId& folder, std::string& name);
  void Push(Op op);
  InodeId NewInode(bool folder);

  std::string root_, cwd_;
  std::vector<Inode> start_, now_;
  std::vector<Op> ops_;
  std::map<int, std::string> fdPath_;
  std::map<int, InodeId> fdInode_;
  std::map<int, std::uint64_t> fdOffset_;
  std::string currentCall_;
};

// The states that a crash after the first `k` operations of `recording` may leave.
class CrashPoint {
 public:
  CrashPoint(const Recording& recording, std::size_t k);

  // What persists of what was not yet flushed: per unflushed change of a folder's entries,
  // whether it is there (with it, the earlier changes to the same names); per piece of
  // unflushed data (a block of a write, a change of size), whether it is there.
  struct Choice {
    std::vector<bool> keptEntries;
    std::vector<bool> keptPieces;
  };

  DiskState Build(const Choice& choice) const;
  // The choices to check: every one when there are at most `limit`; otherwise the telling
  // ones (all kept, none kept, the folders' changes without the unflushed data, each folder's
  // changes lost alone) and random ones from `random` up to `limit` in all.
  std::vector<Choice> Choices(std::mt19937_64& random, std::size_t limit) const;
  // How many choices there are, up to 2^62.
  std::uint64_t Possible() const;
  // What `choice` keeps and loses, in words, for a finding.
  std::string Describe(const Choice& choice) const;

 private:
  struct Piece {
    std::size_t op;
    std::uint64_t begin, end;  // the bytes of a write it holds; a change of size: all
  };
  // The changes that `choice` keeps, with what they need.
  std::vector<bool> KeptEntries(const Choice& choice) const;

  const Recording& recording_;
  std::size_t k_;
  std::vector<std::size_t> entries_;             // unflushed changes of entries, in order
  std::vector<std::vector<std::size_t>> after_;  // per change: the earlier ones it needs
  std::vector<Piece> pieces_;                    // unflushed data
  std::vector<bool> durable_;                    // per operation before k
};

}  // namespace crashcheck
