/*
 * Follows the system calls of a run in a model of files and folders, then builds the disk states
 * that a crash part way through could leave. Recording::Add turns each call under the root into
 * operations, applies them to `now_` and logs them, while `start_` keeps the disk as it was before
 * the run. CrashPoint splits the first `k` operations into flushed and unflushed ones, and Build
 * replays them over a copy of `start_`, leaving out the unflushed ones that a Choice drops. Files
 * and folders are indices into a vector of Inode, with the root at 0, and the same index means the
 * same file in `start_`, `now_` and the operations. Calls must be added in the order they ran,
 * since descriptors, offsets and contents are carried from one to the next.
 */
#include "crashcheck/Disk.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace crashcheck {
namespace fs = std::filesystem;
namespace {

// The largest index stands for no inode, because 0 is already the root folder.
constexpr InodeId kNone = static_cast<InodeId>(-1);
// The value of AT_FDCWD on Linux: an argument with this number stands for the working folder, not
// for an open file.
constexpr int kAtFdcwd = -100;

// Stops at a call the model cannot follow, since carrying on would let `now_` drift away from the
// real disk. It never returns, so callers need no fallback value.
[[noreturn]] void Refuse(const std::string& why, const std::string& call) {
  throw std::runtime_error(why + ": " + call);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Adds what `dir` holds to `inodes`, under the inode `folder`, which must already exist. A folder
// gets its index before its contents do, as the recursion needs somewhere to hang the names.
void Snapshot(const fs::path& dir, std::vector<Inode>& inodes, InodeId folder,
              const std::string& skip) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == skip) continue;
    const InodeId id = inodes.size();
    inodes.emplace_back();
    // Reached by index each time: emplace_back may move the vector, here and in the recursion, so
    // a reference held across it would dangle.
    inodes[folder].entries[name] = id;
    // symlink_status does not follow a link, so a symbolic link is refused below instead of being
    // read as its target.
    const fs::file_type type = entry.symlink_status().type();
    if (type != fs::file_type::directory && type != fs::file_type::regular) {
      throw std::runtime_error("neither a file nor a folder: " + entry.path().string());
    }
    if (type == fs::file_type::directory) {
      inodes[id].folder = true;
      // The empty skip name matches no entry, so only the top folder leaves one out.
      Snapshot(entry.path(), inodes, id, "");
    } else {
      inodes[id].data = ReadWhole(entry.path());
    }
  }
}

// Walks the names down from the root. An inode that no folder names is left out, which is how
// removed files, and files whose creation was lost, drop from the state.
DiskState StateOf(const std::vector<Inode>& inodes) {
  DiskState state;
  struct Walk {
    InodeId folder;
    std::string prefix;
  };
  // The root has an empty prefix, so paths come out relative to it: "a", then "a/b".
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
        state.files[path] = {id, inodes[id].data};
      }
    }
  }
  return state;
}

// Changes only the names of one folder; inodes and their data stay. A rename, swap or link whose
// source name is absent leaves the folder as it was.
void ApplyEntries(std::vector<Inode>& inodes, const Op& op) {
  auto& entries = inodes[op.folder].entries;
  switch (op.kind) {
    case OpKind::kCreate:
    case OpKind::kMkdir:
      entries[op.name] = op.inode;
      break;
    case OpKind::kRename:
      if (const auto from = entries.find(op.name); from != entries.end()) {
        // The index is copied first because erase invalidates `from`.
        const InodeId id = from->second;
        entries.erase(from);
        entries[op.toName] = id;
      }
      break;
    case OpKind::kExchange:
      // Both names are checked because operator[] would add a missing one with inode 0, which is
      // the root.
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

// Writes the bytes [begin, end) of the write `op` into its file.
void ApplyPiece(std::vector<Inode>& inodes, const Op& op, std::uint64_t begin, std::uint64_t end) {
  std::string& data = inodes[op.inode].data;
  // A change of size has no byte range of its own: `begin` and `end` are ignored, and growth is
  // filled with zeros.
  if (op.kind == OpKind::kTruncate) {
    data.resize(op.offset);
    return;
  }
  // The gap before a piece reads as zeros. For 8192 bytes written at 0 into an empty file with
  // only [4096, 8192) kept, the file becomes 8192 bytes long and its first half is zeros.
  if (data.size() < end) data.resize(end, '\0');
  // `begin` is a position in the file, so the write's offset is taken off to find the same byte in
  // `op.data`.
  data.replace(begin, end - begin, op.data, begin - op.offset, end - begin);
}

// Flushes meet neither test and change nothing here; they matter only to CrashPoint.
void ApplyWhole(std::vector<Inode>& inodes, const Op& op) {
  if (op.ChangesEntries()) ApplyEntries(inodes, op);
  if (op.ChangesData()) ApplyPiece(inodes, op, op.offset, op.offset + op.data.size());
}

// Tidies a path by its text alone, without asking the disk: "/a/./b/../c/" gives "/a/c". A ".." at
// the top is dropped, and the result starts with one slash and has none at its end, which Relative
// relies on.
std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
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

// Compares whole names between the bars, so a flag that merely begins with the one sought does not
// match.
bool HasFlag(const std::string& flags, const std::string& flag) {
  std::size_t begin = 0;
  while (begin <= flags.size()) {
    const std::size_t end = std::min(flags.find('|', begin), flags.size());
    if (flags.compare(begin, end - begin, flag) == 0) return true;
    begin = end + 1;
  }
  return false;
}

int Fd(const std::string& arg) {
  int fd = -1;
  std::string path;
  return ParseDescriptor(arg, fd, path) ? fd : std::atoi(arg.c_str());
}

}  // namespace

// Equal trees give equal hashes whatever their inode numbers: the maps are walked in sorted order,
// and only the sharing of files between names goes in, not the numbers.
std::uint64_t DiskState::Hash() const {
  std::uint64_t hash = 1469598103934665603ull;
  const auto mix = [&hash](const std::string& bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    // A closing byte after each string keeps "ab", "c" apart from "a", "bc".
    hash = (hash ^ 0xff) * 1099511628211ull;
  };
  std::map<InodeId, std::string> firstName;
  for (const auto& [path, file] : files) {
    mix(path);
    mix(file.data);
    // Mixes the first path seen for this inode. If "a" and "b" are one file, "a" is mixed for
    // both; if they are two files with the same bytes, "b" is mixed for the second.
    mix(firstName.emplace(file.inode, path).first->second);
  }
  for (const std::string& folder : folders) mix(folder);
  return hash;
}

void Materialise(const DiskState& state, const fs::path& dir) {
  // The set is sorted, so "a" comes before "a/b"; create_directory makes one level only and needs
  // the parent there.
  for (const std::string& folder : state.folders) fs::create_directory(dir / folder);
  std::map<InodeId, fs::path> written;
  for (const auto& [path, file] : state.files) {
    // The first name of an inode gets the bytes, and later names are linked to it, so the sharing
    // survives on the real disk.
    if (const auto other = written.find(file.inode); other != written.end()) {
      fs::create_hard_link(other->second, dir / path);
      continue;
    }
    std::ofstream out(dir / path, std::ios::binary);
    out.write(file.data.data(), static_cast<std::streamsize>(file.data.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir / path).string());
    written[file.inode] = dir / path;
  }
}

// Inode numbers follow the order in which the folders are listed, so they need not match those of
// a Recording. Hash does not depend on them, but operator== does.
DiskState ReadDisk(const fs::path& dir, const std::string& skip) {
  std::vector<Inode> inodes(1);
  inodes[0].folder = true;
  Snapshot(dir, inodes, 0, skip);
  return StateOf(inodes);
}

// The root is kept in the form Normal gives, since Relative compares text. The working folder is
// taken to be the root until a call shows another.
Recording::Recording(const fs::path& root, const std::string& skip)
    : root_(Normal(fs::absolute(root).string())), cwd_(root_) {
  start_.resize(1);
  start_[0].folder = true;
  Snapshot(root, start_, 0, skip);
  // Both lists start equal and must grow together; NewInode sees to that.
  now_ = start_;
}

// The files made later are in `start_` too, but no folder names them yet.
DiskState Recording::Initial() const { return StateOf(start_); }

DiskState Recording::Current() const { return StateOf(now_); }

// Resolves by text and by what the descriptors were last seen open on, so it relies on Add having
// read the call's arguments first.
std::string Recording::Resolve(const std::string& dirArg, const std::string& quoted) {
  const std::string raw = DecodeQuoted(quoted);
  const std::string kProc = "/proc/self/fd/";
  // A path through a descriptor: with 7 open on "/r/d", "/proc/self/fd/7/x" gives "/r/d/x". Normal
  // removes the doubled slash.
  if (raw.starts_with(kProc)) {
    std::size_t end = kProc.size();
    while (end < raw.size() && std::isdigit(static_cast<unsigned char>(raw[end]))) ++end;
    const int fd = std::atoi(raw.substr(kProc.size(), end - kProc.size()).c_str());
    const auto base = fdPath_.find(fd);
    if (base == fdPath_.end()) Refuse("a descriptor never seen", currentCall_);
    return Normal(base->second + "/" + raw.substr(end));
  }
  // An absolute path ignores the folder descriptor, as the system calls themselves do.
  if (!raw.empty() && raw[0] == '/') return Normal(raw);
  std::string base = cwd_;
  int fd = 0;
  std::string path;
  if (!dirArg.empty() && ParseDescriptor(dirArg, fd, path)) base = path;
  return Normal(base + "/" + raw);
}

// True for the root, with an empty `relative`, and for what lies below it. The slash added to the
// root keeps "/r2" from passing as inside "/r".
bool Recording::Relative(const std::string& absolute, std::string& relative) const {
  if (absolute == root_) {
    relative.clear();
    return true;
  }
  if (!absolute.starts_with(root_ + "/")) return false;
  relative = absolute.substr(root_.size() + 1);
  return true;
}

// Follows the names in `now_`, so it sees the tree as it is after the operations so far. An empty
// path gives the root; a missing name, or a file in the middle of the path, gives kNone.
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

// Only the folder must exist; the last name may be new, as for a file about to be made. The root
// itself is refused because no folder names it.
void Recording::ParentOf(const std::string& relative, InodeId& folder, std::string& name) const {
  const std::size_t slash = relative.rfind('/');
  folder = slash == std::string::npos ? 0 : Lookup(relative.substr(0, slash));
  name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (folder == kNone || !now_[folder].folder || name.empty()) {
    Refuse("a path whose folder the model does not know", currentCall_);
  }
}

// When `at`, the path is the second argument and the descriptor before it gives the base folder.
bool Recording::EntryOf(const std::vector<std::string>& args, bool at, InodeId& folder,
                        std::string& name) {
  std::string relative;
  if (!Relative(Resolve(at ? args.at(0) : "", args.at(at ? 1 : 0)), relative)) return false;
  ParentOf(relative, folder, name);
  return true;
}

// Added to both lists so that one index serves both. In `start_` the inode stays empty and unnamed
// until Build replays the operation that names it.
InodeId Recording::NewInode(bool folder) {
  start_.emplace_back();
  start_.back().folder = folder;
  now_.emplace_back();
  now_.back().folder = folder;
  return now_.size() - 1;
}

// Logs one operation and brings `now_` up to date, so later lookups and copies see its effect. It
// is applied before being moved into the log.
void Recording::Push(Op op) {
  op.call = currentCall_;
  ApplyWhole(now_, op);
  // Flushes of files that end one after the other ran together, on threads of their own, in
  // an order of the scheduler's making: they are kept in the order of the files, so that a
  // run records the same operations every time.
  auto at = ops_.end();
  // Flushes arriving for inodes 5 and then 3 are stored as 3, 5. The walk back stops at any other
  // kind of operation, so a flush never passes a write or a change of names.
  if (op.kind == OpKind::kFlushFile) {
    while (at != ops_.begin() && (at - 1)->kind == OpKind::kFlushFile &&
           (at - 1)->inode > op.inode) {
      --at;
    }
  }
  ops_.insert(at, std::move(op));
}

// First learns from the arguments and result what each descriptor is open on, then turns a
// successful call into operations by its name. Calls matching no branch are ignored once their
// descriptors are noted.
void Recording::Add(const Syscall& call) {
  currentCall_ = Readable(call.line);
  // Every descriptor printed with its path tells what it is open on now.
  for (const std::string& arg : call.args) {
    int fd = 0;
    std::string path;
    if (ParseDescriptor(arg, fd, path)) {
      // With this number the printed path is the working folder, which later relative paths start
      // from.
      if (fd == kAtFdcwd) {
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
    // A file outside the root makes this return false, and the caller then drops the call.
    if (!Relative(Normal(path), relative)) return false;
    // Looked up by descriptor, not by path: the file may have been renamed or removed since it was
    // opened.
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
    // The system reuses numbers after a close, so the old file and offset must go before any
    // return below, or later writes would land in the wrong inode.
    fdInode_.erase(fd);
    fdOffset_.erase(fd);
    if (!Relative(Normal(call.resultPath), relative)) return;
    InodeId id = Lookup(relative);
    if (id == kNone && HasFlag(flags, "O_CREAT")) {
      InodeId folder = 0;
      std::string leaf;
      ParentOf(relative, folder, leaf);
      // Made only after ParentOf has accepted the folder, so a refused call leaves no stray inode.
      id = NewInode(false);
      Push({.kind = OpKind::kCreate, .folder = folder, .name = leaf, .inode = id});
    }
    if (id == kNone) return;  // the tool's own file
    if (HasFlag(flags, "O_APPEND")) Refuse("appending is not modelled", call.line);
    // Cutting an already empty file changes nothing, so nothing is logged; a file just created
    // falls under this too.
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
    // A call may write less than it was asked to, and only the bytes it reports were written. The
    // check above ensures that this can only shorten the data.
    data.resize(static_cast<std::size_t>(call.result));
    const int fd = Fd(args[0]);
    // write uses the descriptor's position and moves it; pwrite64 brings its own offset and leaves
    // the position alone.
    const std::uint64_t offset =
        name == "write" ? fdOffset_[fd] : std::stoull(args.at(3), nullptr, 0);
    if (name == "write") fdOffset_[fd] += data.size();
    Push({.kind = OpKind::kWrite, .inode = id, .offset = offset, .data = std::move(data)});
  } else if (name == "lseek") {
    InodeId id = 0;
    // The result is the new position from the start of the file, whichever way the seek was
    // expressed.
    if (fileOf(args.at(0), id)) fdOffset_[Fd(args[0])] = static_cast<std::uint64_t>(call.result);
  } else if (name == "ftruncate") {
    InodeId id = 0;
    if (!fileOf(args.at(0), id)) return;
    Push({.kind = OpKind::kTruncate, .inode = id, .offset = std::stoull(args.at(1), nullptr, 0)});
  } else if (name == "fsync" || name == "fdatasync") {
    InodeId id = 0;
    if (!fileOf(args.at(0), id)) return;
    // The same call flushes names when the descriptor is a folder and data when it is a file, and
    // the model treats the two as independent.
    Push(now_[id].folder ? Op{.kind = OpKind::kFlushFolder, .folder = id}
                         : Op{.kind = OpKind::kFlushFile, .inode = id});
  } else if (name == "copy_file_range") {
    InodeId to = 0, from = 0;
    if (!fileOf(args.at(2), to)) return;
    // The copied bytes come from the model's own contents, so a source outside the root cannot be
    // followed.
    if (!fileOf(args.at(0), from)) Refuse("a copy from a file the model does not hold", call.line);
    if (args.at(1) != "NULL" || args.at(3) != "NULL") {
      Refuse("a copy at given offsets is not modelled", call.line);
    }
    const int in = Fd(args[0]), out = Fd(args[2]);
    const std::size_t size = static_cast<std::size_t>(call.result);
    // Nothing was copied, as happens at the end of the source.
    if (size == 0) return;
    // What the source held at that moment, as the model has followed it.
    std::string data = now_[from].data.substr(fdOffset_[in], size);
    if (data.size() != size) Refuse("a copy of more than the source held", call.line);
    const std::uint64_t offset = fdOffset_[out];
    fdOffset_[in] += size;
    fdOffset_[out] += size;
    // Logged as a plain write, so its blocks can be lost one by one like any others until the
    // target is flushed.
    Push({.kind = OpKind::kWrite, .inode = to, .offset = offset, .data = std::move(data)});
  } else if (name == "rename" || name == "renameat" || name == "renameat2" || name == "link" ||
             name == "linkat") {
    // The "at" forms put a folder descriptor before each path, so the paths are arguments 1 and 3
    // instead of 0 and 1; renameat2 has its flags in argument 4.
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
    if (fromFolder != toFolder) Refuse("a rename between two folders is not modelled", call.line);
    Op op{.folder = fromFolder, .name = fromName, .toName = toName};
    // Matches both link and linkat.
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
    // Only the name goes. The inode stays in `now_`, so writes through a descriptor still open on
    // it keep working.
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
    // truncate names its file by path, so it is refused wherever it points; the others are refused
    // only for a file under the root.
    if (name == "truncate" || fileOf(args.at(0), id)) {
      Refuse("a call the model does not take", call.line);
    }
  } else if (name == "sync" || name == "syncfs") {
    Refuse("a flush of the whole file system is not modelled", call.line);
  }
}

namespace {

// The names in its folder that an entry operation touches.
std::vector<std::string> NamesOf(const Op& op) {
  if (op.kind == OpKind::kRename || op.kind == OpKind::kExchange || op.kind == OpKind::kLink) {
    return {op.name, op.toName};
  }
  return {op.name};
}

}  // namespace

// Holds a reference to the recording and indices into its log, so the recording must outlive this
// object and gain no operations meanwhile.
CrashPoint::CrashPoint(const Recording& recording, std::size_t k)
    : recording_(recording), k_(k), durable_(k, false) {
  const std::vector<Op>& ops = recording.Ops();
  // `k` equal to the number of operations is allowed: the crash after the last one.
  if (k > ops.size()) throw std::out_of_range("a crash point after the last operation");
  // The last flush of each file and folder before the crash.
  std::map<InodeId, std::size_t> fileFlushed, folderFlushed;
  for (std::size_t i = 0; i < k; ++i) {
    if (ops[i].kind == OpKind::kFlushFile) fileFlushed[ops[i].inode] = i;
    if (ops[i].kind == OpKind::kFlushFolder) folderFlushed[ops[i].folder] = i;
  }
  // The last unflushed change to each name of each folder, as an index into entries_.
  std::map<std::pair<InodeId, std::string>, std::size_t> lastChange;
  for (std::size_t i = 0; i < k; ++i) {
    const Op& op = ops[i];
    if (op.ChangesEntries()) {
      const auto flushed = folderFlushed.find(op.folder);
      // Only a flush later than the change makes it durable. With a create at 0, a folder flush at
      // 1 and a rename at 2, the create is durable and the rename may be lost.
      durable_[i] = flushed != folderFlushed.end() && i < flushed->second;
      if (durable_[i]) continue;
      std::vector<std::size_t> after;
      for (const std::string& name : NamesOf(op)) {
        // The first unflushed change to a name records itself; a later one needs the previous and
        // takes its place. With create a, rename a to b, create a, the third needs the second,
        // which needs the first.
        const auto [last, added] = lastChange.try_emplace({op.folder, name}, entries_.size());
        if (!added) {
          after.push_back(last->second);
          last->second = entries_.size();
        }
      }
      entries_.push_back(i);
      after_.push_back(std::move(after));
    } else if (op.ChangesData()) {
      const auto flushed = fileFlushed.find(op.inode);
      durable_[i] = flushed != fileFlushed.end() && i < flushed->second;
      if (durable_[i]) continue;
      if (op.kind == OpKind::kTruncate) {
        // One piece with an empty range: a change of size is kept or lost as a whole.
        pieces_.push_back({i, 0, 0});
        continue;
      }
      const std::uint64_t end = op.offset + op.data.size();
      for (std::uint64_t begin = op.offset; begin < end;) {
        // Cuts at block boundaries of the file, not of the write. 5000 bytes at offset 4000 give
        // [4000, 4096), [4096, 8192) and [8192, 9000).
        const std::uint64_t blockEnd = std::min(end, (begin / kBlockSize + 1) * kBlockSize);
        pieces_.push_back({i, begin, blockEnd});
        begin = blockEnd;
      }
    }
  }
}

std::vector<bool> CrashPoint::KeptEntries(const Choice& choice) const {
  // A change kept keeps the earlier changes to its names: the latest first, so that what
  // they need is kept in turn.
  std::vector<bool> kept = choice.keptEntries;
  // Needed changes have smaller indices than the change needing them, so one pass from the end
  // reaches whole chains.
  for (std::size_t e = entries_.size(); e-- > 0;) {
    if (!kept[e]) continue;
    for (std::size_t before : after_[e]) kept[before] = true;
  }
  return kept;
}

// Replays the log in its original order with the dropped parts left out, so kept changes still
// apply in the order they were made.
DiskState CrashPoint::Build(const Choice& choice) const {
  const std::vector<Op>& ops = recording_.Ops();
  std::vector<Inode> inodes = recording_.Start();
  std::vector<bool> kept(durable_.begin(), durable_.end());
  const std::vector<bool> keptEntries = KeptEntries(choice);
  // Turns indices into `entries_` back into positions in the log; flushed operations are already
  // marked from `durable_`.
  for (std::size_t e = 0; e < entries_.size(); ++e) kept[entries_[e]] = keptEntries[e];
  std::size_t piece = 0;
  for (std::size_t i = 0; i < k_; ++i) {
    const Op& op = ops[i];
    if (op.ChangesData() && !durable_[i]) {
      // `pieces_` is in log order, so one index moves along with `i`. It must step over lost
      // pieces too, or the next write would find none of its own.
      for (; piece < pieces_.size() && pieces_[piece].op == i; ++piece) {
        if (!choice.keptPieces[piece]) continue;
        ApplyPiece(inodes, op, pieces_[piece].begin, pieces_[piece].end);
      }
      continue;
    }
    if (kept[i]) ApplyWhole(inodes, op);
  }
  return StateOf(inodes);
}

// Counts raw choices, two per unflushed change or piece, before needed changes are added, so
// several may give one state. The cap keeps the shift within 64 bits.
std::uint64_t CrashPoint::Possible() const {
  const std::size_t choices = entries_.size() + pieces_.size();
  return choices >= 62 ? std::uint64_t{1} << 62 : std::uint64_t{1} << choices;
}

std::vector<CrashPoint::Choice> CrashPoint::Choices(std::mt19937_64& random,
                                                    std::size_t limit) const {
  const auto all = [&](bool entries, bool data) {
    return Choice{std::vector<bool>(entries_.size(), entries),
                  std::vector<bool>(pieces_.size(), data)};
  };
  std::vector<Choice> choices;
  if (Possible() <= limit) {
    // Every choice, as the bits of a counter (those whose closure repeats another's give
    // the same state, which the explorer checks once).
    for (std::uint64_t bits = 0; bits < Possible(); ++bits) {
      Choice choice = all(false, false);
      // The low bits go to the entries and the next ones to the pieces. With 2 entries and 1
      // piece, 5 (binary 101) keeps entry 0 and the piece and loses entry 1.
      std::uint64_t rest = bits;
      for (std::size_t e = 0; e < entries_.size(); ++e, rest >>= 1)
        choice.keptEntries[e] = rest & 1;
      for (std::size_t p = 0; p < pieces_.size(); ++p, rest >>= 1) choice.keptPieces[p] = rest & 1;
      choices.push_back(std::move(choice));
    }
    return choices;
  }
  choices.push_back(all(true, true));
  choices.push_back(all(false, false));
  // Names on the disk without their data, as when a rename lands before the bytes of the file it
  // puts in place.
  choices.push_back(all(true, false));
  // Each folder's changes lost alone.
  const std::vector<Op>& ops = recording_.Ops();
  std::set<InodeId> folders;
  for (std::size_t i : entries_) folders.insert(ops[i].folder);
  for (InodeId folder : folders) {
    // The loss holds after KeptEntries, because needs are recorded per folder and no other
    // folder's change can bring these back.
    Choice lost = all(true, true);
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      if (ops[entries_[e]].folder == folder) lost.keptEntries[e] = false;
    }
    choices.push_back(std::move(lost));
  }
  while (choices.size() < limit) {
    Choice choice = all(false, false);
    // A random choice may keep a change without those it needs; KeptEntries adds them when the
    // state is built.
    for (std::size_t e = 0; e < entries_.size(); ++e) choice.keptEntries[e] = random() & 1;
    for (std::size_t p = 0; p < pieces_.size(); ++p) choice.keptPieces[p] = random() & 1;
    choices.push_back(std::move(choice));
  }
  return choices;
}

// Lists the losses after needed changes are added back, so the text agrees with what Build makes.
// Operations are numbered from 1 here, not from 0 as in the log.
std::string CrashPoint::Describe(const Choice& choice) const {
  const std::vector<Op>& ops = recording_.Ops();
  std::ostringstream text;
  const std::vector<bool> kept = KeptEntries(choice);
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    if (!kept[e]) text << "    lost:  #" << entries_[e] + 1 << " " << ops[entries_[e]].call << "\n";
  }
  std::map<std::size_t, std::pair<std::size_t, std::size_t>> pieces;  // op: kept, of
  for (std::size_t p = 0; p < pieces_.size(); ++p) {
    auto& [keptPieces, of] = pieces[pieces_[p].op];
    keptPieces += choice.keptPieces[p] ? 1 : 0;
    ++of;
  }
  for (const auto& [op, count] : pieces) {
    // An operation whose pieces were all kept lost nothing and is not listed. One of three blocks
    // kept prints "1 of 3 blocks kept", and a change of size counts as one block.
    if (count.first == count.second) continue;
    std::string call = ops[op].call;
    // A write's call text carries its data and can be very long.
    if (call.size() > 160) call = call.substr(0, 160) + "...";
    text << "    data:  #" << op + 1 << " " << count.first << " of " << count.second
         << " blocks kept: " << call << "\n";
  }
  return text.str();
}

}  // namespace crashcheck
