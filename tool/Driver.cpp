#include "tool/Driver.h"

#include <cstdio>

#include "platform/Platform.h"
#include "tool/Console.h"
#include "tool/ConversionPhase.h"

namespace {

// The program's folder, ending with the separator; a path without one stays whole.
std::string ProgramDir() {
  const std::string path = platform::ProgramPath();
  const std::size_t last = platform::LastSeparator(path);
  return last == std::string::npos ? path : path.substr(0, last + 1);
}

std::vector<std::string> FindSaveFiles(const std::string& programDir) {
  std::vector<std::string> names;
  for (const char* pattern : kSaveFilePatterns) {
    for (std::string& name : platform::ListMatching(programDir, pattern)) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

// The lowest free BackupNN folder (without its trailing separator), or empty when all are taken.
std::string FreeBackupCandidate(const std::string& programDir) {
  for (int number = 1; number <= kMaxBackupNumber; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", number);
    const std::string candidate = programDir + kBackupPrefix + digits;
    if (!platform::PathExists(candidate)) return candidate;
  }
  return {};
}

int EndRun(int exitCode) {
  console::WaitForEnter();
  return exitCode;
}

}  // namespace

int RunConversion() {
  const std::string programDir = ProgramDir();
  const std::vector<std::string> saveFileNames = FindSaveFiles(programDir);

  const std::string candidate = FreeBackupCandidate(programDir);
  if (candidate.empty()) {
    console::PrintBackupLimit();
    return EndRun(1);
  }
  if (!platform::CreateFolder(candidate)) {
    console::PrintBackupFolderFailed();
    return EndRun(1);
  }
  const std::string backupDir = candidate + platform::PathSeparator();
  // Every copy is on disk before the first save is converted.
  for (const std::string& name : saveFileNames) {
    if (!platform::CopyFileDurably(programDir + name, backupDir + name)) {
      console::PrintBackupCopyFailed(name);
      return EndRun(1);
    }
  }

  if (!ConvertSaveFiles(programDir, saveFileNames)) return EndRun(1);
  console::PrintCompleted();
  return EndRun(0);
}
