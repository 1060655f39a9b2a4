#include "tool/Driver.h"

#include <cstdio>

#include "platform/Platform.h"
#include "tool/Console.h"
#include "tool/ConversionPhase.h"

namespace {

constexpr const char* kSaveFilePatterns[] = {"*.ini", "*.sav", "*.cmsave"};
constexpr const char* kBackupPrefix = "Backup";
constexpr int kMaxBackupNumber = 99;

// The program's folder, ending with the separator; empty if it cannot be found.
std::string ProgramDir() {
  const std::string path = platform::ProgramPath();
  const std::size_t last = platform::LastSeparator(path);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// Every save's name, all "*.ini" first, then "*.sav", then "*.cmsave". False if the folder
// could not be read to its end: saves that were never seen must not be reported done.
bool FindSaveFiles(const std::string& programDir, std::vector<std::string>& names) {
  for (const char* pattern : kSaveFilePatterns) {
    if (!platform::ListMatching(programDir, pattern, names)) return false;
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

// The run from the hold to the last write-back; the hold ends with it.
int ConvertHeldFolder(const std::string& programDir) {
  // Only a run that holds the folder may take temporary files there for leftovers.
  platform::RemoveLeftoverTemporaryFiles(programDir);
  std::vector<std::string> saveFileNames;
  if (!FindSaveFiles(programDir, saveFileNames)) {
    console::PrintToolFolderUnreadable();
    return 1;
  }
  if (!MakeBackup(programDir, saveFileNames)) return 1;
  platform::SuspendQuickEdit();
  const bool converted = ConvertSaveFiles(programDir, saveFileNames);
  platform::RestoreConsoleMode();
  if (!converted) return 1;
  console::PrintCompleted();
  return 0;
}

}  // namespace

int RunConversion() {
  const std::string programDir = ProgramDir();
  int exitCode = 1;
  if (programDir.empty()) {
    // Never the working folder instead: that may hold someone else's files.
    console::PrintToolFolderUnreadable();
  } else {
    platform::sys::File hold;
    switch (platform::HoldFolder(programDir, hold)) {
      case platform::sys::HoldResult::kHeld:
        exitCode = ConvertHeldFolder(programDir);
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
