#include "crashcheck/Explorer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "crashcheck/Disk.h"
#include "crashcheck/Strace.h"
#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "tool/Messages.h"

namespace crashcheck {
namespace fs = std::filesystem;
namespace {

const std::string kToolName = "savemigrate";
const std::string kReportName = "savemigrate-report.txt";
// The tool, strace and the standard streams take about ten; the tool keeps a margin of
// eight: batches of a few files.
constexpr unsigned kFewOpenFiles = 20;

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// Runs `argv` in `dir` with standard input from /dev/null, standard output read back; with
// at most `openFiles` open files when that is not 0.
Outcome RunIn(const fs::path& dir, const std::vector<std::string>& argv, unsigned openFiles = 0) {
  // Everything the child needs is made before the fork: the explorer runs several at once
  // from threads, and a child of a process with threads may only make system calls.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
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
    ::execvp(args[0], args.data());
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
  // What a killed run left: the run removes it.
  WriteFile(dir / platform::TemporaryName(42), "half a save");
}

bool IsSaveName(const std::string& name) {
  return name.ends_with(".ini") || name.ends_with(".sav") || name.ends_with(".cmsave");
}

bool IsBackupFolder(const std::string& path) {
  return path.size() == 8 && path.starts_with("Backup") && std::isdigit(path[6]) &&
         std::isdigit(path[7]);
}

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
    const std::size_t slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (platform::IsTemporaryName(leaf)) left.push_back(path);
  }
  return left;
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

// What a run promises, and how it is checked on a state a crash left.
class Promises {
 public:
  virtual ~Promises() = default;
  // The promises on the state itself; each broken one appends a line.
  virtual void CheckState(const DiskState& state, std::vector<std::string>& broken) const = 0;
  // The command line of the run that finishes the job, and its last line.
  virtual std::vector<std::string> NextRun() const = 0;
  virtual std::string FinalLine() const = 0;
  // The promises on the state that the next run left.
  virtual void CheckFinished(const DiskState& state, std::vector<std::string>& broken) const = 0;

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

  DiskState initial_;
  std::string report_;  // the report the recorded run wrote
};

// Every save is its original or its complete conversion; every file under a save's name in a
// backup folder is a complete copy; a converted save has its original in a backup.
class ConversionPromises : public Promises {
 public:
  std::map<std::string, std::string> original_, converted_;

  void CheckState(const DiskState& state, std::vector<std::string>& broken) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, original] : original_) {
      const std::string* now = Find(saves, name);
      const std::string& converted = converted_.at(name);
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
    CheckReports(state, broken);
  }
  std::vector<std::string> NextRun() const override { return {}; }
  std::string FinalLine() const override { return std::string(console::kCompleted.shiftJis); }
  void CheckFinished(const DiskState& state, std::vector<std::string>& broken) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, converted] : converted_) {
      const std::string* now = Find(saves, name);
      if (now == nullptr || *now != converted) {
        broken.push_back("after the next run, " + name + " is not its conversion: " + Size(now));
      }
      const std::string& original = original_.at(name);
      if (original != converted && !BackedUp(state, name, original)) {
        broken.push_back("after the next run, no backup folder holds the original of " + name);
      }
    }
  }
};

// Every save is what it was before the restore or its backup's copy; the backup restored
// from is unchanged; a new backup holds complete copies of what the saves were before.
class RestorePromises : public Promises {
 public:
  std::string backup_;                         // the folder restored from
  std::map<std::string, std::string> before_;  // the saves before the restore
  std::map<std::string, std::string> copies_;  // the backup's copies

  void CheckState(const DiskState& state, std::vector<std::string>& broken) const override {
    const auto saves = SavesIn(state, "");
    for (const auto& [name, copy] : copies_) {
      const std::string* now = Find(saves, name);
      const std::string* before = Find(before_, name);
      const bool asBefore = (now == nullptr && before == nullptr) ||
                            (now != nullptr && before != nullptr && *now == *before);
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
    CheckReports(state, broken);
  }
  std::vector<std::string> NextRun() const override { return {"--restore", backup_}; }
  std::string FinalLine() const override {
    return std::string(console::kBackupNamedBefore.shiftJis) + backup_ +
           std::string(console::kRestoredAfter.shiftJis);
  }
  void CheckFinished(const DiskState& state, std::vector<std::string>& broken) const override {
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

std::string LastLine(const std::string& output) {
  std::string text = output;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

// A line of the tool in the catalogue's UTF-8, its texts replaced one by one.
std::string InUtf8(std::string line) {
  for (const console::Text* text : console::kAllTexts) {
    for (std::size_t at = line.find(text->shiftJis); at != std::string::npos;
         at = line.find(text->shiftJis, at + text->utf8.size())) {
      line.replace(at, text->shiftJis.size(), text->utf8);
    }
  }
  return line;
}

// Records the tool's run in `dir` with `arguments` under strace.
Recording Record(const fs::path& dir, const fs::path& work,
                 const std::vector<std::string>& arguments, const std::string& finalLine,
                 unsigned openFiles) {
  Recording recording(dir, kToolName);
  const fs::path trace = work / "trace.txt";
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
  const Outcome run = RunIn(dir, argv, openFiles);
  if (run.exitCode != 0 || LastLine(run.output) != finalLine) {
    throw std::runtime_error("the recorded run did not succeed (exit code " +
                             std::to_string(run.exitCode) + ")");
  }
  for (const Syscall& call : ParseStrace(ReadFile(trace))) recording.Add(call);
  const DiskState modelled = recording.Current(), real = ReadDisk(dir, kToolName);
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
  return recording;
}

// The promises broken on `state`, a crash's, and on what the next run leaves of it, which
// runs in `dir` with a link to `tool`. Each thread has a tool of its own: the tool checks that
// its folder holds it by its identity, change time included, which another link made or
// removed meanwhile would change.
std::vector<std::string> CheckOne(const DiskState& state, const Promises& promises,
                                  const fs::path& tool, const fs::path& dir) {
  std::vector<std::string> broken;
  promises.CheckState(state, broken);
  fs::remove_all(dir);
  fs::create_directory(dir);
  Materialise(state, dir);
  fs::create_hard_link(tool, dir / kToolName);
  std::vector<std::string> argv = {(dir / kToolName).string()};
  const std::vector<std::string> next = promises.NextRun();
  argv.insert(argv.end(), next.begin(), next.end());
  const Outcome again = RunIn(dir, argv);
  if (again.exitCode != 0 || LastLine(again.output) != promises.FinalLine()) {
    broken.push_back("the next run ended with exit code " + std::to_string(again.exitCode) +
                     " and the line \"" + InUtf8(LastLine(again.output)) +
                     "\", not 0 and its documented line");
  }
  const DiskState after = ReadDisk(dir, kToolName);
  for (const std::string& left : LeftoversIn(after)) {
    broken.push_back("after the next run, a leftover remains: " + left);
  }
  promises.CheckFinished(after, broken);
  fs::remove_all(dir);
  return broken;
}

ExploreSummary Check(const std::string& run, const Recording& recording, Promises& promises,
                     const ExploreOptions& options) {
  ExploreSummary summary;
  summary.run = run;
  summary.operations = recording.Ops().size();
  promises.initial_ = recording.Initial();
  const DiskState finished = recording.Current();
  for (const auto& [path, file] : finished.files) {
    if (path.ends_with("/" + kReportName) && !promises.initial_.files.contains(path)) {
      promises.report_ = file.data;
    }
  }
  std::mt19937_64 random(options.seed);
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t k = 0; k <= recording.Ops().size(); ++k) {
    ++summary.crashPoints;
    const CrashPoint point(recording, k);
    if (point.Possible() <= options.choicesPerPoint) ++summary.pointsInFull;
    // The states not seen before, checked on several threads, each in a folder of its own.
    const std::vector<CrashPoint::Choice> choices = point.Choices(random, options.choicesPerPoint);
    std::vector<std::size_t> fresh;
    std::vector<DiskState> states;
    for (std::size_t c = 0; c < choices.size(); ++c) {
      ++summary.statesBuilt;
      DiskState state = point.Build(choices[c]);
      if (!seen.insert(state.Hash()).second) continue;
      fresh.push_back(c);
      states.push_back(std::move(state));
    }
    summary.statesChecked += states.size();
    std::vector<std::vector<std::string>> broken(states.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t thread) {
      const fs::path dir = options.work / ("state-" + std::to_string(thread));
      const fs::path tool = options.work / (kToolName + "-" + std::to_string(thread));
      if (!fs::exists(tool)) fs::copy_file(options.work / kToolName, tool);
      for (std::size_t i = next++; i < states.size(); i = next++) {
        broken[i] = CheckOne(states[i], promises, tool, dir);
      }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < options.jobs; ++t) threads.emplace_back(work, t);
    work(0);
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (broken[i].empty()) continue;
      ++summary.broken;
      summary.brokenLines.insert(broken[i].begin(), broken[i].end());
      if (summary.findings.size() >= options.findingsShown) continue;
      std::ostringstream finding;
      finding << run << ": a crash after operation " << k << " of " << recording.Ops().size();
      if (k > 0) finding << " (" << recording.Ops()[k - 1].call << ")";
      finding << "\n  the state keeps everything flushed and issued before it, except:\n"
              << point.Describe(choices[fresh[i]]) << "  broken:\n";
      for (const std::string& line : broken[i]) finding << "    " << line << "\n";
      summary.findings.push_back(finding.str());
    }
  }
  return summary;
}

// A conversion, then a restore of its backup, each recorded and explored. With `openFiles`,
// the tool may open so few files that it flushes and renames in batches of a few.
void ExploreRuns(const ExploreOptions& options, const std::string& name, unsigned openFiles,
                 std::vector<ExploreSummary>& summaries) {
  // The conversion, over saves of several versions and sizes.
  const fs::path dir = options.work / (openFiles == 0 ? "run" : "batches");
  fs::create_directory(dir);
  LaySaves(dir);
  fs::create_hard_link(options.work / kToolName, dir / kToolName);
  ConversionPromises conversion;
  conversion.original_ = SavesIn(ReadDisk(dir, kToolName), "");
  const Recording converting = Record(dir, options.work, {}, conversion.FinalLine(), openFiles);
  conversion.converted_ = SavesIn(converting.Current(), "");
  summaries.push_back(Check("conversion" + name, converting, conversion, options));

  // A restore of that conversion's backup, after the game wrote one save anew and another
  // was deleted: the restore replaces saves and makes one anew.
  RestorePromises restore;
  restore.backup_ = "Backup01";
  fs::remove(dir / "slot3.sav");
  WriteFile(dir / "slot1.sav",
            ToText(testsupport::ComposeSave(testsupport::GenerateSave(kSaveVersion, 9))));
  const DiskState before = ReadDisk(dir, kToolName);
  restore.before_ = SavesIn(before, "");
  restore.copies_ = SavesIn(before, restore.backup_);
  const Recording restoring =
      Record(dir, options.work, {"--restore", restore.backup_}, restore.FinalLine(), openFiles);
  summaries.push_back(Check("restore" + name, restoring, restore, options));
}

}  // namespace

std::vector<ExploreSummary> Explore(const ExploreOptions& options) {
  fs::copy_file(options.tool, options.work / kToolName, fs::copy_options::overwrite_existing);
  std::vector<ExploreSummary> summaries;
  ExploreRuns(options, "", 0, summaries);
  // Few enough handles for batches of about three files.
  ExploreRuns(options, " in batches", kFewOpenFiles, summaries);
  return summaries;
}

}  // namespace crashcheck
