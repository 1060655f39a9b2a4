#include "tool/Driver.h"

#include <cstdio>
#include <functional>

#include "platform/Platform.h"
#include "tool/Console.h"
#include "tool/ConversionPhase.h"
#include "tool/RestorePhase.h"

namespace {

constexpr const char* kSaveFilePatterns[] = {"*.ini", "*.sav", "*.cmsave"};
constexpr const char* kBackupPrefix = "Backup";
constexpr int kMaxBackupNumber = 99;

// Every save's name in `dir`, all "*.ini" first, then "*.sav", then "*.cmsave". False if
// the folder could not be read to its end: saves that were never seen must not be reported
// done.
bool FindSaveFiles(const std::string& dir, std::vector<std::string>& names) {
  for (const char* pattern : kSaveFilePatterns) {
    if (!platform::ListMatching(dir, pattern, names)) return false;
  }
  return true;
}

// The lowest free BackupNN folder (without its trailing separator), or empty when all are
// taken. `taken` receives the ones passed over.
std::string FreeBackupCandidate(const std::string& programDir, std::vector<std::string>& taken) {
  for (int number = 1; number <= kMaxBackupNumber; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", number);
    const std::string candidate = programDir + kBackupPrefix + digits;
    if (!platform::PathExists(candidate)) return candidate;
    taken.push_back(candidate);
  }
  return {};
}

// Backs up every save into a new BackupNN folder; false after printing why it could not.
bool MakeBackup(const std::string& programDir, const std::vector<std::string>& saveFileNames) {
  std::vector<std::string> taken;
  const std::string candidate = FreeBackupCandidate(programDir, taken);
  // A run killed while it made its backup took the lowest number free then, one of these.
  for (const std::string& folder : taken) {
    platform::RemoveLeftoverTemporaryFiles(folder + platform::PathSeparator());
  }
  if (candidate.empty()) {
    console::PrintBackupLimit();
    return false;
  }
  if (!platform::CreateBackupFolder(candidate, programDir)) {
    console::PrintBackupFolderFailed();
    return false;
  }
  platform::BackupCopies copies(programDir, candidate + platform::PathSeparator());
  for (const std::string& name : saveFileNames) {
    if (!copies.Add(name)) {
      console::PrintBackupCopyFailed(copies.FailedName());
      return false;
    }
  }
  // Every copy is on disk before the first save is converted. When that cannot be made
  // sure of, the backup is not complete: the copy that failed is named, or the folder.
  if (!copies.MakeDurable()) {
    if (copies.FailedName().empty()) {
      console::PrintBackupFolderFailed();
    } else {
      console::PrintBackupCopyFailed(copies.FailedName());
    }
    return false;
  }
  return true;
}

// The steps every run takes under the hold before it changes a save: the temporary files
// of a killed run are removed, every save is found and backed up into a new BackupNN
// folder. False after printing why not.
bool BackUpHeldFolder(const std::string& programDir, std::vector<std::string>& saveFileNames) {
  // Only a run that holds the folder may take temporary files there for leftovers.
  platform::RemoveLeftoverTemporaryFiles(programDir);
  if (!FindSaveFiles(programDir, saveFileNames)) {
    console::PrintToolFolderUnreadable();
    return false;
  }
  return MakeBackup(programDir, saveFileNames);
}

// A conversion under the hold.
int ConvertHeldFolder(const std::string& programDir) {
  std::vector<std::string> saveFileNames;
  if (!BackUpHeldFolder(programDir, saveFileNames)) return 1;
  platform::SuspendQuickEdit();
  const bool converted = ConvertSaveFiles(programDir, saveFileNames);
  platform::RestoreConsoleMode();
  if (!converted) return 1;
  console::PrintCompleted();
  return 0;
}

// A restore of the backup folder `backupName` under the hold. A backup that is not there,
// or cannot be listed, ends the run before anything is touched.
int RestoreHeldFolder(const std::string& programDir, const std::string& backupName) {
  const std::string backupPath = programDir + backupName;
  if (platform::KindOf(backupPath) != platform::EntryKind::kFolder) {
    console::PrintBackupNotFound(backupName);
    return 1;
  }
  const std::string backupDir = backupPath + platform::PathSeparator();
  std::vector<std::string> backedUpNames;
  if (!FindSaveFiles(backupDir, backedUpNames)) {
    console::PrintToolFolderUnreadable();
    return 1;
  }
  // What is put back now can itself be put back from the new backup.
  std::vector<std::string> saveFileNames;
  if (!BackUpHeldFolder(programDir, saveFileNames)) return 1;
  platform::SuspendQuickEdit();
  const bool restored = RestoreSaveFiles(programDir, backupDir, backedUpNames);
  platform::RestoreConsoleMode();
  if (!restored) return 1;
  console::PrintRestored(backupName);
  return 0;
}

// Runs `work` on the program's folder under its hold, then waits for Enter.
int RunHeld(const std::function<int(const std::string& programDir)>& work) {
  const std::string programDir = ProgramDir();
  int exitCode = 1;
  if (programDir.empty()) {
    // Never the working folder instead: that may hold someone else's files.
    console::PrintToolFolderUnreadable();
  } else {
    platform::sys::File hold;
    switch (platform::HoldFolder(programDir, hold)) {
      case platform::sys::HoldResult::kHeld:
        exitCode = work(programDir);
        break;
      case platform::sys::HoldResult::kBusy:
        console::PrintFolderBusy();
        break;
      case platform::sys::HoldResult::kFailed:
        console::PrintToolFolderUnreadable();
        break;
    }
  }  // the hold ends here, before the pause: a second run need not wait for this one's Enter
  console::WaitForEnter();
  return exitCode;
}

}  // namespace

std::string ProgramDir() {
  const std::string path = platform::ProgramPath();
  const std::size_t last = platform::LastSeparator(path);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

int RunConversion() { return RunHeld(ConvertHeldFolder); }

int RunRestore(const std::string& backupName) {
  return RunHeld(
      [&](const std::string& programDir) { return RestoreHeldFolder(programDir, backupName); });
}
