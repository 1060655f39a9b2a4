#include "tool/Driver.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Backup.h"
#include "platform/ConsoleIo.h"
#include "platform/Leftovers.h"
#include "platform/PinnedFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/Queries.h"
#include "platform/Status.h"
#include "platform/WriteBack.h"
#include "savedata/FolderNames.h"
#include "tool/Console.h"
#include "tool/ConversionPhase.h"
#include "tool/Report.h"
#include "tool/RestorePhase.h"
#include "tool/SaveFileAccess.h"
#include "words/OutcomeLines.h"

namespace {

// Every save's name in `dir`, all "*.ini" first, then "*.sav", then "*.cmsave". A failure
// if the folder could not be read to its end: saves that were never seen must not be
// reported done.
platform::Status FindSaveFiles(platform::Environment& env, const std::string& dir,
                               std::vector<std::string>& names) {
  for (const char* pattern : kSaveFilePatterns) {
    if (platform::Status listed = platform::ListMatching(env, dir, pattern, names); !listed) {
      return listed;
    }
  }
  return {};
}

// The lowest free BackupNN folder (without its trailing separator), or empty when all are
// taken.
std::string FreeBackupCandidate(platform::Environment& env, const std::string& programDir) {
  for (int number = kFirstBackupNumber; number <= kLastBackupNumber; ++number) {
    const std::string candidate = programDir + BackupName(number);
    if (!platform::PathExists(env, candidate)) return candidate;
  }
  return {};
}

// Pins every backup folder, into `backups`, and answers the paths their entries are reached
// through. A backup folder that is a link leads elsewhere: it is never entered, and the one
// entered is pinned, so that none put in its place meanwhile is.
std::vector<std::string> PinBackupFolders(
    const std::string& programDir, platform::Environment& env,
    std::vector<std::unique_ptr<platform::PinnedFolder>>& backups) {
  std::vector<std::string> names;
  std::vector<std::string> backupDirs;
  // Backup folders that cannot be listed keep their leftovers: those take only numbers.
  if (platform::ListMatching(env, programDir, std::string(kBackupPrefix) + "??", names)) {
    for (int number = kFirstBackupNumber; number <= kLastBackupNumber; ++number) {
      const std::string name = BackupName(number);
      if (std::find(names.begin(), names.end(), name) == names.end()) continue;
      auto folder = std::make_unique<platform::PinnedFolder>();
      if (!platform::PinFolder(programDir + name, *folder, &env.Paths())) continue;
      backupDirs.push_back(folder->Path());
      backups.push_back(std::move(folder));
    }
  }
  return backupDirs;
}

// Puts back each save that a run killed between putting it aside and putting its conversion
// in its place left aside (on Windows), before the saves are listed; answers the files set
// aside that are kept under names of their own (see platform::PutBackSetAsideSaves).
std::vector<platform::KeptLeftover> PutBackSetAsideSaves(const std::string& programDir,
                                                         platform::Environment& env,
                                                         bool& allBack) {
  allBack = true;
  if (!platform::HasSetAsideSaves(programDir)) return {};  // as after every run not killed
  std::vector<std::unique_ptr<platform::PinnedFolder>> backups;
  return platform::PutBackSetAsideSaves(env, programDir, PinBackupFolders(programDir, env, backups),
                                        kSaveFilePatterns, allBack);
}

// Settles what a killed run left: temporary files in every backup folder, since the one a
// killed run was making may lie above a number freed since, and beside the saves, where
// only what holds nothing that is not elsewhere is removed. Answers the leftovers kept
// under names of their own.
std::vector<platform::KeptLeftover> SettleLeftovers(const std::string& programDir,
                                                    const std::vector<std::string>& saveNames,
                                                    platform::Environment& env) {
  std::vector<std::unique_ptr<platform::PinnedFolder>> backups;
  const std::vector<std::string> backupDirs = PinBackupFolders(programDir, env, backups);
  for (const std::string& dir : backupDirs) platform::RemoveLeftoverTemporaryFiles(env, dir);
  return platform::SettleLeftoverTemporaryFiles(env, programDir, saveNames, backupDirs,
                                                kSaveFilePatterns, ConvertSaveBytes);
}

// Backs up every save into a new BackupNN folder, pinned as `folder`; false after printing
// why it could not.
bool MakeBackup(const std::string& programDir, const std::vector<std::string>& saveFileNames,
                platform::PinnedFolder& folder, std::optional<platform::BackupCopies>& copies,
                RunReport& report, console::Console& console, platform::Environment& env) {
  const std::string candidate = FreeBackupCandidate(env, programDir);
  if (candidate.empty()) {
    console.PrintBackupLimit();
    return false;
  }
  // Without the handles to copy a save, no folder is made only to stay empty, and no save
  // is blamed for want of handles.
  if (!platform::EnoughHandlesForARun(env)) {
    console.PrintBackupFolderFailed();
    console.PrintReason("too few file handles are left to this process to copy a save");
    return false;
  }
  if (const platform::Status made =
          platform::CreateBackupFolder(env, candidate, programDir, folder);
      !made) {
    console.PrintBackupFolderFailed();
    console.PrintReason(DescribeFailure(made.failure(), env.Paths()));
    return false;
  }
  report.BackupFolderMade(candidate.substr(programDir.size()), folder.Path());
  copies.emplace(env, programDir, folder.Path());
  // The copy that failed gets the reason; when no copy did (the folder's flush), every file
  // does, as none of them is sure to be backed up. The copies completed before a copy that
  // failed are kept under their saves' names, as each would be; one that cannot be kept so
  // is not backed up either.
  const auto failed = [&](const platform::Status& status) {
    const std::string reason = report.Describe(status.failure());
    for (const std::string& name : saveFileNames) {
      if (name == copies->FailedName()) {
        report.Outcome(name, std::string(words::outcomes::kNotBackedUp) + reason);
      }
    }
    report.Unfinished(saveFileNames,
                      report.NotDone() + std::string(words::outcomes::kBackupIncomplete) +
                          (copies->FailedName().empty() ? ": " + reason : std::string()));
  };
  // The copy that failed is named, or, where none did, the folder.
  const auto printFailed = [&] {
    if (copies->FailedName().empty()) {
      console.PrintBackupFolderFailed();
    } else {
      console.PrintBackupCopyFailed(copies->FailedName());
    }
  };
  // Without memory for a copy the backup is not complete either.
  try {
    for (const std::string& name : saveFileNames) {
      if (const platform::Status copied = copies->Add(name); !copied) {
        if (const platform::Status kept = copies->KeepCompleteCopies(); !kept) {
          const std::string notKept = copies->NameIn(kept);
          if (!notKept.empty() && notKept != copies->FailedName()) {
            report.Outcome(notKept, std::string(words::outcomes::kNotBackedUp) +
                                        report.Describe(kept.failure()));
          }
        }
        failed(copied);
        console.PrintBackupCopyFailed(copies->FailedName());
        return false;
      }
    }
    // Every copy is on disk before the first save is converted. When that cannot be made
    // sure of, the backup is not complete.
    if (const platform::Status durable = copies->MakeDurable(); !durable) {
      failed(durable);
      printFailed();
      return false;
    }
  } catch (const std::exception& error) {  // no memory, ...
    report.Unfinished(
        saveFileNames,
        report.NotDone() + std::string(words::outcomes::kBackupIncomplete) + ": " + error.what());
    printFailed();
    return false;
  }
  return true;
}

// The steps every run takes under the hold before it changes a save: every save is found,
// the temporary files of a killed run are removed, and every save is backed up into a new
// BackupNN folder, pinned as `folder`, by `backup`. False after printing why not.
bool BackUpHeldFolder(const std::string& programDir, std::vector<std::string>& saveFileNames,
                      platform::PinnedFolder& folder, std::optional<platform::BackupCopies>& backup,
                      RunReport& report, console::Console& console, platform::Environment& env,
                      bool restoring) {
  // Without memory for the listing or the backup, nothing is touched and the run says so.
  try {
    // Only a run that holds the folder may take temporary files there for leftovers. A save
    // that a killed run left aside is back under its name before the saves are listed; one
    // that cannot be put back (another program holds it) ends the run before anything is done.
    bool allBack = true;
    std::vector<platform::KeptLeftover> kept = PutBackSetAsideSaves(programDir, env, allBack);
    if (!allBack) {
      for (const platform::KeptLeftover& leftover : kept) console.PrintKept(leftover.keptAs);
      if (restoring) {
        console.PrintRestoreFailed();
      } else {
        console.PrintConversionFailed();
      }
      return false;
    }
    if (const platform::Status listed = FindSaveFiles(env, programDir, saveFileNames); !listed) {
      console.PrintToolFolderUnreadable();
      console.PrintReason(DescribeFailure(listed.failure(), env.Paths()));
      return false;
    }
    for (platform::KeptLeftover& leftover : SettleLeftovers(programDir, saveFileNames, env)) {
      kept.push_back(std::move(leftover));
    }
    for (const platform::KeptLeftover& leftover : kept) {
      console.PrintKept(leftover.keptAs);
      report.Kept(leftover.leftover, leftover.keptAs);
    }
    return MakeBackup(programDir, saveFileNames, folder, backup, report, console, env);
  } catch (const std::exception&) {  // no memory, ...
    console.PrintBackupFolderFailed();
    return false;
  }
}

// A conversion under the hold, of the folder whose entries are reached as `programDir` +
// name; its backup folder is pinned as `backupFolder`.
int ConvertHeldFolder(const std::string& programDir, platform::PinnedFolder& backupFolder,
                      RunReport& report, console::Console& console, platform::Environment& env) {
  std::vector<std::string> saveFileNames;
  std::optional<platform::BackupCopies> backup;
  if (!BackUpHeldFolder(programDir, saveFileNames, backupFolder, backup, report, console, env,
                        false)) {
    return 1;
  }
  report.FilesListed(saveFileNames, &*backup);
  {
    const platform::QuickEditOff quickEditOff;
    if (!ConvertSaveFiles(env, programDir, saveFileNames, *backup, report, console)) return 1;
  }
  console.PrintCompleted();
  return 0;
}

// A restore of the backup folder `backupName` under the hold. A backup that is not there,
// or cannot be listed, ends the run before anything is touched. It is read through its pin
// alone: one put in its place meanwhile is never read.
int RestoreHeldFolder(const std::string& programDir, const std::string& backupName,
                      platform::PinnedFolder& backupFolder, RunReport& report,
                      console::Console& console, platform::Environment& env) {
  const std::string backupPath = programDir + backupName;
  if (platform::KindOf(env, backupPath) != platform::EntryKind::kFolder) {
    console.PrintBackupNotFound(backupName);
    return 1;
  }
  // A folder that is there and cannot be opened or listed is no missing one.
  platform::PinnedFolder source;
  std::vector<std::string> backedUpNames;
  platform::Status listed = platform::PinFolder(backupPath, source, &env.Paths());
  if (listed) listed = FindSaveFiles(env, source.Path(), backedUpNames);
  if (!listed) {
    console.PrintBackupUnreadable(backupName);
    console.PrintReason(DescribeFailure(listed.failure(), env.Paths()));
    return 1;
  }
  const std::string& backupDir = source.Path();
  // What is put back now can itself be put back from the new backup.
  report.FilesListed(backedUpNames, nullptr);
  std::vector<std::string> saveFileNames;
  std::optional<platform::BackupCopies> backup;
  if (!BackUpHeldFolder(programDir, saveFileNames, backupFolder, backup, report, console, env,
                        true)) {
    return 1;
  }
  {
    const platform::QuickEditOff quickEditOff;
    if (!RestoreSaveFiles(env, programDir, backupDir, backedUpNames, *backup, report, console)) {
      return 1;
    }
  }
  console.PrintRestored(backupName);
  return 0;
}

// A run of `work` under the hold of the folder `programDir`, whose entries are reached as
// `pinnedDir` + name, with its report: written into the run's backup folder, still pinned,
// when it ends, while the folder is still held.
template <typename Work>
int Reported(const std::string& programDir, const std::string& pinnedDir,
             const std::string& restoredFrom, console::Console& console, platform::Environment& env,
             Work work) {
  platform::PinnedFolder backupFolder;
  RunReport report(env, programDir, restoredFrom);
  int exitCode = 1;
  // Where memory runs out outside a file's own step, the run ends with its error line; a
  // report that cannot be made for want of memory is left unmade.
  try {
    exitCode = work(pinnedDir, backupFolder, report, console, env);
  } catch (const std::exception&) {  // no memory, ...
    if (restoredFrom.empty()) {
      console.PrintConversionFailed();
    } else {
      console.PrintRestoreFailed();
    }
  }
  try {
    report.Finish(exitCode, console);
  } catch (const std::exception&) {
  }
  return exitCode;
}

// Runs `work` on the program's folder under its hold, then waits for Enter. The run reaches
// the folder through its pin alone (see platform::PinnedFolder).
int RunHeld(
    platform::Environment& env, console::Console& console,
    const std::function<int(const std::string& programDir, const std::string& pinnedDir)>& work) {
  const std::string programDir = ProgramDir();
  int exitCode = 1;
  if (programDir.empty()) {
    // Never the working folder instead: that may hold someone else's files.
    console.PrintToolFolderUnreadable();
    console.PrintReason("the program's own path could not be found");
  } else {
    platform::PinnedFolder hold;
    switch (platform::HoldFolder(env, programDir, hold)) {
      case platform::HoldResult::kHeld:
        // A folder on the way that changed since the program's path was found leads elsewhere.
        if (platform::HoldsTheProgram(hold)) {
          exitCode = work(programDir, hold.Path());
        } else {
          console.PrintToolFolderUnreadable();
          console.PrintReason("the folder at " + programDir + " no longer holds this program");
        }
        break;
      case platform::HoldResult::kBusy:
        console.PrintFolderBusy();
        break;
      case platform::HoldResult::kFailed:
        console.PrintToolFolderUnreadable();
        console.PrintReason("the folder " + programDir + " could not be opened and held");
        break;
    }
  }  // the hold ends here, before the pause: a second run need not wait for this one's Enter
  console::WaitForEnter();
  return exitCode;
}

}  // namespace

std::string ProgramDir() { return platform::FolderOf(platform::ProgramPath()); }

int RunConversion(platform::Environment& env, console::Console& console) {
  return RunHeld(env, console, [&](const std::string& programDir, const std::string& pinnedDir) {
    return Reported(programDir, pinnedDir, "", console, env, ConvertHeldFolder);
  });
}

int RunRestore(platform::Environment& env, const std::string& backupName,
               console::Console& console) {
  return RunHeld(env, console, [&](const std::string& programDir, const std::string& pinnedDir) {
    return Reported(programDir, pinnedDir, backupName, console, env,
                    [&](const std::string& dir, platform::PinnedFolder& backupFolder,
                        RunReport& report, console::Console& out, platform::Environment& steps) {
                      return RestoreHeldFolder(dir, backupName, backupFolder, report, out, steps);
                    });
  });
}
