// The operation log of the tool built with failure points (SAVEMIGRATE_OPERATION_LOG), read
// back: which platform operation came when, and on which file.
#pragma once

#include <fstream>
#include <string>
#include <vector>

struct LoggedOperation {
  std::string name;  // "list", "exists", "create-folder", "copy", "read", "create-temp", ...
  std::string path;  // as the tool wrote it: a Linux or a Windows path

  // The last part of the path: a file or folder name, or the listing's pattern.
  std::string Leaf() const { return path.substr(path.find_last_of("/\\") + 1); }
  bool IsWriteBack() const {
    return name == "create-temp" || name == "write" || name == "flush" || name == "rename";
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
