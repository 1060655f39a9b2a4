// The operation log of the tool built with failure points (SAVEMIGRATE_OPERATION_LOG), read
// back: which platform operation came when, and on which file.
#pragma once

#include <fstream>
#include <string>
#include <vector>

struct LoggedOperation {
  std::string name;  // "hold", "remove", "list", "exists", "create-folder", "copy", "read", ...
  std::string path;  // as the tool wrote it: a Linux or a Windows path

  // The last part of the path: a file or folder name, or the listing's pattern.
  std::string Leaf() const { return path.substr(path.find_last_of("/\\") + 1); }
  // The name of the folder that holds the path's last part.
  std::string FolderName() const {
    const std::size_t end = path.find_last_of("/\\");
    if (end == std::string::npos) return "";
    const std::size_t start = path.find_last_of("/\\", end - 1);
    return path.substr(start + 1, end - start - 1);
  }
  // A step of a backup copy or its flush: on a file inside a BackupNN folder.
  bool InBackup() const { return FolderName().starts_with("Backup"); }
  // Whether this is a flush of the tool's own folder, whose name differs from test to test:
  // of its entries, or of its whole file system.
  bool FlushesTheToolsFolder() const {
    return (name == "sync-folder" || name == "sync-file-system") && !InBackup() &&
           !Leaf().starts_with("Backup");
  }
  // The step as it is in any test's folder: its name, and its file, pattern or folder.
  std::string Step() const {
    return name + " " + (InBackup() ? FolderName() + "/" : "") +
           (FlushesTheToolsFolder() ? std::string("(the tool's folder)") : Leaf());
  }
  // A step of a save's write-back, from its temporary file to its rename.
  bool IsWriteBack() const {
    return !InBackup() && (name == "create-temp" || name == "write" || name == "flush" ||
                           name == "check" || name == "rename");
  }
};

inline std::vector<LoggedOperation> ReadOperationLog(const std::string& file) {
  std::vector<LoggedOperation> operations;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    operations.push_back(
        {line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  return operations;
}

// Where the writing of the run report begins in a run's operations: the run's own steps all
// come before it. The log's size when the run wrote no report.
inline std::size_t ReportStart(const std::vector<LoggedOperation>& operations) {
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (operations[i].Leaf() == "savemigrate-report.txt") return i;
  }
  return operations.size();
}

// Whether the run logging to `file` has come to operation `name` on a file named `leaf`
// (outside the backup folders): a run held up there has done every step before it.
inline bool LogReaches(const std::string& file, const std::string& name, const std::string& leaf) {
  for (const LoggedOperation& operation : ReadOperationLog(file)) {
    if (operation.name == name && operation.Leaf() == leaf && !operation.InBackup()) return true;
  }
  return false;
}
