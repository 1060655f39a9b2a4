#include "tool/RestorePhase.h"

#include <cstdint>
#include <limits>

#include "platform/Platform.h"
#include "tool/Console.h"

namespace {

// Stages the copy at `copyPath` to replace the file at `path`. The file is replaced only if
// it is still the one the new backup copied; one that is not there at all is created.
bool StageCopy(const std::string& copyPath, const std::string& path,
               platform::WriteBack& writeBack) {
  // TODO(identity): the save as the new backup copied it is what the rename must find. Until
  // BackupCopies tells that identity, the save as it is now stands in for it.
  platform::FileIdentity now;
  const bool there = platform::PathExists(path);
  if (there) {
    platform::InputFile current;
    if (!platform::OpenInputFile(path, current)) return false;
    now = current.identity;
  }
  platform::InputFile copy;
  std::vector<std::uint8_t> content;
  return platform::OpenInputFile(copyPath, copy) &&
         platform::ReadUpTo(copy, content, std::numeric_limits<std::size_t>::max()) &&
         writeBack.Stage(path, content.data(), content.size(), there ? &now : nullptr);
}

}  // namespace

bool RestoreSaveFiles(const std::string& programDir, const std::string& backupDir,
                      const std::vector<std::string>& names) {
  // Each copy is written beside its save at once; all are put in place together at the end.
  // The temporary files of a restore that stops before are removed with `writeBack`.
  platform::WriteBack writeBack;
  for (const std::string& name : names) {
    console::PrintRestoring(name);
    if (!StageCopy(backupDir + name, programDir + name, writeBack)) {
      console::PrintConversionFailed();
      return false;
    }
  }
  if (!writeBack.Commit()) {
    console::PrintConversionFailed();
    return false;
  }
  return true;
}
