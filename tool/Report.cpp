/*
 * Gathers what becomes of each save during a run and turns it into the text report in the run's
 * backup folder. The steps of a run record into one list of entries, found by name and created at
 * first mention. Commit runs the write-back and spreads its single status over the staged files.
 * Finish comes last: it builds the text from the entries, the kept files and the console's last
 * line, and writes it only if BackupFolderMade was called earlier. An empty outcome means
 * undecided throughout, so it must not be recorded as a result.
 */
#include "tool/Report.h"

#include <algorithm>

#include "platform/ReportEnvironment.h"
#include "tool/Console.h"
#include "words/OutcomeLines.h"
#include "words/ReportText.h"

namespace {

// What a failure that kept another program's file under a name of its own says of it. The
// name as it is: the report shows the whole outcome on one line, escaped once.
std::string KeptWords(const platform::Failure& failure) {
  if (failure.kept.empty()) return {};
  return "; the file as another program wrote it is kept as " + platform::NameOf(failure.kept) +
         " beside it";
}

}  // namespace

RunReport::RunReport(platform::Environment& env, std::string programDir,
                     const std::string& restoredFrom)
    : env_(env),
      programDir_(std::move(programDir)),
      run_(restoredFrom.empty() ? "conversion" : "restore from " + restoredFrom),
      notDone_(restoredFrom.empty() ? words::outcomes::kNotConverted
                                    : words::outcomes::kNotRestored) {}

void RunReport::Sized(const std::string& name, std::uint64_t size) { EntryOf(name).size = size; }

void RunReport::BackupFolderMade(const std::string& name, const std::string& pinnedPath) {
  backupFolder_ = name;
  backupPath_ = pinnedPath;
}

// A restore passes null copies, as its files are listed before the new backup exists; this then
// fixes only their order, and Sized supplies the sizes later.
void RunReport::FilesListed(const std::vector<std::string>& names,
                            const platform::BackupCopies* copies) {
  for (const std::string& name : names) {
    Entry& entry = EntryOf(name);
    if (copies == nullptr) continue;
    if (const platform::FileIdentity* identity = copies->IdentityOf(name)) {
      entry.size = identity->size;
    }
  }
}

// The reference is good only until the next call that adds a name, since push_back may move the
// entries. Names stay unique, in order of first mention.
RunReport::Entry& RunReport::EntryOf(const std::string& name) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.name == name; });
  if (found != entries_.end()) return *found;
  entries_.push_back({name, std::nullopt, std::nullopt, std::nullopt, ""});
  return entries_.back();
}

void RunReport::Outcome(const std::string& name, const std::string& outcome,
                        std::optional<std::uint32_t> before, std::optional<std::uint32_t> after) {
  Entry& entry = EntryOf(name);
  entry.outcome = outcome;
  // A version known from an earlier call survives one that gives none, while the version after is
  // overwritten each time, so a later failure clears it.
  if (before) entry.before = before;
  entry.after = after;
}

void RunReport::Unfinished(const std::vector<std::string>& names, const std::string& outcome) {
  // Missing names get their entries first, so that the loop below covers them too. A file whose
  // own reason was recorded before this call keeps it.
  for (const std::string& name : names) EntryOf(name);
  for (Entry& entry : entries_) {
    if (entry.outcome.empty()) entry.outcome = outcome;
  }
}

void RunReport::Committed(const std::vector<std::string>& staged, const platform::Status& committed,
                          const std::string& done) {
  using platform::FailureKind;
  const platform::Failure& failure = committed.failure();
  // Every file is in place when only the folder's flush failed after the renames. A failed
  // flush of their file system before the renames is every file's.
  const bool allPlaced = committed || committed.Is(FailureKind::kNamesNotDurable);
  const bool everyFile = !committed && failure.operation == platform::Operation::kSyncFileSystem;
  // With five files staged and item 2 failing, files 0 and 1 are done, 2 gets the failure, and 3
  // and 4 were not reached. A failure without an item counts from file 0, so a failed file system
  // flush without one marks every file not written.
  const std::size_t failedAt =
      allPlaced ? staged.size() : std::min(failure.item.value_or(0), staged.size());
  for (std::size_t i = 0; i < staged.size(); ++i) {
    Entry& entry = EntryOf(staged[i]);
    if (i < failedAt) {
      entry.outcome = done;
      if (allPlaced && !committed) {
        entry.outcome += ", but its new name may not survive a power cut: " + Describe(failure);
      }
      continue;
    }
    if (i == failedAt && committed.Is(FailureKind::kInPlaceOtherKept)) {
      // In its place all the same: another program's file that stood there is kept.
      entry.outcome = done + KeptWords(failure);
      continue;
    }
    // The file did not get its new content, so a version recorded for it beforehand must not show
    // as its result.
    entry.after.reset();
    if (i > failedAt && !everyFile) {
      entry.outcome = notDone_ + std::string(words::outcomes::kNotReached);
      continue;
    }
    // Describe already adds the words on a kept file; only the branch that does without it adds
    // KeptWords itself.
    entry.outcome = committed.Is(FailureKind::kChangedMeanwhile)
                        ? std::string(words::outcomes::kChangedWhileRunning) + KeptWords(failure)
                        : std::string(words::outcomes::kNotWritten) + Describe(failure);
  }
}

void RunReport::Kept(const std::string& foundAs, const std::string& keptAs) {
  kept_.emplace_back(foundAs, keptAs);
}

RunReport::Placed RunReport::Commit(platform::WriteBack& writeBack,
                                    const std::vector<std::string>& staged, const std::string& done,
                                    console::Console& console) {
  const platform::Status committed = writeBack.Commit();
  Committed(staged, committed, done);
  if (!committed && !committed.failure().kept.empty()) {
    const std::string& kept = committed.failure().kept;
    const std::string name = platform::NameOf(kept);
    Kept(name, name);
    console.PrintKept(name);
  }
  // A status of kInPlaceOtherKept also ends as kStoppedAtAFailure, although Committed gave that
  // file the words for done.
  if (committed) return Placed::kAll;
  return committed.Is(platform::FailureKind::kNamesNotDurable) ? Placed::kAllNamesUnsure
                                                               : Placed::kStoppedAtAFailure;
}

std::string DescribeFailure(const platform::Failure& failure, const platform::PinnedPaths& paths) {
  // The paths of the run's pinned folders are the system's; the player knows their own.
  return platform::DescribeFailure(failure, paths.Shown(failure.path)) + KeptWords(failure);
}

std::string RunReport::Describe(const platform::Failure& failure) const {
  return DescribeFailure(failure, env_.Paths());
}

std::string RunReport::Text(int exitCode, const console::ShownLine& last) const {
  words::ReportContent report{std::string(SAVEMIGRATE_NAME) + " " + SAVEMIGRATE_VERSION,
                              platform::LocalTimeNow(),
                              platform::SystemDescription(),
                              programDir_,
                              run_,
                              backupFolder_,
                              {},
                              kept_,
                              last.utf8,
                              last.english,
                              exitCode,
                              platform::ReportLineEnd()};
  // The blanks are filled in a copy, which leaves the recorded entries undecided. They occur when
  // a run ends early, for example by an exception.
  report.entries = entries_;
  for (Entry& entry : report.entries) {
    if (entry.outcome.empty()) entry.outcome = notDone_ + std::string(words::outcomes::kNotReached);
  }
  return words::ReportText(report);
}

void RunReport::Finish(int exitCode, console::Console& console) {
  if (backupFolder_.empty()) return;
  const std::string relative = backupFolder_ + platform::PathSeparator() + kReportName;
  // Read before PrintReportPlace below, so that the report quotes the line the run itself ended
  // with. The file is written through the pinned path, while the player is shown the path relative
  // to the program's folder.
  const std::string text = Text(exitCode, console.LastLine());
  const platform::Status written = platform::ReplaceFileContent(
      env_, backupPath_ + kReportName, reinterpret_cast<const std::uint8_t*>(text.data()),
      text.size(), nullptr);
  // A report in place whose folder could not be flushed is there all the same.
  if (written || written.Is(platform::FailureKind::kNamesNotDurable)) {
    console.PrintReportPlace(relative);
  }
}
