// The run report: what became of each file of a run and why, written into the run's backup
// folder as savemigrate-report.txt, for a player to read or send to whoever helps them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Backup.h"
#include "platform/PinnedFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/Status.h"
#include "platform/WriteBack.h"
#include "tool/Console.h"
#include "words/ReportText.h"

inline constexpr const char* kReportName = "savemigrate-report.txt";

// The words for a failed file step: the step, the path (with the paths of the run's pinned
// folders as the player knows them), the reason, and where another program's file is kept.
std::string DescribeFailure(const platform::Failure& failure, const platform::PinnedPaths& paths);

class RunReport {
 public:
  // `programDir` ends with the separator; `restoredFrom` names the backup folder a restore
  // puts back, and is empty for a conversion.
  // `env` (which outlives it) writes it, and gives the paths of the run's pinned folders as
  // the player knows them.
  RunReport(platform::Environment& env, std::string programDir, const std::string& restoredFrom);

  // What a file that the run did not come to is: "not converted", "not restored".
  const std::string& NotDone() const { return notDone_; }

  // The backup folder the run made (its name), and the path, ending with the separator,
  // through which its pin reaches it: only a run that made one writes a report.
  void BackupFolderMade(const std::string& name, const std::string& pinnedPath);
  // The files of the run, in its order, with the size each had when it was backed up.
  void FilesListed(const std::vector<std::string>& names, const platform::BackupCopies* copies);

  // The size of `name`, where the run learns it otherwise than from its backup.
  void Sized(const std::string& name, std::uint64_t size);
  // What became of `name`: its outcome in words, and its version before and after when known.
  void Outcome(const std::string& name, const std::string& outcome,
               std::optional<std::uint32_t> before = std::nullopt,
               std::optional<std::uint32_t> after = std::nullopt);
  // The same outcome for each of `names`, and every file listed before, that has none yet.
  void Unfinished(const std::vector<std::string>& names, const std::string& outcome);
  // The same for files put in place by a write-back: `staged` in order, of which those
  // before the one that `committed` failed on (all of them when it did not fail) got
  // `done`, that one its failure, and the later ones nothing.
  void Committed(const std::vector<std::string>& staged, const platform::Status& committed,
                 const std::string& done);

  // A file that another program may have written, found under the tool's temporary name
  // `foundAs` and kept under `keptAs` beside the saves.
  void Kept(const std::string& foundAs, const std::string& keptAs);

  // How the staged files of a run came to be in place.
  enum class Placed {
    kAll,               // every one, on disk to stay
    kAllNamesUnsure,    // every one, but the folder's flush after the renames failed
    kStoppedAtAFailure  // those before the failure only
  };
  // Commits `writeBack` (the files `staged`, in order), tells the report (Committed) and
  // `console` of a file that another program wrote and that is kept under a name of its own,
  // and answers how it went, for the caller to choose its line.
  [[nodiscard]] Placed Commit(platform::WriteBack& writeBack,
                              const std::vector<std::string>& staged, const std::string& done,
                              console::Console& console);

  // Ends the report with the last line of `console` and the exit code, writes it like every
  // file of a run (a temporary file, flushed, renamed), and says where it is on a console. A
  // report that cannot be written changes nothing of the run.
  void Finish(int exitCode, console::Console& console);

  // The words for a failed file step.
  std::string Describe(const platform::Failure& failure) const;

 private:
  using Entry = words::ReportEntry;
  Entry& EntryOf(const std::string& name);
  std::string Text(int exitCode, const console::ShownLine& last) const;

  platform::Environment& env_;
  std::string programDir_, run_, notDone_, backupFolder_, backupPath_;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::string, std::string>> kept_;  // found as, kept as
};
