// What a run asked of the file system, and the disk states that a power cut at any point of
// it may leave, under one of the persistence models below.
//
// What every model shares, after the published model of ALICE (OSDI 2014) for lost data:
//   - What was on the disk before the run is there for good.
//   - The data of a file (a write, a copy into it) is on the disk for good once a flush of
//     that file (fsync, fdatasync; FlushFileBuffers) has returned, and so is its size. Before
//     that, each 4096-byte block of each write may be there or not, whatever the other blocks
//     and writes do; and a change of the file's size (a write past its end, a truncation) may
//     be there or not on its own: a file may keep its new size without its data. Bytes that
//     a file holds but that no write put there (a lost block inside the new size, the hole
//     before a block that is there) read as zeros or as garbage.
//   - Everything written on the file system before a flush of the whole file system (syncfs)
//     has returned is on the disk for good after it: data, sizes and folders' entries alike,
//     as ext4 writes out every file's data and then commits its journal. Where the recording
//     is on FUSE (exFAT as a USB stick is mounted), such a flush stores nothing: the kernel
//     writes its cache out to the program that keeps the files, and asks it for no flush.
//   - Attributes (permission bits, owner, times) are not modelled. A rename or link between
//     two folders is not modelled either (the tool never makes one); the recording refuses it.
//
// The models differ in what orders the changes of names (a file made, a rename, a swap, a
// link, a removal, a folder made) and of sizes:
//   - kUnordered, the weakest, for the Linux build: ext4 in its default mode (data=ordered,
//     delayed allocation), exFAT, tmpfs. A change of a folder's entries is on the disk for
//     good once a flush of that folder has returned. Before that, each change may be lost or
//     kept, whole, except that a change to a name is kept only with the earlier changes to
//     that name (a file is made before it is renamed): changes to different names of one
//     folder may reach the disk in any order. A change of size persists like the data.
//     Nothing else orders anything: the data of a file and the entries of its folder, and
//     any two files or folders, reach the disk independently. A file's name may reach the
//     disk before its data, and a flushed file may still have no name.
//   - kNtfs, for the Windows build on NTFS: the changes of names and of sizes (metadata)
//     go to a journal in the order they were made, and what reaches the disk of them is
//     the journal up to some point: each change is kept only with every earlier one. A flush
//     of a file or of a folder writes the journal out up to itself: every change of metadata
//     made before it is then there for good. Data is not journaled (unflushed data is lost
//     in blocks, as above).
//   - kFat, for the Windows build on FAT and exFAT, which keep no journal: as kUnordered,
//     each unflushed change to a folder may be lost on its own (with the earlier changes to
//     its names that it needs), and a rename kept may also have left its old name: the old
//     name, the new one, or both may be there (a rename writes the new entry and clears the
//     old one, in whatever order the cache writes them out).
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

enum class Model { kUnordered, kNtfs, kFat };
const char* ModelName(Model model);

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
  kFlushFolder,      // of `folder`
  kFlushFileSystem,  // of the file system that holds the root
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

// The names at the top of a folder that are no part of any state: the tool itself, its lock.
using Skipped = std::set<std::string>;

// Writes `state` into `dir`, which holds nothing but `skip`; names of one file become hard
// links where the file system has them, copies where it has not.
void Materialise(const DiskState& state, const std::filesystem::path& dir);
// Reads the files and folders under `dir`, leaving out the entries `skip` at its top.
DiskState ReadDisk(const std::filesystem::path& dir, const Skipped& skip);

class Recording {
 public:
  // What is under `root` now (but `skip`) is on the disk for good. `fileSystemFlushLasts`
  // is false where a flush of the whole file system stores nothing (FUSE).
  Recording(const std::filesystem::path& root, const Skipped& skip,
            bool fileSystemFlushLasts = true);

  // Adds what one completed system call did under the root; calls that change nothing
  // there add nothing. Throws std::runtime_error for a call that the model cannot take.
  void Add(const Syscall& call);

  // The same operations by their paths under the root ("a/b"; "" for the root itself), for
  // what no trace shows: the Windows build's operation log, a game's write. Each is shown
  // in findings as `call`. Throws std::runtime_error for a path the model does not hold.
  void AddCreate(const std::string& path, const std::string& call);
  void AddMkdir(const std::string& path, const std::string& call);
  void AddWrite(const std::string& path, std::uint64_t offset, std::string data,
                const std::string& call);
  void AddTruncate(const std::string& path, std::uint64_t size, const std::string& call);
  void AddFlushFile(const std::string& path, const std::string& call);
  void AddFlushFolder(const std::string& folder, const std::string& call);
  void AddFlushFileSystem(const std::string& call);
  void AddRename(const std::string& from, const std::string& to, const std::string& call);
  void AddUnlink(const std::string& path, const std::string& call);
  bool Holds(const std::string& path) const;

  const std::vector<Op>& Ops() const { return ops_; }
  bool FileSystemFlushLasts() const { return fileSystemFlushLasts_; }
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
  InodeId FileAt(const std::string& relative) const;  // throws where there is none
  void ParentOf(const std::string& relative, InodeId& folder, std::string& name) const;
  // The folder and name of the entry that a call's path argument names (after a descriptor
  // argument when `at`); false for a path outside the folder the run works in.
  bool EntryOf(const std::vector<std::string>& args, bool at, InodeId& folder, std::string& name);
  void Push(Op op);
  InodeId NewInode(bool folder);

  std::string root_, cwd_;
  bool fileSystemFlushLasts_ = true;
  std::vector<Inode> start_, now_;
  std::vector<Op> ops_;
  std::map<int, std::string> fdPath_;
  std::map<int, InodeId> fdInode_;
  std::map<int, std::uint64_t> fdOffset_;
  std::string currentCall_;
};

// The states that a crash after the first `k` operations of `recording` may leave under
// `model`.
class CrashPoint {
 public:
  CrashPoint(const Recording& recording, std::size_t k, Model model = Model::kUnordered);

  // What persists of what was not yet flushed: per unflushed change of metadata (a folder's
  // entry, a file's size), whether it is there (with it, what the model says it needs); per
  // piece of unflushed data (a block of a write), whether it is there; under kFat, per
  // unflushed rename, whether its old name was left too; whether what no write put in a
  // file reads as garbage rather than zeros.
  struct Choice {
    std::vector<bool> keptMeta;
    std::vector<bool> keptPieces;
    std::vector<bool> bothNames;
    bool garbage = false;
  };

  DiskState Build(const Choice& choice) const;
  // The choices to check: every one when there are at most `limit`; otherwise the telling
  // ones (all kept, none kept, the metadata without the unflushed data, each folder's
  // changes lost alone, each folder's last change lost alone, every rename leaving both
  // names, the journal cut at each point) and random ones from `random` up to `limit` in
  // all.
  std::vector<Choice> Choices(std::mt19937_64& random, std::size_t limit) const;
  // How many choices there are, up to 2^62.
  std::uint64_t Possible() const;
  // What `choice` keeps and loses, in words, for a finding.
  std::string Describe(const Choice& choice) const;

 private:
  struct Piece {
    std::size_t op;
    std::uint64_t begin, end;  // the bytes of a write it holds
  };
  struct Meta {
    std::size_t op;
    bool entries;        // a change of a folder's entries; otherwise of a file's size
    std::size_t rename;  // a rename under kFat: its index into bothNames; else npos
  };
  // The changes of metadata that `choice` keeps, with what they need.
  std::vector<bool> KeptMeta(const Choice& choice) const;
  Choice Numbered(std::uint64_t number) const;  // choice `number` of Possible()
  Choice All(bool meta, bool data) const;
  bool FillerMatters() const;

  const Recording& recording_;
  std::size_t k_;
  Model model_;
  std::vector<Meta> meta_;                       // unflushed changes of metadata, in order
  std::vector<std::vector<std::size_t>> after_;  // per change: the earlier ones it needs
  std::vector<Piece> pieces_;                    // unflushed data
  std::size_t renames_ = 0;                      // under kFat: the unflushed renames
  std::vector<bool> durable_;                    // per operation before k
  std::vector<std::size_t> metaOf_;              // per operation before k: its change, or npos
  std::vector<std::uint64_t> sizeAfter_;         // per write or truncation: the size it gives
  std::vector<bool> sizeDurable_;                // per one: its size journaled, its data not
  bool fillerMatters_ = false;                   // some unflushed data: holes may read as garbage
};

}  // namespace crashcheck
