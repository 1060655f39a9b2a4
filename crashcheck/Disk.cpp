/*
 * Follows the file operations of a run on an in-memory disk and works out which states a crash
 * could leave. Recording snapshots a folder, turns system calls or single steps into a list of Op
 * and applies them to now_, while start_ keeps the first contents. CrashPoint takes the operations
 * before index k, uses the flushes among them to tell durable changes from ones that may be lost,
 * and offers choices of what survives. Build replays the operations on a copy of start_ under one
 * choice. Inodes are vector indices with the root at 0, so start_ and now_ must grow together.
 */
#include "crashcheck/Disk.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Paths.h"

namespace crashcheck {
namespace fs = std::filesystem;
namespace {

// Inode ids are indices into a vector, so the largest value can mean that nothing was found. It
// has to be tested for before the id is used as an index.
constexpr InodeId kNone = static_cast<InodeId>(-1);
// The number Linux gives AT_FDCWD: a descriptor argument with this value means the working
// directory, not an open file.
constexpr int kAtFdcwd = -100;

// Throwing ends the recording at a call the model cannot follow. Going on would build the later
// crash states on a disk that differs from the real one.
[[noreturn]] void Refuse(const std::string& why, const std::string& call) {
  throw std::runtime_error(why + ": " + call);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // An empty file puts nothing into the stream and sets its fail bit, but str() still gives the
  // empty string that is wanted.
  bytes << in.rdbuf();
  return bytes.str();
}

// Fills the entries of inodes[folder] from dir, depth first. The recursive call passes an empty
// skip set, so `skip` counts at the top level alone: a file of the same name in a subfolder is
// taken.
void Snapshot(const fs::path& dir, std::vector<Inode>& inodes, InodeId folder,
              const Skipped& skip) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // FUSE keeps a file removed while still open under such a name until it is closed.
    if (skip.contains(name) || name.starts_with(".fuse_hidden")) continue;
    // Taken before emplace_back, the size is the index of the new inode. The vector may move as it
    // grows, here and in the recursion, so inodes are reached by index and no reference is held
    // across that growth.
    const InodeId id = inodes.size();
    inodes.emplace_back();
    inodes[folder].entries[name] = id;
    // symlink_status does not follow links, so a symbolic link is refused below, even one to a
    // regular file, instead of being read as its target.
    const fs::file_type type = entry.symlink_status().type();
    if (type != fs::file_type::directory && type != fs::file_type::regular) {
      throw std::runtime_error("neither a file nor a folder: " + entry.path().string());
    }
    if (type == fs::file_type::directory) {
      inodes[id].folder = true;
      Snapshot(entry.path(), inodes, id, {});
    } else {
      inodes[id].data = ReadWhole(entry.path());
    }
  }
}

// Lists what can be reached by name from inode 0. An inode without an entry, such as an unlinked
// file, stays out. Paths have no leading slash: a folder "a" holding a file "b" gives the folder
// "a" and the file "a/b".
DiskState StateOf(const std::vector<Inode>& inodes) {
  DiskState state;
  struct Walk {
    InodeId folder;
    std::string prefix;
  };
  std::vector<Walk> todo{{0, ""}};
  while (!todo.empty()) {
    const Walk walk = todo.back();
    todo.pop_back();
    for (const auto& [name, id] : inodes[walk.folder].entries) {
      const std::string path = walk.prefix + name;
      if (inodes[id].folder) {
        state.folders.insert(path);
        todo.push_back({id, path + "/"});
      } else {
        // The inode goes along with the bytes, so that two names of one file can be told from two
        // files with equal content.
        state.files[path] = {id, inodes[id].data};
      }
    }
  }
  return state;
}

// Does nothing when a source name is gone. Build depends on this: an earlier operation may have
// been lost in the crash, and a rename of the name it made must then be skipped, not fail.
void ApplyEntries(std::vector<Inode>& inodes, const Op& op) {
  auto& entries = inodes[op.folder].entries;
  switch (op.kind) {
    case OpKind::kCreate:
    case OpKind::kMkdir:
      entries[op.name] = op.inode;
      break;
    case OpKind::kRename:
      if (const auto from = entries.find(op.name); from != entries.end()) {
        // Copied out first, because the erase makes `from` invalid. A file that held the target
        // name loses that name, while its inode stays in the vector and keeps its index.
        const InodeId id = from->second;
        entries.erase(from);
        entries[op.toName] = id;
      }
      break;
    case OpKind::kExchange:
      if (entries.contains(op.name) && entries.contains(op.toName)) {
        std::swap(entries[op.name], entries[op.toName]);
      }
      break;
    case OpKind::kLink:
      if (const auto from = entries.find(op.name); from != entries.end()) {
        entries[op.toName] = from->second;
      }
      break;
    case OpKind::kUnlink:
      entries.erase(op.name);
      break;
    default:
      break;
  }
}

// What a file holds where no write put anything: zeros, or garbage (here a fixed pattern
// that no save or copy holds).
void Resize(std::string& data, std::uint64_t size, bool garbage) {
  // The filler begins at the old size; when the file shrinks, the loop below has nothing to fill.
  const std::size_t old = data.size();
  data.resize(size, '\0');
  if (!garbage) return;
  for (std::size_t i = old; i < data.size(); ++i) data[i] = static_cast<char>(0xA5 ^ (i * 37));
}

// Writes the bytes [begin, end) of the write `op` into its file.
void ApplyPiece(std::vector<Inode>& inodes, const Op& op, std::uint64_t begin, std::uint64_t end,
                bool garbage) {
  std::string& data = inodes[op.inode].data;
  // A piece may begin beyond the present end. The file first grows to the piece's end, and the gap
  // before `begin` keeps the filler.
  if (data.size() < end) Resize(data, end, garbage);
  // `begin` counts from the start of the file, op.data from op.offset. With offset 100, the piece
  // [120, 130) takes ten bytes of op.data from position 20.
  data.replace(begin, end - begin, op.data, begin - op.offset, end - begin);
}

// Applies an operation with nothing of it lost: to now_ while recording, and in Build for what is
// durable. A flush changes no content here; it matters to CrashPoint, which reads it from the
// list.
void ApplyWhole(std::vector<Inode>& inodes, const Op& op) {
  if (op.ChangesEntries()) ApplyEntries(inodes, op);
  // For a truncation, `offset` holds the new size. A larger size than before extends the file with
  // zeros.
  if (op.kind == OpKind::kTruncate) inodes[op.inode].data.resize(op.offset);
  if (op.kind == OpKind::kWrite) {
    ApplyPiece(inodes, op, op.offset, op.offset + op.data.size(), false);
  }
}

// Works on the text alone, without asking the file system. "/a/./b/../c/" becomes "/a/c", a ".."
// at the top is dropped, and an empty result becomes "/".
std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    // After the last slash find() gives npos, which min() turns into the path's length; `begin`
    // then passes the end and the loop stops. A trailing slash yields an empty part, which is
    // ignored.
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// Compares whole words between the bars, so part of a flag's name does not count: "O_TRUNC" is
// found in "O_WRONLY|O_TRUNC", "O_TR" is not.
bool HasFlag(const std::string& flags, const std::string& flag) {
  std::size_t begin = 0;
  while (begin <= flags.size()) {
    const std::size_t end = std::min(flags.find('|', begin), flags.size());
    if (flags.compare(begin, end - begin, flag) == 0) return true;
    begin = end + 1;
  }
  return false;
}

// Takes a descriptor printed with its path as well as a bare number.
int Fd(const std::string& arg) {
  int fd = -1;
  std::string path;
  return ParseDescriptor(arg, fd, path) ? fd : std::atoi(arg.c_str());
}

}  // namespace

// Inode numbers stay out of the hash, since they depend on the order in which files were met.
// Equal paths, bytes, folders and sharing of files give equal hashes.
std::uint64_t DiskState::Hash() const {
  std::uint64_t hash = 1469598103934665603ull;
  const auto mix = [&hash](const std::string& bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    // Marks the end of a string. Without it, the path "ab" with data "c" would mix the same bytes
    // as the path "a" with data "bc".
    hash = (hash ^ 0xff) * 1099511628211ull;
  };
  std::map<InodeId, std::string> firstName;
  for (const auto& [path, file] : files) {
    mix(path);
    mix(file.data);
    // emplace keeps the first path met for an inode. If "a" and "b" are one file, both mix in "a";
    // if they are two files with the same bytes, "b" mixes in "b", and the hash differs.
    mix(firstName.emplace(file.inode, path).first->second);
  }
  for (const std::string& folder : folders) mix(folder);
  return hash;
}

// `dir` must exist already. create_directory makes one level, so state.folders has to give a
// parent before its children, and the folders come before the files in them.
void Materialise(const DiskState& state, const fs::path& dir) {
  for (const std::string& folder : state.folders) fs::create_directory(dir / folder);
  std::map<InodeId, fs::path> written;
  for (const auto& [path, file] : state.files) {
    // A further name of an inode already written becomes a hard link to it. Where the link is
    // refused, the code falls through and writes a separate file with the same bytes.
    if (const auto other = written.find(file.inode); other != written.end()) {
      std::error_code refused;  // exFAT has no links
      fs::create_hard_link(other->second, dir / path, refused);
      if (!refused) continue;
    }
    std::ofstream out(dir / path, std::ios::binary);
    out.write(file.data.data(), static_cast<std::streamsize>(file.data.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir / path).string());
    written[file.inode] = dir / path;
  }
}

DiskState ReadDisk(const fs::path& dir, const Skipped& skip) {
  std::vector<Inode> inodes(1);
  inodes[0].folder = true;
  Snapshot(dir, inodes, 0, skip);
  return StateOf(inodes);
}

// Must be built while the folder is still as the run will find it, because the snapshot is what
// Build replays from. The working directory is taken to be the root until a traced call prints
// another.
Recording::Recording(const fs::path& root, const Skipped& skip, bool fileSystemFlushLasts)
    : root_(Normal(fs::absolute(root).string())),
      cwd_(root_),
      fileSystemFlushLasts_(fileSystemFlushLasts) {
  start_.resize(1);
  start_[0].folder = true;
  Snapshot(root, start_, 0, skip);
  now_ = start_;
}

// The files made later are in `start_` too, but no folder names them yet.
DiskState Recording::Initial() const { return StateOf(start_); }

DiskState Recording::Current() const { return StateOf(now_); }

// Makes a path argument absolute. An absolute path ignores dirArg; a relative one is joined to the
// folder printed with dirArg, or to cwd_ when there is none.
std::string Recording::Resolve(const std::string& dirArg, const std::string& quoted) {
  const std::string raw = DecodeQuoted(quoted);
  const std::string kProc = "/proc/self/fd/";
  if (raw.starts_with(kProc)) {
    std::size_t end = kProc.size();
    while (end < raw.size() && std::isdigit(static_cast<unsigned char>(raw[end]))) ++end;
    // A path through a descriptor stands for the folder it is open on: with 7 open on "/s",
    // "/proc/self/fd/7/a" gives "/s/a".
    const int fd = std::atoi(raw.substr(kProc.size(), end - kProc.size()).c_str());
    const auto base = fdPath_.find(fd);
    if (base == fdPath_.end()) Refuse("a descriptor never seen", currentCall_);
    return Normal(base->second + "/" + raw.substr(end));
  }
  if (!raw.empty() && raw[0] == '/') return Normal(raw);
  std::string base = cwd_;
  int fd = 0;
  std::string path;
  if (!dirArg.empty() && ParseDescriptor(dirArg, fd, path)) base = path;
  return Normal(base + "/" + raw);
}

// The root itself counts as inside and gives an empty relative path, which Lookup answers with
// inode 0.
bool Recording::Relative(const std::string& absolute, std::string& relative) const {
  if (absolute == root_) {
    relative.clear();
    return true;
  }
  // The added slash keeps neighbours out: with the root "/s", "/saves/x" does not match.
  if (!absolute.starts_with(root_ + "/")) return false;
  relative = absolute.substr(root_.size() + 1);
  return true;
}

// Walks now_ from the root, one name at a time. A file has no entries, so a path that leads
// through a file ends in kNone, like one with a missing name.
InodeId Recording::Lookup(const std::string& relative) const {
  InodeId at = 0;
  std::size_t begin = 0;
  while (begin < relative.size()) {
    const std::size_t end = std::min(relative.find('/', begin), relative.size());
    const auto& entries = now_[at].entries;
    const auto found = entries.find(relative.substr(begin, end - begin));
    if (found == entries.end()) return kNone;
    at = found->second;
    begin = end + 1;
  }
  return at;
}

// The parent folder must be known, but the name need not exist yet, so this serves creation as
// well as removal. The root is refused, since its name is empty.
void Recording::ParentOf(const std::string& relative, InodeId& folder, std::string& name) const {
  const platform::PathParts parts = platform::SplitPath(relative);
  // The folder part carries its slash, which is cut off before the lookup: "a/b" gives "a/" and
  // then "a". An empty folder part means the root.
  folder = parts.folder.empty() ? 0 : Lookup(parts.folder.substr(0, parts.folder.size() - 1));
  name = parts.name;
  // kNone is tested first, since it would index far outside now_.
  if (folder == kNone || !now_[folder].folder || name.empty()) {
    Refuse("a path whose folder the model does not know", currentCall_);
  }
}

// Returns false for a path outside the root, which the callers then ignore. `at` says that a
// folder descriptor comes first, which moves the path to the second argument.
bool Recording::EntryOf(const std::vector<std::string>& args, bool at, InodeId& folder,
                        std::string& name) {
  std::string relative;
  if (!Relative(Resolve(at ? args.at(0) : "", args.at(at ? 1 : 0)), relative)) return false;
  ParentOf(relative, folder, name);
  return true;
}

// Adding to both vectors makes one id mean the same file in each. The inode in start_ is empty and
// has no name; Build needs it there to replay creations and writes into its copy.
InodeId Recording::NewInode(bool folder) {
  start_.emplace_back();
  start_.back().folder = folder;
  now_.emplace_back();
  now_.back().folder = folder;
  return now_.size() - 1;
}

// The operation takes effect on now_ at once, so the next call is resolved against its result.
void Recording::Push(Op op) {
  op.call = currentCall_;
  ApplyWhole(now_, op);
  // Flushes of files that end one after the other ran together, on threads of their own, in
  // an order of the scheduler's making: they are kept in the order of the files, so that a
  // run records the same operations every time.
  auto at = ops_.end();
  if (op.kind == OpKind::kFlushFile) {
    // With flushes of inodes 3 and 7 in the list, one of 5 steps back over 7 and the order becomes
    // 3, 5, 7. The walk stops at an operation of another kind: moved across a write, a flush would
    // cover different data.
    while (at != ops_.begin() && (at - 1)->kind == OpKind::kFlushFile &&
           (at - 1)->inode > op.inode) {
      --at;
    }
  }
  ops_.insert(at, std::move(op));
}

// Expects the calls in the order of the trace. Descriptors are learned first, even from a failed
// call; then the call's name picks the operation to record. A name that no branch takes is passed
// over.
void Recording::Add(const Syscall& call) {
  currentCall_ = Readable(call.line);
  // Every descriptor printed with its path tells what it is open on now.
  for (const std::string& arg : call.args) {
    int fd = 0;
    std::string path;
    if (ParseDescriptor(arg, fd, path)) {
      if (fd == kAtFdcwd) {
        // The path printed with this descriptor is the working directory itself, so a change of it
        // is noticed here without a branch for chdir.
        cwd_ = Normal(path);
      } else {
        fdPath_[fd] = path;
      }
    }
  }
  if (call.result >= 0 && !call.resultPath.empty()) {
    fdPath_[static_cast<int>(call.result)] = call.resultPath;
  }
  if (call.result < 0) return;  // a call that failed changed nothing
  const std::string& name = call.name;
  const auto& args = call.args;
  const auto fileOf = [&](const std::string& arg, InodeId& id) {
    int fd = 0;
    std::string path, relative;
    if (!ParseDescriptor(arg, fd, path)) return false;
    // A file removed while open is still the run's: strace marks it so.
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    if (!Relative(Normal(path), relative)) return false;
    // The printed path decides whether the file lies inside the root, but the number gives the
    // inode. That stays right after the file was renamed or removed while open.
    const auto found = fdInode_.find(fd);
    if (found == fdInode_.end()) Refuse("a descriptor the model did not see opened", call.line);
    id = found->second;
    return true;
  };

  if (name == "open" || name == "openat" || name == "creat") {
    const bool at = name == "openat";
    const std::string flags = name == "creat" ? "O_CREAT|O_TRUNC" : args.at(at ? 2 : 1);
    const int fd = static_cast<int>(call.result);
    std::string relative;
    // Descriptor numbers are used again, and closing has no branch here. The old inode and
    // position are therefore dropped before the return for paths outside the root, or a later call
    // would be charged to the earlier file.
    fdInode_.erase(fd);
    fdOffset_.erase(fd);
    if (!Relative(Normal(call.resultPath), relative)) return;
    InodeId id = Lookup(relative);
    if (id == kNone && HasFlag(flags, "O_CREAT")) {
      InodeId folder = 0;
      std::string leaf;
      ParentOf(relative, folder, leaf);
      id = NewInode(false);
      Push({.kind = OpKind::kCreate, .folder = folder, .name = leaf, .inode = id});
    }
    if (id == kNone) return;  // the tool's own file
    if (HasFlag(flags, "O_APPEND")) Refuse("appending is not modelled", call.line);
    // Truncating an empty file changes nothing, so no operation is recorded that a crash could
    // seem to lose.
    if (HasFlag(flags, "O_TRUNC") && !now_[id].folder && !now_[id].data.empty()) {
      Push({.kind = OpKind::kTruncate, .inode = id, .offset = 0});
    }
    fdInode_[fd] = id;
    fdOffset_[fd] = 0;
  } else if (name == "write" || name == "pwrite64") {
    InodeId id = 0;
    if (!fileOf(args.at(0), id)) return;
    std::string data = DecodeQuoted(args.at(1));
    if (data.size() < static_cast<std::size_t>(call.result)) {
      Refuse("a write whose data strace cut short (raise -s)", call.line);
    }
    // The result counts the bytes really written, which may be fewer than were passed: a write of
    // 100 bytes that returned 10 records the first 10.
    data.resize(static_cast<std::size_t>(call.result));
    const int fd = Fd(args[0]);
    // write goes to the descriptor's tracked position and advances it. pwrite64 names its own
    // position and leaves the tracked one alone.
    const std::uint64_t offset =
        name == "write" ? fdOffset_[fd] : std::stoull(args.at(3), nullptr, 0);
    if (name == "write") fdOffset_[fd] += data.size();
    Push({.kind = OpKind::kWrite, .inode = id, .offset = offset, .data = std::move(data)});
  } else if (name == "lseek") {
    InodeId id = 0;
    // The result is the new position from the start of the file, whichever way the caller asked
    // for it, so the other arguments need not be read.
    if (fileOf(args.at(0), id)) fdOffset_[Fd(args[0])] = static_cast<std::uint64_t>(call.result);
  } else if (name == "ftruncate") {
    InodeId id = 0;
    if (!fileOf(args.at(0), id)) return;
    Push({.kind = OpKind::kTruncate, .inode = id, .offset = std::stoull(args.at(1), nullptr, 0)});
  } else if (name == "fsync" || name == "fdatasync") {
    InodeId id = 0;
    if (!fileOf(args.at(0), id)) return;
    Push(now_[id].folder ? Op{.kind = OpKind::kFlushFolder, .folder = id}
                         : Op{.kind = OpKind::kFlushFile, .inode = id});
  } else if (name == "copy_file_range") {
    InodeId to = 0, from = 0;
    if (!fileOf(args.at(2), to)) return;
    if (!fileOf(args.at(0), from)) Refuse("a copy from a file the model does not hold", call.line);
    // With NULL for both offsets the call uses and moves the descriptors' own positions, which are
    // the ones followed here.
    if (args.at(1) != "NULL" || args.at(3) != "NULL") {
      Refuse("a copy at given offsets is not modelled", call.line);
    }
    const int in = Fd(args[0]), out = Fd(args[2]);
    const std::size_t size = static_cast<std::size_t>(call.result);
    if (size == 0) return;
    // What the source held at that moment, as the model has followed it.
    std::string data = now_[from].data.substr(fdOffset_[in], size);
    if (data.size() != size) Refuse("a copy of more than the source held", call.line);
    const std::uint64_t offset = fdOffset_[out];
    fdOffset_[in] += size;
    fdOffset_[out] += size;
    // Recorded as a plain write with its bytes, so that the replay does not read the source, whose
    // content may differ in a crash state.
    Push({.kind = OpKind::kWrite, .inode = to, .offset = offset, .data = std::move(data)});
  } else if (name == "rename" || name == "renameat" || name == "renameat2" || name == "link" ||
             name == "linkat") {
    // The variants ending in "at", and renameat2, put a folder descriptor before each path, so the
    // paths sit at 1 and 3 instead of 0 and 1.
    const bool at = name != "rename" && name != "link";
    const std::string from = Resolve(at ? args.at(0) : "", args.at(at ? 1 : 0));
    const std::string to = Resolve(at ? args.at(2) : "", args.at(at ? 3 : 1));
    std::string fromRel, toRel;
    const bool fromInside = Relative(from, fromRel), toInside = Relative(to, toRel);
    if (!fromInside && !toInside) return;
    if (fromInside != toInside) Refuse("a rename into or out of the root", call.line);
    InodeId fromFolder = 0, toFolder = 0;
    std::string fromName, toName;
    ParentOf(fromRel, fromFolder, fromName);
    ParentOf(toRel, toFolder, toName);
    // An Op has one folder for both of its names.
    if (fromFolder != toFolder) Refuse("a rename between two folders is not modelled", call.line);
    Op op{.folder = fromFolder, .name = fromName, .toName = toName};
    if (name.starts_with("link")) {
      op.kind = OpKind::kLink;
    } else if (name == "renameat2" && HasFlag(args.at(4), "RENAME_EXCHANGE")) {
      op.kind = OpKind::kExchange;
    } else if (name == "renameat2" && HasFlag(args.at(4), "RENAME_WHITEOUT")) {
      Refuse("RENAME_WHITEOUT is not modelled", call.line);
    } else {
      op.kind = OpKind::kRename;
      // Two names of one file: the rename does nothing.
      if (Lookup(fromRel) == Lookup(toRel)) return;
    }
    Push(op);
  } else if (name == "unlink" || name == "unlinkat" || name == "rmdir") {
    InodeId folder = 0;
    std::string leaf;
    if (!EntryOf(args, name == "unlinkat", folder, leaf)) return;
    // rmdir is recorded like unlink: the name goes, and the inode stays for descriptors still open
    // on it.
    Push({.kind = OpKind::kUnlink, .folder = folder, .name = leaf});
  } else if (name == "mkdir" || name == "mkdirat") {
    InodeId folder = 0;
    std::string leaf;
    if (!EntryOf(args, name == "mkdirat", folder, leaf)) return;
    const InodeId id = NewInode(true);
    Push({.kind = OpKind::kMkdir, .folder = folder, .name = leaf, .inode = id});
  } else if (name == "writev" || name == "pwritev" || name == "pwritev2" || name == "sendfile" ||
             name == "truncate") {
    InodeId id = 0;
    // truncate names a path, not a descriptor, so it is refused wherever it points. The others are
    // refused when their first descriptor lies inside the root.
    if (name == "truncate" || fileOf(args.at(0), id)) {
      Refuse("a call the model does not take", call.line);
    }
  } else if (name == "syncfs") {
    // Through any folder or file of the run's: the root lies on one file system.
    InodeId id = 0;
    if (!fileOf(args.at(0), id)) Refuse("a flush of a file system outside the root", call.line);
    Push({.kind = OpKind::kFlushFileSystem});
  } else if (name == "sync") {
    Refuse("a flush of every file system is not modelled", call.line);
  }
}

InodeId Recording::FileAt(const std::string& relative) const {
  const InodeId id = Lookup(relative);
  if (id == kNone) Refuse("nothing the model holds is at " + relative, currentCall_);
  return id;
}

bool Recording::Holds(const std::string& path) const { return Lookup(path) != kNone; }

// This and the methods below record steps without a trace. Paths are relative to the root, without
// a leading slash, and `call` is the text used in messages and in Describe. The parent folder must
// exist by now.
void Recording::AddCreate(const std::string& path, const std::string& call) {
  currentCall_ = call;
  InodeId folder = 0;
  std::string name;
  ParentOf(path, folder, name);
  const InodeId id = NewInode(false);
  Push({.kind = OpKind::kCreate, .folder = folder, .name = name, .inode = id});
}

void Recording::AddMkdir(const std::string& path, const std::string& call) {
  currentCall_ = call;
  InodeId folder = 0;
  std::string name;
  ParentOf(path, folder, name);
  const InodeId id = NewInode(true);
  Push({.kind = OpKind::kMkdir, .folder = folder, .name = name, .inode = id});
}

void Recording::AddWrite(const std::string& path, std::uint64_t offset, std::string data,
                         const std::string& call) {
  currentCall_ = call;
  // An empty write changes neither bytes nor size, so nothing is recorded and the path is not
  // looked up.
  if (data.empty()) return;
  Push({.kind = OpKind::kWrite, .inode = FileAt(path), .offset = offset, .data = std::move(data)});
}

void Recording::AddTruncate(const std::string& path, std::uint64_t size, const std::string& call) {
  currentCall_ = call;
  Push({.kind = OpKind::kTruncate, .inode = FileAt(path), .offset = size});
}

void Recording::AddFlushFile(const std::string& path, const std::string& call) {
  currentCall_ = call;
  Push({.kind = OpKind::kFlushFile, .inode = FileAt(path)});
}

void Recording::AddFlushFolder(const std::string& folder, const std::string& call) {
  currentCall_ = call;
  // An empty path means the root, since Lookup then stays at inode 0.
  const InodeId id = FileAt(folder);
  if (!now_[id].folder) Refuse("a folder's flush of a file", call);
  Push({.kind = OpKind::kFlushFolder, .folder = id});
}

void Recording::AddFlushFileSystem(const std::string& call) {
  currentCall_ = call;
  Push({.kind = OpKind::kFlushFileSystem});
}

void Recording::AddRename(const std::string& from, const std::string& to, const std::string& call) {
  currentCall_ = call;
  InodeId fromFolder = 0, toFolder = 0;
  std::string fromName, toName;
  ParentOf(from, fromFolder, fromName);
  ParentOf(to, toFolder, toName);
  if (fromFolder != toFolder) Refuse("a rename between two folders is not modelled", call);
  // Called for its throw: ApplyEntries would silently skip a rename whose source is missing.
  FileAt(from);
  Push({.kind = OpKind::kRename, .folder = fromFolder, .name = fromName, .toName = toName});
}

void Recording::AddUnlink(const std::string& path, const std::string& call) {
  currentCall_ = call;
  InodeId folder = 0;
  std::string name;
  ParentOf(path, folder, name);
  FileAt(path);
  Push({.kind = OpKind::kUnlink, .folder = folder, .name = name});
}

const char* ModelName(Model model) {
  switch (model) {
    case Model::kUnordered:
      return "unordered";
    case Model::kNtfs:
      return "NTFS";
    case Model::kFat:
      return "FAT";
  }
  return "?";
}

namespace {

// Marks an operation without an entry in meta_, and an entry that is not a numbered rename.
constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

// The names in its folder that an entry operation touches.
std::vector<std::string> NamesOf(const Op& op) {
  if (op.kind == OpKind::kRename || op.kind == OpKind::kExchange || op.kind == OpKind::kLink) {
    return {op.name, op.toName};
  }
  return {op.name};
}

}  // namespace

// The crash comes after the first k operations, so 0 gives the starting state and the full count
// is allowed. A first pass finds the last flushes; the second needs them to sort each operation
// into durable or open to loss.
CrashPoint::CrashPoint(const Recording& recording, std::size_t k, Model model)
    : recording_(recording),
      k_(k),
      model_(model),
      durable_(k, false),
      metaOf_(k, kNoIndex),
      sizeAfter_(k, 0),
      sizeDurable_(k, false) {
  const std::vector<Op>& ops = recording.Ops();
  if (k > ops.size()) throw std::out_of_range("a crash point after the last operation");
  // The last flush of each file and folder before the crash, and the last of any (through
  // which a journal is on the disk).
  std::map<InodeId, std::size_t> fileFlushed, folderFlushed;
  std::size_t lastFlush = kNoIndex;
  std::size_t wholeFlushed = 0;  // every operation before it is durable
  for (std::size_t i = 0; i < k; ++i) {
    if (ops[i].kind == OpKind::kFlushFile) fileFlushed[ops[i].inode] = lastFlush = i;
    if (ops[i].kind == OpKind::kFlushFolder) folderFlushed[ops[i].folder] = lastFlush = i;
    if (ops[i].kind == OpKind::kFlushFileSystem && recording.FileSystemFlushLasts()) {
      wholeFlushed = lastFlush = i;
    }
  }
  // A flush covers what came before it. With writes at 2 and 6 and the file's last flush at 4, the
  // write at 2 is durable and the one at 6 is open.
  const auto flushedAfter = [](const std::map<InodeId, std::size_t>& flushes, InodeId id,
                               std::size_t i) {
    const auto flushed = flushes.find(id);
    return flushed != flushes.end() && i < flushed->second;
  };
  const bool journal = model_ == Model::kNtfs;
  const auto journaled = [&](std::size_t i) { return lastFlush != kNoIndex && i < lastFlush; };
  // Each file's size as the run saw it.
  std::vector<std::uint64_t> size;
  for (const Inode& inode : recording.Start()) size.push_back(inode.data.size());
  // The last unflushed change to each name of each folder, as an index into meta_.
  std::map<std::pair<InodeId, std::string>, std::size_t> lastChange;
  for (std::size_t i = 0; i < k; ++i) {
    const Op& op = ops[i];
    if (op.ChangesEntries()) {
      // With a journal, a later flush of any file or folder also makes this change durable. The
      // other models need a later flush of the changed folder itself, or a lasting one of the file
      // system.
      durable_[i] =
          i < wholeFlushed || (journal ? journaled(i) : flushedAfter(folderFlushed, op.folder, i));
      if (durable_[i]) continue;
      std::vector<std::size_t> after;
      for (const std::string& name : NamesOf(op)) {
        // meta_.size() is the index this change gets when it is pushed below. If creating "t" is
        // change 0 and renaming "t" to "a" is change 1, after_[1] holds 0: the rename cannot
        // survive without the creation.
        const auto [last, added] = lastChange.try_emplace({op.folder, name}, meta_.size());
        if (!added) {
          after.push_back(last->second);
          last->second = meta_.size();
        }
      }
      metaOf_[i] = meta_.size();
      const bool fatRename = model_ == Model::kFat && op.kind == OpKind::kRename;
      // FAT renames get numbers of their own, counted from 0, which index Choice::bothNames.
      meta_.push_back({i, true, fatRename ? renames_++ : kNoIndex});
      after_.push_back(std::move(after));
    } else if (op.ChangesData()) {
      const std::uint64_t end =
          op.kind == OpKind::kTruncate ? op.offset : op.offset + op.data.size();
      const std::uint64_t before = size[op.inode];
      // Followed for durable operations too, so that later ones compare with the right size. In a
      // file of 100 bytes, 50 bytes written at 80 give 130; 10 bytes at 0 leave 100, and there is
      // no size change to lose.
      size[op.inode] = op.kind == OpKind::kTruncate ? end : std::max(before, end);
      sizeAfter_[i] = size[op.inode];
      durable_[i] = i < wholeFlushed || flushedAfter(fileFlushed, op.inode, i);
      if (durable_[i]) continue;
      fillerMatters_ = true;
      if (size[op.inode] != before) {
        // With a journal the size can be durable while the bytes are not: the file then has its
        // new length, with filler where blocks were lost.
        sizeDurable_[i] = journal && journaled(i);
        if (!sizeDurable_[i]) {
          metaOf_[i] = meta_.size();
          meta_.push_back({i, false, kNoIndex});
          after_.emplace_back();
        }
      }
      for (std::uint64_t begin = op.offset; op.kind == OpKind::kWrite && begin < end;) {
        // Cuts the write at block borders of the file, since blocks survive one by one. If
        // kBlockSize were 4096, [4000, 8200) would give [4000, 4096), [4096, 8192) and [8192,
        // 8200).
        const std::uint64_t blockEnd = std::min(end, (begin / kBlockSize + 1) * kBlockSize);
        pieces_.push_back({i, begin, blockEnd});
        begin = blockEnd;
      }
    }
  }
}

// Completes a choice so that it describes a disk that can exist. Build and Describe both go
// through it, so they agree on what was kept.
std::vector<bool> CrashPoint::KeptMeta(const Choice& choice) const {
  std::vector<bool> kept = choice.keptMeta;
  if (model_ == Model::kNtfs) {
    // The journal up to its last change that is there.
    const auto last = std::find(kept.rbegin(), kept.rend(), true);
    // For {no, no, yes, no} the distance from `last` to rend() is 3, so the first three are kept.
    // With none kept the distance is 0 and nothing is filled.
    std::fill(kept.begin(), kept.begin() + (kept.rend() - last), true);
    return kept;
  }
  // A change kept keeps the earlier changes to its names: the latest first, so that what
  // they need is kept in turn.
  for (std::size_t e = meta_.size(); e-- > 0;) {
    if (!kept[e]) continue;
    // The indices in after_ are lower than e, so the single downward pass still reaches them and
    // applies their own needs.
    for (std::size_t before : after_[e]) kept[before] = true;
  }
  return kept;
}

// Replays the first k operations in recorded order, each applied whole, in part or not at all. The
// order matters, as `piece` moves through pieces_ in step with it.
DiskState CrashPoint::Build(const Choice& choice) const {
  const std::vector<Op>& ops = recording_.Ops();
  std::vector<Inode> inodes = recording_.Start();
  const std::vector<bool> kept = KeptMeta(choice);
  std::size_t piece = 0;
  for (std::size_t i = 0; i < k_; ++i) {
    const Op& op = ops[i];
    if (durable_[i]) {
      ApplyWhole(inodes, op);
      continue;
    }
    // For a change of names this says whether it survived; for a write or truncation, whether its
    // new size did.
    const bool metaKept = sizeDurable_[i] || (metaOf_[i] != kNoIndex && kept[metaOf_[i]]);
    if (op.ChangesEntries()) {
      if (!metaKept) continue;
      const std::size_t rename = meta_[metaOf_[i]].rename;
      auto& entries = inodes[op.folder].entries;
      if (rename != kNoIndex && choice.bothNames[rename] && entries.contains(op.name)) {
        // The old name left beside the new one: two entries of the folder, each a file of
        // its own to the system, with the same bytes (not one file under two names).
        const InodeId named = entries.at(op.name);
        // push_back may move the vector, after which `entries` no longer refers to anything. The
        // next line therefore reaches the folder by index again.
        inodes.push_back(inodes[named]);
        inodes[op.folder].entries[op.toName] = static_cast<InodeId>(inodes.size() - 1);
      } else {
        ApplyEntries(inodes, op);
      }
      continue;
    }
    if (!op.ChangesData()) continue;
    // The size is set before the blocks go in, so a lost block within it shows filler. A
    // truncation has no pieces, so this is its whole effect.
    if (metaKept) Resize(inodes[op.inode].data, sizeAfter_[i], choice.garbage);
    // Steps past lost pieces as well as kept ones; otherwise the cursor would stay behind and
    // later operations would find no pieces.
    for (; piece < pieces_.size() && pieces_[piece].op == i; ++piece) {
      if (!choice.keptPieces[piece]) continue;
      ApplyPiece(inodes, op, pieces_[piece].begin, pieces_[piece].end, choice.garbage);
    }
  }
  return StateOf(inodes);
}

// Counts the choices Numbered can tell apart, at most 2^62. With 3 changes, 2 blocks, no numbered
// rename and filler that matters, the result is 2^6 = 64, or under NTFS 2^3 * 4 = 32, as 3 journal
// changes can be cut in 4 places.
std::uint64_t CrashPoint::Possible() const {
  const bool journal = model_ == Model::kNtfs;
  const std::size_t bits =
      (journal ? 0 : meta_.size()) + pieces_.size() + renames_ + (fillerMatters_ ? 1 : 0);
  if (bits >= 62) return std::uint64_t{1} << 62;
  const std::uint64_t count = std::uint64_t{1} << bits;
  const std::uint64_t cuts = journal ? meta_.size() + 1 : 1;
  // Dividing the limit instead of multiplying the count keeps the comparison itself from
  // overflowing.
  return count > (std::uint64_t{1} << 62) / cuts ? std::uint64_t{1} << 62 : count * cuts;
}

CrashPoint::Choice CrashPoint::All(bool meta, bool data) const {
  return Choice{std::vector<bool>(meta_.size(), meta), std::vector<bool>(pieces_.size(), data),
                std::vector<bool>(renames_, false), false};
}

// Reads the number as digits, the lowest first: filler, changes, blocks, renames. Under NTFS with
// 3 changes, 2 blocks and filler, 13 gives garbage (1, leaving 6), a cut of 6 % 4 = 2 (leaving 1),
// the first block kept and the second lost. The digits must match the counting in Possible().
CrashPoint::Choice CrashPoint::Numbered(std::uint64_t number) const {
  Choice choice = All(false, false);
  const auto bit = [&number] {
    const bool set = (number & 1) != 0;
    number >>= 1;
    return set;
  };
  if (fillerMatters_) choice.garbage = bit();
  if (model_ == Model::kNtfs) {
    const std::uint64_t cut = number % (meta_.size() + 1);
    number /= meta_.size() + 1;
    std::fill(choice.keptMeta.begin(), choice.keptMeta.begin() + static_cast<std::ptrdiff_t>(cut),
              true);
  } else {
    for (std::size_t m = 0; m < meta_.size(); ++m) choice.keptMeta[m] = bit();
  }
  for (std::size_t p = 0; p < pieces_.size(); ++p) choice.keptPieces[p] = bit();
  for (std::size_t r = 0; r < renames_; ++r) choice.bothNames[r] = bit();
  return choice;
}

std::vector<CrashPoint::Choice> CrashPoint::Choices(std::mt19937_64& random,
                                                    std::size_t limit) const {
  std::vector<Choice> choices;
  if (Possible() <= limit) {
    // Every choice (those whose closure repeats another's give the same state, which the
    // explorer checks once).
    for (std::uint64_t number = 0; number < Possible(); ++number) {
      choices.push_back(Numbered(number));
    }
    return choices;
  }
  // The extremes come first: everything kept, everything open lost, and the changes kept without
  // their data, once with zeros and once with garbage for filler.
  choices.push_back(All(true, true));
  choices.push_back(All(false, false));
  choices.push_back(All(true, false));
  choices.push_back(All(true, false));
  choices.back().garbage = true;
  const std::vector<Op>& ops = recording_.Ops();
  if (model_ == Model::kNtfs) {
    // The journal cut after each of its changes, the data there or not.
    for (std::size_t cut = 0; cut < meta_.size() && choices.size() + 2 <= limit; ++cut) {
      // A round adds two choices, hence the test for room for both. The uncut journal is left out
      // of the loop, as the first and third choices above already give it.
      for (bool data : {true, false}) {
        Choice choice = All(false, data);
        std::fill(choice.keptMeta.begin(),
                  choice.keptMeta.begin() + static_cast<std::ptrdiff_t>(cut), true);
        choices.push_back(std::move(choice));
      }
    }
  } else {
    // Each folder's changes lost alone.
    std::set<InodeId> folders;
    for (const Meta& meta : meta_) {
      if (meta.entries) folders.insert(ops[meta.op].folder);
    }
    for (InodeId folder : folders) {
      // The closure in KeptMeta cannot bring these changes back: after_ links changes to names of
      // the same folder, and none of that folder's is kept.
      Choice lost = All(true, true);
      for (std::size_t m = 0; m < meta_.size(); ++m) {
        if (meta_[m].entries && ops[meta_[m].op].folder == folder) lost.keptMeta[m] = false;
      }
      choices.push_back(std::move(lost));
    }
    // Each folder's last change lost alone.
    for (InodeId folder : folders) {
      Choice lost = All(true, true);
      // Searched from the end because no later change needs this one. An earlier change could be
      // restored by KeptMeta through one that builds on it.
      for (std::size_t m = meta_.size(); m-- > 0;) {
        if (meta_[m].entries && ops[meta_[m].op].folder == folder) {
          lost.keptMeta[m] = false;
          break;
        }
      }
      choices.push_back(std::move(lost));
    }
    if (renames_ > 0) {
      choices.push_back(All(true, true));
      choices.back().bothNames.assign(renames_, true);
    }
  }
  // Fills the rest up to `limit` by chance. A generator in the same state gives the same choices
  // again.
  while (choices.size() < limit) {
    Choice choice = All(false, false);
    if (model_ == Model::kNtfs) {
      // One random cut, not a random bit for each change: KeptMeta keeps everything up to the last
      // bit set, so random bits would nearly always leave almost the whole journal.
      const std::size_t cut = random() % (meta_.size() + 1);
      std::fill(choice.keptMeta.begin(), choice.keptMeta.begin() + static_cast<std::ptrdiff_t>(cut),
                true);
    } else {
      for (std::size_t m = 0; m < meta_.size(); ++m) choice.keptMeta[m] = random() & 1;
    }
    for (std::size_t p = 0; p < pieces_.size(); ++p) choice.keptPieces[p] = random() & 1;
    for (std::size_t r = 0; r < renames_; ++r) choice.bothNames[r] = random() & 1;
    choice.garbage = fillerMatters_ && (random() & 1);
    choices.push_back(std::move(choice));
  }
  return choices;
}

// Names what the completed choice lost, so the text fits the state Build makes from it. Operations
// are counted from 1.
std::string CrashPoint::Describe(const Choice& choice) const {
  const std::vector<Op>& ops = recording_.Ops();
  std::ostringstream text;
  const std::vector<bool> kept = KeptMeta(choice);
  for (std::size_t m = 0; m < meta_.size(); ++m) {
    const std::size_t op = meta_[m].op;
    const std::size_t rename = meta_[m].rename;
    if (!kept[m]) {
      text << (meta_[m].entries ? "    lost:  #" : "    size lost:  #") << op + 1 << " "
           << ops[op].call << "\n";
    } else if (rename != kNoIndex && choice.bothNames[rename]) {
      text << "    both names left:  #" << op + 1 << " " << ops[op].call << "\n";
    }
  }
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> pieces;  // op: kept, of
  for (std::size_t p = 0; p < pieces_.size(); ++p) {
    auto& [keptPieces, of] = pieces[pieces_[p].op];
    keptPieces += choice.keptPieces[p] ? 1 : 0;
    ++of;
  }
  for (const auto& [op, count] : pieces) {
    // A write whose blocks were all kept lost no data and is left out.
    if (count.first == count.second) continue;
    std::string call = ops[op].call;
    if (call.size() > 160) call = call.substr(0, 160) + "...";
    text << "    data:  #" << op + 1 << " " << count.first << " of " << count.second
         << " blocks kept: " << call << "\n";
  }
  if (choice.garbage) text << "    what no write put in a file reads as garbage\n";
  return text.str();
}

}  // namespace crashcheck
