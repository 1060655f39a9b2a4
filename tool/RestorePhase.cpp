#include "tool/RestorePhase.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <optional>

#include "platform/Backup.h"
#include "platform/Queries.h"
#include "platform/Reading.h"
#include "platform/Status.h"
#include "platform/WriteBack.h"
#include "tool/Console.h"
#include "words/OutcomeLines.h"

namespace {

// Stages the copy at `copyPath` to replace the file at `path`, which the new backup copied
// as `backedUp`: it is replaced only if it is still that file. A file that was not there
// then is made, only if none has come meanwhile, with the copy's attributes. `size`
// receives the copy's size once it is read.
platform::Status StageCopy(platform::Environment& env, const std::string& copyPath,
                           const std::string& path, const platform::FileIdentity* backedUp,
                           const std::string& newCopy, platform::WriteBack& writeBack,
                           std::optional<std::uint64_t>& size) {
  platform::InputFile copy;
  if (platform::Status read = platform::OpenInputFile(env, copyPath, copy); !read) return read;
  // The tool's own copies are files; a link there, even one put there as the copy was
  // opened, leads to something it never copied.
  if (!platform::IsEntryOf(copyPath, copy.identity)) {
    return platform::ToolFailure(platform::FailureKind::kRefused, platform::Operation::kRead,
                                 copyPath, "a link, not a copy that a run made");
  }
  size = copy.identity.size;
  // Copied a chunk at a time: the memory holds no copy whole, however large.
  return writeBack.StageCopy(path, copy, backedUp, newCopy);
}

// StageCopy, with what went wrong told as the report tells it; empty when it was staged.
std::string StagingFailure(platform::Environment& env, const std::string& copyPath,
                           const std::string& path, const platform::FileIdentity* backedUp,
                           const std::string& newCopy, platform::WriteBack& writeBack,
                           std::optional<std::uint64_t>& size, const RunReport& report) {
  try {
    const platform::Status put = StageCopy(env, copyPath, path, backedUp, newCopy, writeBack, size);
    return put ? std::string() : report.Describe(put.failure());
  } catch (const std::bad_alloc&) {
    return "the copy is too large to hold in memory";
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace

bool RestoreSaveFiles(platform::Environment& env, const std::string& programDir,
                      const std::string& backupDir, const std::vector<std::string>& names,
                      const platform::BackupCopies& backup, RunReport& report,
                      console::Console& console) {
  // Each copy is written beside its save at once; all are put in place together at the end.
  // The temporary files of a restore that stops before are removed with `writeBack`.
  platform::WriteBack writeBack(env);
  std::vector<std::string> staged;
  bool linkLeft = false;
  for (const std::string& name : names) {
    console.PrintRestoring(name);
    // A save that is a link is left as it is, as a conversion leaves it: its file lies in a
    // folder that this run does not hold. One that became a link after the new backup copied
    // it (or that was made as one since) is another program's doing, and ends the restore.
    const bool link = platform::IsLink(programDir + name);
    if (link && backup.WasLink(name)) {
      console.PrintLinkLeft();
      report.Outcome(name, std::string(words::outcomes::kLinkLeft));
      linkLeft = true;
      continue;
    }
    std::optional<std::uint64_t> size;
    const std::string failed =
        link ? "another program made it a link after its backup copy was made"
             : StagingFailure(env, backupDir + name, programDir + name, backup.IdentityOf(name),
                              backup.CopyOf(name), writeBack, size, report);
    if (size) report.Sized(name, *size);
    if (!failed.empty()) {
      // Nothing is put back when one file cannot be: the staged ones are dropped.
      report.Outcome(name, std::string(words::outcomes::kNotRestored) + ": " + failed);
      for (const std::string& other : staged) {
        report.Outcome(other, std::string(words::outcomes::kNotRestored) +
                                  std::string(words::outcomes::kRestoreEndedLater));
      }
      console.PrintRestoreFailed();
      return false;
    }
    staged.push_back(name);
  }
  switch (report.Commit(writeBack, staged, std::string(words::outcomes::kRestored), console)) {
    case RunReport::Placed::kAll:
      if (!linkLeft) return true;
      console.PrintRestoredButLinks();  // not every file of the backup is back
      return false;
    case RunReport::Placed::kAllNamesUnsure:
      console.PrintRestoredNamesNotDurable();
      return false;
    case RunReport::Placed::kStoppedAtAFailure:
      break;
  }
  console.PrintRestoreFailed();
  return false;
}
