#include "crashcheck/Explorer.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "crashcheck/Disk.h"
#include "crashcheck/Strace.h"
#include "platform/Paths.h"
#include "platform/TemporaryName.h"
#include "savedata/FolderNames.h"
#include "testsupport/SaveWriter.h"
#include "words/Messages.h"

extern char** environ;

namespace crashcheck {
namespace fs = std::filesystem;
namespace {

const std::string kToolName = "savemigrate";
const std::string kWindowsToolName = "savemigrate.exe";
const std::string kLockName = "savemigrate.lock";  // the Windows build's hold of its folder
const std::string kReportName = "savemigrate-report.txt";
// The tool, strace and the standard streams take about ten; the tool keeps a margin of
// eight: batches of a few files.
constexpr unsigned kFewOpenFiles = 20;
// An integer-heavy save of about 1.3 MiB: more than the MiB a write takes at most.
constexpr std::size_t kLargeSaveScale = 2660;
// Long enough for a game's write that waits for the step's line in the log, however busy
// the machine is.
const std::string kStallMs = "SAVEMIGRATE_STALL_MS=3000";
// The tool with failure points flushes each file on its own, as where the system cannot
// flush a whole file system.
const std::string kFlushEachFile = "SAVEMIGRATE_FLUSH_EACH_FILE=1";

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// Runs `argv` in `dir` with standard input from /dev/null, standard output read back, and
// `env` (NAME=VALUE) added to the environment; with at most `openFiles` open files when that
// is not 0.
Outcome RunIn(const fs::path& dir, const std::vector<std::string>& argv, unsigned openFiles = 0,
              const std::vector<std::string>& env = {}) {
  // Everything the child needs is made before the fork: the explorer runs several at once
  // from threads, and a child of a process with threads may only make system calls.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.push_back(*variable);
  }
  for (const std::string& variable : env)
    environment.push_back(const_cast<char*>(variable.c_str()));
  environment.push_back(nullptr);
  const struct rlimit limit = {openFiles, openFiles};
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(pipeFds[1], 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (openFiles != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    ::execvpe(args[0], args.data(), environment.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  Outcome outcome;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ToText(const testsupport::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Saves of several versions and sizes, some larger than a block and some smaller, a file
// that is no save, an empty one, and a temporary file that a killed run left.
void LaySaves(const fs::path& dir) {
  using testsupport::Shape;
  struct Sample {
    const char* name;
    std::uint32_t version;
    Shape shape;
    std::size_t scale;
  } samples[] = {{"system.ini", 0, Shape::kMixed, 8},
                 {"slot1.sav", 7, Shape::kRecordHeavy, 40},
                 {"slot2.sav", 21, Shape::kStringHeavy, 60},
                 {"slot3.sav", 30, Shape::kWindowHeavy, 20},
                 {"quick.cmsave", kSaveVersion, Shape::kIntegerHeavy, 8}};
  for (const Sample& s : samples) {
    WriteFile(dir / s.name, ToText(testsupport::ComposeSave(
                                testsupport::GenerateSave(s.version, 3, s.shape, s.scale))));
  }
  WriteFile(dir / "notes.ini", "not a save\n");
  WriteFile(dir / "empty.sav", "");
  // What a killed run left, a staged conversion cut short: the run removes it.
  WriteFile(dir / platform::TemporaryName(42, "slot2.sav"),
            ReadFile(dir / "slot2.sav").substr(0, 100));
}

// A file under the name of a leftover that holds what no save and no backup holds: another
// program's, which a run keeps under a name the player sees.
const std::string kForeignLeftover = "half a save";

bool IsBackupFolder(const std::string& name) { return BackupNumber(name).has_value(); }

// The saves at the top of a state (or of one of its folders), by name.
std::map<std::string, std::string> SavesIn(const DiskState& state, const std::string& folder) {
  std::map<std::string, std::string> saves;
  const std::string prefix = folder.empty() ? "" : folder + "/";
  for (const auto& [path, file] : state.files) {
    if (!path.starts_with(prefix)) continue;
    const std::string name = path.substr(prefix.size());
    if (name.find('/') == std::string::npos && IsSaveName(name)) saves[name] = file.data;
  }
  return saves;
}

std::vector<std::string> LeftoversIn(const DiskState& state) {
  std::vector<std::string> left;
  for (const auto& [path, file] : state.files) {
    const std::string leaf = platform::NameOf(path);
    if (platform::IsTemporaryName(leaf) || leaf.starts_with(platform::kAsidePrefix)) {
      left.push_back(path);
    }
  }
  return left;
}

// The content of the save `name` (beside the saves) where the Windows build set it aside
// just before its conversion took its name: a state that a power cut there leaves, in which
// the next run puts it back. Null when it lies under no such name.
const std::string* SetAside(const DiskState& state, const std::string& name) {
  const auto aside = state.files.find(platform::AsideName(name));
  return aside == state.files.end() ? nullptr : &aside->second.data;
}

const std::string* Find(const std::map<std::string, std::string>& files, const std::string& name) {
  const auto found = files.find(name);
  return found == files.end() ? nullptr : &found->second;
}

std::string Size(const std::string* data) {
  return data == nullptr ? "absent" : std::to_string(data->size()) + " bytes";
}

// Every file under a save's name in the backup folders that `checked` takes is a complete
// copy of what the save held when the run began (`originals`).
template <typename Checked>
void CheckCopies(const DiskState& state, const std::map<std::string, std::string>& originals,
                 Checked checked, std::vector<std::string>& broken) {
  for (const std::string& folder : state.folders) {
    if (!IsBackupFolder(folder) || !checked(folder)) continue;
    for (const auto& [name, copy] : SavesIn(state, folder)) {
      const std::string* original = Find(originals, name);
      if (original != nullptr && copy != *original) {
        broken.push_back(folder + "/" + name + " is no complete copy of its save (" +
                         std::to_string(copy.size()) + " of " + std::to_string(original->size()) +
                         " bytes)");
      }
    }
  }
}

std::string LastLine(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

// A line of the tool in the catalogue's UTF-8, its texts replaced one by one.
std::string InUtf8(std::string line) {
  for (const words::Text* text : words::kAllTexts) {
    for (std::size_t at = line.find(text->shiftJis); at != std::string::npos;
         at = line.find(text->shiftJis, at + text->utf8.size())) {
      line.replace(at, text->shiftJis.size(), text->utf8);
    }
  }
  return line;
}

// Another program's file, never to be lost: a game's write of its save during a run, or a
// file under a leftover's name. Its name, what it holds (and what a run makes of it), and
// the crash points from the game's first operation to the first one at which its write is
// on the disk for good (the game flushed it). A crash in between tears the game's own
// write, which is no concern of the tool's: those points are left out.
struct GameWrite {
  std::string name, data;
  std::string converted;  // what a run makes of it
  std::size_t from = 0, durableAt = 0;
};

// A run as it was recorded: what it did, how it ended, and what it left.
struct Recorded {
  Recording recording;
  Outcome outcome;
  DiskState final;
};

// What a run promises, and how it is checked on a state a crash left.
class Promises {
 public:
  virtual ~Promises() = default;

  // Takes what the run left: its report, its new backup folder, how it ended. `finalLine` is
  // its documented line when it does the whole job.
  void TakeRun(const Recorded& run, const std::string& finalLine) {
    initial_ = run.recording.Initial();
    final_ = run.final;
    operations_ = run.recording.Ops().size();
    exitCode_ = run.outcome.exitCode;
    exitedCleanly_ = run.outcome.exitCode == 0 && LastLine(run.outcome.output) == finalLine;
    leftAsItWas_ = run.outcome.exitCode == 1 &&
                   LastLine(run.outcome.output) == words::kConversionFailed.shiftJis;
    for (const auto& [path, file] : final_.files) {
      if (path.ends_with("/" + kReportName) && !initial_.files.contains(path)) report_ = file.data;
    }
    for (const std::string& folder : final_.folders) {
      if (IsBackupFolder(folder) && !initial_.folders.contains(folder)) newBackup_ = folder;
    }
  }

  // The promises on a state that a crash after `k` operations left; each broken one
  // appends a line. The promises of the run's end hold from the last crash point on, which
  // is also every crash after the run ended.
  void CheckState(const DiskState& state, std::size_t k, std::vector<std::string>& broken) const {
    CheckSaves(state, broken);
    CheckReports(state, broken);
    CheckWholeBackup(state, broken);
    if (game_ && k >= game_->durableAt && !GameKept(state, false)) {
      broken.push_back("the game's save of " + game_->name + " is lost");
    }
    if (exitedCleanly_ && k == operations_) CheckAsLeft(state, broken);
    // The game's write stopped the run, whose last line says that the file is left as it was.
    if (game_ && leftAsItWas_ && k == operations_) {
      const auto now = state.files.find(game_->name);
      if (now == state.files.end() || now->second.data != game_->data) {
        broken.push_back("after the run ended, " + game_->name +
                         " is not the game's save, which its last line left as it was");
      }
    }
  }
  // The command line of the run that finishes the job, and its last line.
  virtual std::vector<std::string> NextRun() const = 0;
  virtual std::string FinalLine() const = 0;
  // The promises on the state that the next run left of `before`.
  void CheckFinished(const DiskState& before, const DiskState& state,
                     std::vector<std::string>& broken) const {
    CheckFinishedSaves(state, broken);
    if (game_ && GameKept(before, false) && !GameKept(state, true)) {
      broken.push_back("after the next run, the game's save of " + game_->name +
                       " is under no name the player sees");
    }
  }

  std::string family_;  // runs whose states the same next run checks alike
  std::optional<GameWrite> game_;

 protected:
  // Every save is one of what the run may leave it.
  virtual void CheckSaves(const DiskState& state, std::vector<std::string>& broken) const = 0;
  virtual void CheckFinishedSaves(const DiskState& state,
                                  std::vector<std::string>& broken) const = 0;
  // Whether some save of `state` is what the run makes of it, no longer what it was.
  virtual bool Changed(const DiskState& state) const = 0;
  virtual const char* Done() const = 0;  // "converted", "restored"

  // The report under its name, anywhere: complete (as the recorded run wrote it) or absent.
  void CheckReports(const DiskState& state, std::vector<std::string>& broken) const {
    for (const auto& [path, file] : state.files) {
      if (!path.ends_with("/" + kReportName) || initial_.files.contains(path)) continue;
      if (file.data != report_) {
        broken.push_back(path + " is under its name but not complete (" +
                         std::to_string(file.data.size()) + " of " +
                         std::to_string(report_.size()) + " bytes)");
      }
    }
  }

  // "The backup may lack copies only if no save was converted yet": once one is, the run's
  // backup holds a complete copy of every file it backs up.
  void CheckWholeBackup(const DiskState& state, std::vector<std::string>& broken) const {
    if (newBackup_.empty() || !Changed(state)) return;
    for (const auto& [path, file] : final_.files) {
      if (!path.starts_with(newBackup_ + "/") || !IsSaveName(platform::NameOf(path))) continue;
      const auto copy = state.files.find(path);
      if (copy == state.files.end() || copy->second.data != file.data) {
        broken.push_back(std::string("a save is ") + Done() +
                         ", but the backup lacks a complete copy of " + platform::NameOf(path) +
                         " (" + path + ": " +
                         Size(copy == state.files.end() ? nullptr : &copy->second.data) + ")");
      }
    }
  }

  // After exit 0 and the documented line: every save is as the run left it, and so is its
  // backup; the report, which may be missing, is then true where it is complete.
  void CheckAsLeft(const DiskState& state, std::vector<std::string>& broken) const {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, left] : SavesIn(final_, "")) {
      const std::string* now = Find(saves, name);
      if (now == nullptr || *now != left) {
        broken.push_back("after exit 0, " + name + " is not as the run left it (" +
                         std::to_string(left.size()) + " bytes): " + Size(now));
      }
    }
    for (const auto& [path, file] : final_.files) {
      if (newBackup_.empty() || !path.starts_with(newBackup_ + "/") ||
          platform::NameOf(path) == kReportName) {
        continue;
      }
      const auto now = state.files.find(path);
      if (now == state.files.end() || now->second.data != file.data) {
        broken.push_back("after exit 0, " + path + " is not as the run left it");
      }
    }
  }

  // What the game wrote is in a file outside the backups; after the next run, under a name
  // that is no temporary file's, or converted there with the game's save in a backup.
  bool GameKept(const DiskState& state, bool named) const {
    for (const auto& [path, file] : state.files) {
      if (path.find('/') != std::string::npos || (named && platform::IsTemporaryName(path))) {
        continue;
      }
      if (file.data == game_->data) return true;
      if (named && file.data == game_->converted && BackedUp(state, path, game_->data)) return true;
    }
    return false;
  }

  // Some backup folder of `state` but `except` holds `content` under `name`.
  static bool BackedUp(const DiskState& state, const std::string& name, const std::string& content,
                       const std::string& except = "") {
    for (const std::string& folder : state.folders) {
      if (!IsBackupFolder(folder) || folder == except) continue;
      const auto copy = state.files.find(folder + "/" + name);
      if (copy != state.files.end() && copy->second.data == content) return true;
    }
    return false;
  }

  bool IsGame(const std::string& name, const std::string* now) const {
    return game_ && name == game_->name && now != nullptr &&
           (*now == game_->data || *now == game_->converted);
  }

 public:
  DiskState initial_, final_;  // the disk before the run, and as the run left it
  std::string report_;         // the report the run wrote
  std::string newBackup_;      // the backup folder it made, if any
  std::size_t operations_ = 0;
  int exitCode_ = 0;
  bool exitedCleanly_ = false;  // exit 0 and its documented line
  bool leftAsItWas_ = false;    // exit 1 with the line that leaves the file that failed as it was
};

// Every save is its original or its complete conversion (or what a game wrote); every file
// under a save's name in a backup folder is a complete copy; a converted save has its
// original in a backup.
class ConversionPromises : public Promises {
 public:
  std::map<std::string, std::string> original_, converted_;

  std::vector<std::string> NextRun() const override { return {}; }
  std::string FinalLine() const override { return std::string(words::kCompleted.shiftJis); }

 protected:
  void CheckSaves(const DiskState& state, std::vector<std::string>& broken) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, original] : original_) {
      const std::string* now = Find(saves, name);
      const std::string& converted = converted_.at(name);
      if (IsGame(name, now)) continue;
      const std::string* aside = SetAside(state, name);
      if (now == nullptr && aside != nullptr && *aside == original) continue;
      if (now == nullptr || (*now != original && *now != converted)) {
        broken.push_back(name + " is neither its original (" + std::to_string(original.size()) +
                         " bytes) nor its conversion (" + std::to_string(converted.size()) +
                         " bytes): " + Size(now));
      } else if (*now != original && !BackedUp(state, name, original)) {
        broken.push_back(name + " is converted, but no backup folder holds its original");
      }
    }
    CheckCopies(
        state, original_, [](const std::string&) { return true; }, broken);
  }
  void CheckFinishedSaves(const DiskState& state, std::vector<std::string>& broken) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, converted] : converted_) {
      const std::string* now = Find(saves, name);
      if (IsGame(name, now)) continue;
      if (now == nullptr || *now != converted) {
        broken.push_back("after the next run, " + name + " is not its conversion: " + Size(now));
      }
      const std::string& original = original_.at(name);
      if (original != converted && !BackedUp(state, name, original)) {
        broken.push_back("after the next run, no backup folder holds the original of " + name);
      }
    }
  }
  bool Changed(const DiskState& state) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, original] : original_) {
      const std::string* now = Find(saves, name);
      if (now != nullptr && *now != original && *now == converted_.at(name)) return true;
    }
    return false;
  }
  const char* Done() const override { return "converted"; }
};

// Every save is what it was before the restore or its backup's copy; the backup restored
// from is unchanged; a new backup holds complete copies of what the saves were before.
class RestorePromises : public Promises {
 public:
  std::string backup_;                         // the folder restored from
  std::map<std::string, std::string> before_;  // the saves before the restore
  std::map<std::string, std::string> copies_;  // the backup's copies
  // Where the file system has no rename that never replaces (exFAT), a save made anew takes
  // its name first with an empty file: a power cut then may leave that empty file, which
  // the restore run again replaces with the copy.
  bool emptyWhereMade_ = false;

  std::vector<std::string> NextRun() const override { return {"--restore", backup_}; }
  std::string FinalLine() const override {
    return std::string(words::kBackupNamedBefore.shiftJis) + backup_ +
           std::string(words::kRestoredAfter.shiftJis);
  }

 protected:
  void CheckSaves(const DiskState& state, std::vector<std::string>& broken) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, copy] : copies_) {
      const std::string* now = Find(saves, name);
      const std::string* before = Find(before_, name);
      const std::string* aside = SetAside(state, name);
      if (now == nullptr && before != nullptr && aside != nullptr && *aside == *before) continue;
      const bool asBefore =
          (now == nullptr && before == nullptr) ||
          (now != nullptr && before != nullptr && *now == *before) ||
          (emptyWhereMade_ && before == nullptr && now != nullptr && now->empty());
      if (!asBefore && (now == nullptr || *now != copy)) {
        broken.push_back(name + " is neither what it was before the restore (" + Size(before) +
                         ") nor its backup's copy (" + std::to_string(copy.size()) +
                         " bytes): " + Size(now));
      } else if (!asBefore && before != nullptr && *before != copy &&
                 !BackedUp(state, name, *before, backup_)) {
        broken.push_back(name + " is restored, but no new backup folder holds what it was");
      }
    }
    CheckBackup(state, "", broken);
    // The new backup folders only: the one restored from is checked whole above.
    CheckCopies(
        state, before_,
        [&](const std::string& folder) { return !initial_.folders.contains(folder); }, broken);
  }
  void CheckFinishedSaves(const DiskState& state, std::vector<std::string>& broken) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, copy] : copies_) {
      const std::string* now = Find(saves, name);
      if (now == nullptr || *now != copy) {
        broken.push_back("after the next restore, " + name +
                         " is not its backup's copy: " + Size(now));
      }
    }
    CheckBackup(state, "after the next restore, ", broken);
  }
  bool Changed(const DiskState& state) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, copy] : copies_) {
      const std::string* now = Find(saves, name);
      const std::string* before = Find(before_, name);
      if (now != nullptr && *now == copy && (before == nullptr || *before != copy)) return true;
    }
    return false;
  }
  const char* Done() const override { return "restored"; }

 private:
  void CheckBackup(const DiskState& state, const std::string& when,
                   std::vector<std::string>& broken) const {
    for (const auto& [path, file] : initial_.files) {
      if (!path.starts_with(backup_ + "/")) continue;
      const auto now = state.files.find(path);
      if (now == state.files.end() || now->second.data != file.data) {
        broken.push_back(when + path + ", in the backup restored from, changed");
      }
    }
  }
};

// A game's write of its save, at a step of a run of the tool with failure points: the run
// stalls at that step once it has logged it, and the game truncates the save, writes it
// anew and flushes it meanwhile.
struct GameAt {
  std::size_t step = 0;  // from 1, in the operation log
  fs::path log;
  GameWrite write;
};

// Counts the lines of the log at `path` until there are `lines`, or `stop` is set.
bool WaitForLines(const fs::path& path, std::size_t lines, const std::atomic<bool>& stop) {
  while (!stop) {
    const std::string text = ReadFile(path);
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void WriteAsTheGame(const fs::path& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
      ::fsync(fd) != 0) {
    throw std::runtime_error("the game could not write " + path.string());
  }
  ::close(fd);
}

// Throws when the recording does not give what the run left on the disk.
void CompareWithDisk(const Recording& recording, const DiskState& real) {
  const DiskState modelled = recording.Current();
  std::string differences;
  for (const auto& [path, file] : real.files) {
    const auto found = modelled.files.find(path);
    if (found == modelled.files.end() || found->second.data != file.data) differences += " " + path;
  }
  for (const auto& [path, file] : modelled.files) {
    if (!real.files.contains(path)) differences += " " + path;
  }
  if (!differences.empty() || modelled.folders != real.folders) {
    throw std::runtime_error("the recording does not give what the run left on the disk:" +
                             differences);
  }
}

// Whether `dir` lies on FUSE, whose flush of the whole file system stores nothing (Disk.h).
bool OnFuse(const fs::path& dir) {
  struct statfs system {};
  return ::statfs(dir.c_str(), &system) == 0 &&
         static_cast<unsigned long>(system.f_type) == FUSE_SUPER_MAGIC;
}

// Records the run of the tool in `dir` (as kToolName there) with `arguments` and `env` under
// strace; with `game`, a game writes its save at that step.
Recorded RecordTrace(const fs::path& dir, const fs::path& trace,
                     const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                     unsigned openFiles, std::optional<GameAt>& game) {
  Recorded run{Recording(dir, {kToolName}, !OnFuse(dir)), {}, {}};
  // NOLINTBEGIN(bugprone-suspicious-missing-comma): the calls traced are one argument
  std::vector<std::string> argv = {
      "strace",
      "-f",
      "-qq",
      "-yy",
      "-xx",
      "-s",
      "268435456",
      "-o",
      trace.string(),
      "-e",
      "trace=open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,lseek,ftruncate,truncate,"
      "fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,mkdirat,rmdir,"
      "copy_file_range,sendfile,sync,syncfs",
      (dir / kToolName).string()};
  // NOLINTEND(bugprone-suspicious-missing-comma)
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::atomic<bool> ended{false}, wrote{false};
  std::thread gamer;
  if (game) {
    gamer = std::thread([&] {
      if (!WaitForLines(game->log, game->step, ended)) return;
      WriteAsTheGame(dir / game->write.name, game->write.data);
      wrote = true;
    });
  }
  run.outcome = RunIn(dir, argv, openFiles, env);
  ended = true;
  if (gamer.joinable()) gamer.join();
  if (game && !wrote) throw std::runtime_error("the game's write came after the run had ended");
  std::size_t logOpens = 0;
  for (const Syscall& call : ParseStrace(ReadFile(trace))) {
    run.recording.Add(call);
    // The step's line is logged just before the stall, in which the game writes.
    if (game && (call.name == "openat" || call.name == "open") &&
        call.resultPath == game->log.string() && ++logOpens == game->step) {
      const std::string what = "the game's write of " + game->write.name;
      game->write.from = run.recording.Ops().size();
      run.recording.AddTruncate(game->write.name, 0, what);
      run.recording.AddWrite(game->write.name, 0, game->write.data, what);
      run.recording.AddFlushFile(game->write.name, what + ", flushed");
      game->write.durableAt = run.recording.Ops().size();
    }
  }
  run.final = ReadDisk(dir, {kToolName});
  CompareWithDisk(run.recording, run.final);
  return run;
}

// A path of the Linux file system as wine's drive Z: names it.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

struct LoggedStep {
  std::string name, path;  // path: under the run's folder, "a/b"; "" for the folder itself
  bool inside = false;
  std::string line;  // as logged
};

std::vector<LoggedStep> ReadStepLog(const fs::path& log, const fs::path& dir) {
  const std::string root = WindowsPath(dir);
  std::vector<LoggedStep> steps;
  std::istringstream lines(ReadFile(log));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    LoggedStep step{line.substr(0, tab), line.substr(tab + 1), false, line};
    if (step.path == root || step.path == root + "\\") {
      step.path.clear();
      step.inside = true;
    } else if (step.path.starts_with(root + "\\")) {
      step.path = step.path.substr(root.size() + 1);
      std::replace(step.path.begin(), step.path.end(), '\\', '/');
      step.inside = true;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// The folder of `path`, without its separator; empty for a bare name.
std::string FolderPart(const std::string& path) {
  std::string folder = platform::FolderOf(path);
  if (!folder.empty()) folder.pop_back();
  return folder;
}

// Records the run of the Windows build with failure points in `dir` (as kWindowsToolName
// there) under wine, from its operation log. The log names each step and its file; what
// each step does to the disk follows from the tool's code:
//   create-folder   the folder made; the same step again gives it its owner, which changes
//                   no entry (its entry is flushed by the sync-folder of its folder after it)
//   create-temp P   a new temporary file beside P, staged for P
//   write P         the whole content into P's staged file: the content that the rename of
//                   that file puts at P, as the run left it
//   flush P         P's staged file flushed (and closed)
//   rename P        P's staged file renamed to P (over what is there); for a save that it
//                   replaces, two: the save renamed aside, then the staged file to P; the
//                   save set aside is removed after the next flush of its folder
//   sync-folder F   F's entries flushed
//   remove P        P removed (a leftover)
// The other steps look and change nothing. A staged file removed outside the steps (one
// not put in place) is removed at the end.
Recorded RecordLog(const fs::path& dir, const fs::path& log,
                   const std::vector<std::string>& arguments) {
  Recorded run{Recording(dir, {kWindowsToolName, kLockName}), {}, {}};
  fs::remove(log);
  const std::vector<std::string> env = {"SAVEMIGRATE_OPERATION_LOG=" + WindowsPath(log)};
  std::vector<std::string> argv = {"wine", (dir / kWindowsToolName).string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  run.outcome = RunIn(dir, argv, 0, env);
  run.final = ReadDisk(dir, {kWindowsToolName, kLockName});
  const std::vector<LoggedStep> steps = ReadStepLog(log, dir);
  if (steps.empty()) throw std::runtime_error("the Windows build logged no step");

  // Which content each staged file holds: what its rename put in place.
  std::map<std::string, std::size_t> staging;  // per path: its staged file's number
  std::vector<std::optional<std::string>> contents;
  for (const LoggedStep& step : steps) {
    if (!step.inside) continue;
    if (step.name == "create-temp") {
      staging[step.path] = contents.size();
      contents.emplace_back();
    } else if (step.name == "rename") {
      const auto placed = run.final.files.find(step.path);
      if (!staging.contains(step.path) || placed == run.final.files.end()) {
        throw std::runtime_error("a rename the log cannot follow: " + step.line);
      }
      contents[staging[step.path]] = placed->second.data;
    }
  }
  std::map<std::string, std::string> staged;   // per path: its staged file's path
  std::map<std::string, std::string> asideOf;  // per path: where its save lies set aside
  std::size_t made = 0;
  unsigned serial = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const LoggedStep& step = steps[i];
    if (!step.inside) continue;
    const std::string call = "step " + std::to_string(i + 1) + ": " + step.line;
    const std::string& path = step.path;
    if (step.name == "remove") {
      if (run.recording.Holds(path) && !run.final.files.contains(path)) {
        run.recording.AddUnlink(path, call);
      }
    } else if (step.name == "create-folder") {
      if (!run.recording.Holds(path)) run.recording.AddMkdir(path, call);
    } else if (step.name == "create-temp") {
      const std::string folder = FolderPart(path);
      std::string temp;
      do {
        temp = (folder.empty() ? "" : folder + "/") +
               platform::TemporaryName(++serial, platform::NameOf(path));
      } while (run.recording.Holds(temp));
      run.recording.AddCreate(temp, call);
      staged[path] = temp;
      staging[path] = made++;
    } else if (step.name == "write" || step.name == "flush" || step.name == "rename") {
      const auto temp = staged.find(path);
      if (temp == staged.end()) throw std::runtime_error("a step on no staged file: " + step.line);
      if (step.name == "write") {
        const std::optional<std::string>& content = contents.at(staging.at(path));
        if (!content) throw std::runtime_error("a staged file never put in place: " + step.line);
        run.recording.AddWrite(temp->second, 0, *content, call);
      } else if (step.name == "flush") {
        run.recording.AddFlushFile(temp->second, call);
      } else if (i + 1 < steps.size() && steps[i + 1].name == "rename" &&
                 steps[i + 1].path == path && run.recording.Holds(path)) {
        // The first of a replaced save's two renames: the save, held since its check, goes
        // aside by its handle; the second puts the staged file at the freed name, and the
        // save set aside is then removed by its handle (no step of its own).
        const std::string folder = FolderPart(path);
        asideOf[path] =
            (folder.empty() ? "" : folder + "/") + platform::AsideName(platform::NameOf(path));
        run.recording.AddRename(path, asideOf[path], call);
      } else {
        run.recording.AddRename(temp->second, path, call);
      }
    } else if (step.name == "sync-folder") {
      run.recording.AddFlushFolder(path, call);
      // The saves set aside in that folder are removed once its names are on the disk.
      for (auto aside = asideOf.begin(); aside != asideOf.end();) {
        if (FolderPart(aside->second) != path) {
          ++aside;
          continue;
        }
        run.recording.AddUnlink(aside->second, call + ", then the save set aside removed");
        aside = asideOf.erase(aside);
      }
    }
  }
  for (const auto& [path, aside] : asideOf) {
    if (!run.final.files.contains(aside)) {
      run.recording.AddUnlink(aside, "a save set aside removed as the run ended");
    }
  }
  for (const auto& [path, file] : run.recording.Current().files) {
    if (!run.final.files.contains(path) && platform::IsTemporaryName(platform::NameOf(path))) {
      run.recording.AddUnlink(path, "a staged file removed as the run ended");
    }
  }
  CompareWithDisk(run.recording, run.final);
  return run;
}

// Removes `path` and all under it. FUSE removes a file that the last run removed while it
// was open only some moments after the run ended: until then its folder is not empty.
void RemoveAll(const fs::path& path) {
  for (int attempt = 0;; ++attempt) {
    std::error_code failed;
    fs::remove_all(path, failed);
    if (!failed) return;
    if (attempt == 500) throw fs::filesystem_error("cannot remove", path, failed);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// How the states are checked: where, with which tool, under which model.
struct Checker {
  fs::path base;         // the state folders go here, each on the file system of the run
  bool windows = false;  // the next run is the Windows build's, under wine
  fs::path tool;         // the next run's tool
  Model model = Model::kUnordered;
  std::size_t choices = 0;  // the states built at most at one crash point; 0: the options'
};

// What the next run left broken on a state, by the family of the run and the state: a
// state that two runs share is run again once.
using NextRuns = std::map<std::pair<std::string, std::uint64_t>, std::vector<std::string>>;

// The promises broken by what the next run leaves of `state`, which runs in `dir`, a folder
// with the tool in it (kept there: the tool checks that its folder holds it by its
// identity, change time included, which a link made or removed meanwhile would change).
std::vector<std::string> CheckNextRun(const DiskState& state, const Promises& promises,
                                      const Checker& checker, const fs::path& dir) {
  const std::string toolName = checker.windows ? kWindowsToolName : kToolName;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != toolName) RemoveAll(entry.path());
  }
  Materialise(state, dir);
  std::vector<std::string> argv = {(dir / toolName).string()};
  if (checker.windows) argv.insert(argv.begin(), "wine");
  const std::vector<std::string> next = promises.NextRun();
  argv.insert(argv.end(), next.begin(), next.end());
  Outcome again = RunIn(dir, argv);
  // Wine now and then fails to start a program, which then prints nothing: once more.
  if (checker.windows && again.exitCode != 0 && again.output.empty()) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename() != toolName) RemoveAll(entry.path());
    }
    Materialise(state, dir);
    again = RunIn(dir, argv);
  }
  std::vector<std::string> broken;
  if (again.exitCode != 0 || LastLine(again.output) != promises.FinalLine()) {
    broken.push_back("the next run ended with exit code " + std::to_string(again.exitCode) +
                     " and the line \"" + InUtf8(LastLine(again.output)) +
                     "\", not 0 and its documented line");
  }
  const DiskState after = ReadDisk(dir, {toolName, kLockName});
  for (const std::string& left : LeftoversIn(after)) {
    broken.push_back("after the next run, a leftover remains: " + left);
  }
  promises.CheckFinished(state, after, broken);
  return broken;
}

// The next runs of `states`, several at once, each thread in a folder of its own; what each
// left broken goes into `nextRuns`.
void RunAgain(const std::vector<std::pair<std::uint64_t, DiskState>>& states,
              const Promises& promises, const Checker& checker, const std::vector<fs::path>& dirs,
              NextRuns& nextRuns) {
  std::vector<std::vector<std::string>> again(states.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failed(dirs.size());  // rethrown once all have ended
  const auto work = [&](std::size_t thread) {
    try {
      for (std::size_t i = next++; i < states.size(); i = next++) {
        again[i] = CheckNextRun(states[i].second, promises, checker, dirs[thread]);
      }
    } catch (...) {
      failed[thread] = std::current_exception();
      next = states.size();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < dirs.size(); ++t) threads.emplace_back(work, t);
  work(0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failed) {
    if (failure) std::rethrow_exception(failure);
  }
  for (std::size_t i = 0; i < states.size(); ++i) {
    nextRuns[{promises.family_, states[i].first}] = std::move(again[i]);
  }
}

ExploreSummary Check(const std::string& run, const Recorded& recorded, const Promises& promises,
                     const Checker& checker, const ExploreOptions& options, NextRuns& nextRuns) {
  const auto started = std::chrono::steady_clock::now();
  const Recording& recording = recorded.recording;
  ExploreSummary summary;
  summary.run = run;
  summary.model = ModelName(checker.model);
  summary.exitCode = recorded.outcome.exitCode;
  summary.operations = recording.Ops().size();
  std::mt19937_64 random(options.seed);
  std::unordered_set<std::uint64_t> seen;  // in this run
  // The state folders, each with its tool.
  std::vector<fs::path> dirs;
  for (std::size_t t = 0; t < options.jobs; ++t) {
    dirs.push_back(checker.base / ("state-" + std::to_string(t)));
    fs::create_directories(dirs.back());
    const fs::path tool = dirs.back() / (checker.windows ? kWindowsToolName : kToolName);
    if (!fs::exists(tool)) fs::copy_file(checker.tool, tool);
  }
  // Each state built, with what broke on it at its crash point, until the next runs of the
  // states not checked yet have been made: those are made in batches, for all threads to
  // have work.
  struct Built {
    std::size_t k;
    std::uint64_t hash;
    std::vector<std::string> broken;
    std::string described;  // what its crash kept and lost, where a promise broke
  };
  std::vector<Built> built;
  std::vector<std::pair<std::uint64_t, DiskState>> pending;
  std::unordered_set<std::uint64_t> queued;
  const auto settle = [&] {
    RunAgain(pending, promises, checker, dirs, nextRuns);
    summary.toolRuns += pending.size();
    pending.clear();
    queued.clear();
    std::set<std::pair<std::size_t, std::uint64_t>> reported;  // each state once per point
    for (Built& state : built) {
      const std::vector<std::string>& after = nextRuns.at({promises.family_, state.hash});
      state.broken.insert(state.broken.end(), after.begin(), after.end());
      if (state.broken.empty() || !reported.insert({state.k, state.hash}).second) continue;
      ++summary.broken;
      summary.brokenLines.insert(state.broken.begin(), state.broken.end());
      if (summary.findings.size() >= options.findingsShown) continue;
      std::ostringstream finding;
      finding << run << " (" << summary.model << "): a crash after operation " << state.k << " of "
              << recording.Ops().size();
      if (state.k > 0) finding << " (" << recording.Ops()[state.k - 1].call << ")";
      finding << "\n  the state keeps everything flushed and issued before it, except:\n"
              << state.described << "  broken:\n";
      for (const std::string& line : state.broken) finding << "    " << line << "\n";
      summary.findings.push_back(finding.str());
    }
    built.clear();
  };
  const std::size_t batch = 32 * options.jobs;
  const std::size_t choices = checker.choices != 0 ? checker.choices : options.choicesPerPoint;
  for (std::size_t k = 0; k <= recording.Ops().size(); ++k) {
    if (promises.game_ && k > promises.game_->from && k < promises.game_->durableAt) continue;
    ++summary.crashPoints;
    const CrashPoint point(recording, k, checker.model);
    if (point.Possible() <= choices) ++summary.pointsInFull;
    // Every state is checked against the promises of this crash point, even one seen at an
    // earlier point: those of the run's end are stronger. The next run is made once per
    // state.
    for (const CrashPoint::Choice& choice : point.Choices(random, choices)) {
      ++summary.statesBuilt;
      DiskState state = point.Build(choice);
      Built entry{k, state.Hash(), {}, {}};
      promises.CheckState(state, k, entry.broken);
      if (seen.insert(entry.hash).second) ++summary.statesChecked;
      const bool checked = nextRuns.contains({promises.family_, entry.hash});
      if (!checked && queued.insert(entry.hash).second) pending.emplace_back(entry.hash, state);
      // Described now, while its crash point lasts: only where it may be a finding.
      if (!entry.broken.empty() || !checked) entry.described = point.Describe(choice);
      built.push_back(std::move(entry));
    }
    if (pending.size() >= batch) settle();
  }
  settle();
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return summary;
}

void Expect(const Recorded& run, const std::string& finalLine, const std::string& name) {
  if (run.outcome.exitCode != 0 || LastLine(run.outcome.output) != finalLine) {
    throw std::runtime_error("the recorded " + name + " did not succeed (exit code " +
                             std::to_string(run.outcome.exitCode) + ", the line \"" +
                             InUtf8(LastLine(run.outcome.output)) + "\")");
  }
}

// The game's newest save: of the newest version, which no run converts.
std::string GameSave() {
  return ToText(testsupport::ComposeSave(testsupport::GenerateSave(kSaveVersion, 9)));
}

// Before a restore of the conversion's backup, the game wrote one save anew and another
// was deleted: the restore replaces saves and makes one anew.
void PrepareRestore(const fs::path& dir, const Skipped& skip, RestorePromises& restore) {
  restore.backup_ = "Backup01";
  fs::remove(dir / "slot3.sav");
  WriteFile(dir / "slot1.sav", GameSave());
  const DiskState before = ReadDisk(dir, skip);
  restore.before_ = SavesIn(before, "");
  restore.copies_ = SavesIn(before, restore.backup_);
}

struct Explorer {
  const ExploreOptions& options;
  NextRuns nextRuns;
  std::vector<ExploreSummary> summaries;
  unsigned traces = 0;

  // A clean run of the tool with failure points: its steps as it logged them, and its
  // conversions.
  struct Step {
    std::string name, leaf;
    bool inBackup = false;
  };
  std::vector<Step> steps;
  std::vector<Step> eachFileSteps;  // the same with each file flushed on its own
  std::map<std::string, std::string> original, converted;

  fs::path Trace() { return options.work / ("trace-" + std::to_string(++traces) + ".txt"); }

  // A new folder `dir` with the saves in it and `tool` beside them as `name`; with `large`,
  // one save more, whose copy and conversion take more than one write each and have their
  // writeback started as soon as they are written.
  static void Prepare(const fs::path& dir, const fs::path& tool, const std::string& name,
                      bool large = false) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    LaySaves(dir);
    if (large) {
      const std::string save = ToText(testsupport::ComposeSave(
          testsupport::GenerateSave(30, 5, testsupport::Shape::kIntegerHeavy, kLargeSaveScale)));
      // Its size follows the generator's draws: a change there must not leave it small unseen.
      if (save.size() <= (std::size_t{1} << 20)) {
        throw std::runtime_error("the large save is no larger than a MiB");
      }
      WriteFile(dir / "large.sav", save);
    }
    fs::copy_file(tool, dir / name);
  }

  // A conversion, then a restore of its backup, each recorded under strace in a folder of
  // `base` and explored there. With `openFiles`, the tool may open so few files that it
  // flushes and renames in batches of a few; with `env`, the tool with failure points is
  // recorded with that environment.
  void ConversionAndRestore(const std::string& label, const fs::path& base, unsigned openFiles,
                            const std::string& family, std::size_t choices = 0,
                            const std::vector<std::string>& env = {}, bool large = false) {
    const fs::path dir = base / "run";
    Prepare(dir, env.empty() ? options.tool : options.faultsTool, kToolName, large);
    const Checker checker{base, false, options.tool, Model::kUnordered, choices};
    std::optional<GameAt> noGame;
    ConversionPromises conversion;
    conversion.family_ = family + " conversion";
    conversion.original_ = SavesIn(ReadDisk(dir, {kToolName}), "");
    const Recorded converting = RecordTrace(dir, Trace(), {}, env, openFiles, noGame);
    Expect(converting, conversion.FinalLine(), "conversion" + label);
    conversion.converted_ = SavesIn(converting.final, "");
    conversion.TakeRun(converting, conversion.FinalLine());
    summaries.push_back(
        Check("conversion" + label, converting, conversion, checker, options, nextRuns));

    RestorePromises restore;
    restore.family_ = family + " restore";
    restore.emptyWhereMade_ = family == "exfat";
    PrepareRestore(dir, {kToolName}, restore);
    const Recorded restoring =
        RecordTrace(dir, Trace(), {"--restore", restore.backup_}, env, openFiles, noGame);
    Expect(restoring, restore.FinalLine(), "restore" + label);
    restore.TakeRun(restoring, restore.FinalLine());
    summaries.push_back(Check("restore" + label, restoring, restore, checker, options, nextRuns));
  }

  // The same under wine from the Windows build's operation log, explored under the models
  // of NTFS and of FAT, with the Windows build run again on each state.
  void Windows() {
    const fs::path base = options.work / "windows";
    const fs::path dir = base / "run", log = options.work / "windows.log";
    const Skipped skip = {kWindowsToolName, kLockName};
    Prepare(dir, options.windowsFaultsTool, kWindowsToolName);
    ConversionPromises conversion;
    conversion.family_ = "windows conversion";
    conversion.original_ = SavesIn(ReadDisk(dir, skip), "");
    const Recorded converting = RecordLog(dir, log, {});
    Expect(converting, conversion.FinalLine(), "conversion on Windows");
    conversion.converted_ = SavesIn(converting.final, "");
    conversion.TakeRun(converting, conversion.FinalLine());
    RestorePromises restore;
    restore.family_ = "windows restore";
    PrepareRestore(dir, skip, restore);
    const Recorded restoring = RecordLog(dir, log, {"--restore", restore.backup_});
    Expect(restoring, restore.FinalLine(), "restore on Windows");
    restore.TakeRun(restoring, restore.FinalLine());
    for (const Model model : {Model::kNtfs, Model::kFat}) {
      const Checker checker{base, true, options.windowsTool, model};
      summaries.push_back(
          Check("conversion on Windows", converting, conversion, checker, options, nextRuns));
      summaries.push_back(
          Check("restore on Windows", restoring, restore, checker, options, nextRuns));
    }
  }

  // A clean run of the tool with failure points, once for each way of flushing (`env`): its
  // steps and its conversions.
  void Probe() {
    if (steps.empty()) steps = ProbeSteps({});
  }
  std::vector<Step> ProbeSteps(const std::vector<std::string>& env) {
    const fs::path dir = options.work / "probe", log = options.work / "probe.log";
    Prepare(dir, options.faultsTool, kToolName);
    fs::remove(log);
    original = SavesIn(ReadDisk(dir, {kToolName}), "");
    std::vector<std::string> runEnv = env;
    runEnv.push_back("SAVEMIGRATE_OPERATION_LOG=" + log.string());
    const Outcome run = RunIn(dir, {(dir / kToolName).string()}, 0, runEnv);
    if (run.exitCode != 0) throw std::runtime_error("the clean run with failure points failed");
    converted = SavesIn(ReadDisk(dir, {kToolName}), "");
    std::vector<Step> logged;
    std::istringstream lines(ReadFile(log));
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t tab = line.find('\t');
      std::string path = line.substr(tab + 1);
      if (path.ends_with("/")) path.pop_back();
      const std::string folder = FolderPart(path);
      // The saves' folder by what it is, not by the name it has here.
      const std::string leaf = path == dir.string() ? "the saves' folder" : platform::NameOf(path);
      logged.push_back({line.substr(0, tab), leaf, IsBackupFolder(platform::NameOf(folder))});
    }
    return logged;
  }

  ConversionPromises ConversionOf(const Recorded& run, const std::string& family) const {
    ConversionPromises promises;
    promises.family_ = family;
    promises.original_ = original;
    promises.converted_ = converted;
    promises.TakeRun(run, promises.FinalLine());
    return promises;
  }

  // Another program's file under a leftover's name: the run keeps it under a name the
  // player sees, and it is never lost.
  void Kept() {
    const fs::path dir = options.work / "kept";
    Prepare(dir, options.tool, kToolName);
    const std::string name = platform::TemporaryName(7);
    WriteFile(dir / name, kForeignLeftover);
    ConversionPromises promises;
    promises.family_ = "kept";
    promises.original_ = SavesIn(ReadDisk(dir, {kToolName}), "");
    std::optional<GameAt> noGame;
    const Recorded run = RecordTrace(dir, Trace(), {}, {}, 0, noGame);
    Expect(run, promises.FinalLine(), "conversion beside another program's file");
    promises.converted_ = SavesIn(run.final, "");
    promises.TakeRun(run, promises.FinalLine());
    promises.game_ = GameWrite{name, kForeignLeftover, kForeignLeftover, 0, 0};
    const Checker checker{options.work / "kept-states", false, options.tool, Model::kUnordered};
    summaries.push_back(Check("conversion, another program's file under a leftover's name", run,
                              promises, checker, options, nextRuns));
  }

  // A game saves between the last check of the first save put in place and its exchange:
  // the tool swaps the two back.
  void SwapBack() {
    Probe();
    std::size_t at = 0;
    while (at < steps.size() &&
           (steps[at].name != "rename" || steps[at].inBackup || !IsSaveName(steps[at].leaf))) {
      ++at;
    }
    if (at == steps.size()) throw std::runtime_error("the clean run renamed no save");
    const fs::path dir = options.work / "swap-back", log = options.work / "swap-back.log";
    Prepare(dir, options.faultsTool, kToolName);
    // What a run makes of the game's save, from a run over it alone.
    const fs::path alone = options.work / "game-alone";
    fs::create_directories(alone);
    fs::copy_file(options.tool, alone / kToolName);
    WriteFile(alone / steps[at].leaf, GameSave());
    RunIn(alone, {(alone / kToolName).string()});
    std::optional<GameAt> game =
        GameAt{at + 1, log, {steps[at].leaf, GameSave(), ReadFile(alone / steps[at].leaf)}};
    const Recorded run = RecordTrace(dir, Trace(), {},
                                     {"SAVEMIGRATE_STALL_AT=" + std::to_string(at + 1), kStallMs,
                                      "SAVEMIGRATE_OPERATION_LOG=" + log.string()},
                                     0, game);
    if (run.outcome.exitCode == 0) {
      throw std::runtime_error("the run that a game's write came before an exchange ended with 0");
    }
    ConversionPromises promises = ConversionOf(run, "swap-back");
    promises.game_ = game->write;
    const Checker checker{options.work / "swap-back-states", false, options.tool,
                          Model::kUnordered};
    summaries.push_back(Check("conversion, a game saving " + steps[at].leaf + " at its exchange",
                              run, promises, checker, options, nextRuns));
  }

  // A failure injected at each kind of step, at the last such step of the conversion
  // (before the report), as the system flushes the files and with each file flushed on its
  // own: a flush that is done and the close after it that fails among them.
  void Failures() {
    Probe();
    if (eachFileSteps.empty()) eachFileSteps = ProbeSteps({kFlushEachFile});
    std::vector<std::string> kinds;
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < steps.size() && steps[i].leaf != kReportName; ++i) {
      if (!last.contains(steps[i].name)) kinds.push_back(steps[i].name);
      last[steps[i].name] = i;
    }
    // The kinds that only flushing each file on its own has.
    std::map<std::string, std::size_t> lastOfEachFile;
    for (std::size_t i = 0; i < eachFileSteps.size() && eachFileSteps[i].leaf != kReportName; ++i) {
      if (!last.contains(eachFileSteps[i].name)) lastOfEachFile[eachFileSteps[i].name] = i;
    }
    for (const auto& [kind, at] : lastOfEachFile) kinds.push_back(kind);
    if (last.contains("flush") || lastOfEachFile.contains("flush")) kinds.push_back("close");
    for (const std::string& kind : kinds) {
      const std::string step = kind == "close" ? "flush" : kind;
      const bool eachFile = !last.contains(step);
      const std::size_t at = eachFile ? lastOfEachFile.at(step) : last.at(step);
      const std::vector<Step>& logged = eachFile ? eachFileSteps : steps;
      std::vector<std::string> env = {"SAVEMIGRATE_FAIL_AT=" + std::to_string(at + 1)};
      if (kind == "close") env.push_back("SAVEMIGRATE_FAIL_AS=close");
      if (eachFile) env.push_back(kFlushEachFile);
      const fs::path dir = options.work / ("failure-" + kind);
      Prepare(dir, options.faultsTool, kToolName);
      std::optional<GameAt> noGame;
      const Recorded run = RecordTrace(dir, Trace(), {}, env, 0, noGame);
      const ConversionPromises promises = ConversionOf(run, "tmpfs conversion");
      const Checker checker{options.work / "failure-states", false, options.tool,
                            Model::kUnordered};
      summaries.push_back(Check("conversion, its " + kind + " of " + logged[at].leaf + " failing",
                                run, promises, checker, options, nextRuns));
    }
  }
};

}  // namespace

std::vector<ExploreSummary> Explore(const ExploreOptions& options) {
  Explorer explorer{options, {}, {}, 0, {}, {}, {}};
  const auto wanted = [&](const char* kind) {
    return options.kinds.empty() || options.kinds.contains(kind);
  };
  if (!options.tool.empty()) {
    if (wanted("plain")) explorer.ConversionAndRestore("", options.work / "plain", 0, "tmpfs");
    // With a save larger than one write: with one flush of the file system, with each file
    // flushed on its own in batches, and through FUSE. Each state costs a save of more than a
    // MiB: fewer states a point.
    if (wanted("large")) {
      const std::size_t fewer = std::max<std::size_t>(8, options.choicesPerPoint / 4);
      const std::string label = " with a save larger than one write";
      explorer.ConversionAndRestore(label, options.work / "large", 0, "tmpfs", fewer, {}, true);
      if (!options.faultsTool.empty()) {
        explorer.ConversionAndRestore(label + ", in batches, each file flushed on its own",
                                      options.work / "large-batches", kFewOpenFiles, "tmpfs", fewer,
                                      {kFlushEachFile}, true);
      }
      for (const auto& [name, path] : options.disks) {
        if (name != "exfat") continue;
        explorer.ConversionAndRestore(label + " on " + name, path / "large", 0, name,
                                      std::max<std::size_t>(8, fewer / 2), {}, true);
      }
    }
    // Each file flushed on its own, as where the system cannot flush a whole file system,
    // with few enough handles for batches of about three files.
    if (wanted("batches") && !options.faultsTool.empty()) {
      explorer.ConversionAndRestore(" in batches, each file flushed on its own",
                                    options.work / "batches", kFewOpenFiles, "tmpfs", 0,
                                    {kFlushEachFile});
    }
    // On a real disk each next run costs more: half the states a point, and a quarter
    // through FUSE. ext4 has what the file system in memory has (the swap,
    // RENAME_NOREPLACE, links), so the tool takes the same paths there: a state that the
    // runs in memory have checked is not run again.
    if (wanted("disks")) {
      for (const auto& [name, path] : options.disks) {
        const bool fuse = name == "exfat";
        explorer.ConversionAndRestore(
            " on " + name, path, 0, name == "ext4" ? "tmpfs" : name,
            std::max<std::size_t>(8, options.choicesPerPoint / (fuse ? 4 : 2)));
      }
    }
    if (wanted("kept")) explorer.Kept();
    if (!options.faultsTool.empty() && wanted("swap-back")) explorer.SwapBack();
    if (!options.faultsTool.empty() && wanted("failures")) explorer.Failures();
  }
  if (!options.windowsTool.empty() && !options.windowsFaultsTool.empty() && wanted("windows")) {
    // Windows gives a process handles enough for whole batches: no run in small ones.
    explorer.Windows();
  }
  return std::move(explorer.summaries);
}

}  // namespace crashcheck
