#include "tool/RestorePhase.h"

#include <cstdint>
#include <limits>

#include "platform/Platform.h"
#include "tool/Console.h"

namespace {

// Stages the copy at `copyPath` to replace the file at `path`, which the new backup copied
// as `backedUp`: it is replaced only if it is still that file. A file that was not there
// then is created, provided none has come since.
bool StageCopy(const std::string& copyPath, const std::string& path,
               const platform::FileIdentity* backedUp, platform::WriteBack& writeBack) {
  if (backedUp == nullptr && platform::PathExists(path)) return false;
  platform::InputFile copy;
  std::vector<std::uint8_t> content;
  return platform::OpenInputFile(copyPath, copy) &&
         platform::ReadUpTo(copy, content, std::numeric_limits<std::size_t>::max()) &&
         writeBack.Stage(path, content.data(), content.size(), backedUp);
}

}  // namespace

bool RestoreSaveFiles(const std::string& programDir, const std::string& backupDir,
                      const std::vector<std::string>& names, const platform::BackupCopies& backup) {
  // Each copy is written beside its save at once; all are put in place together at the end.
  // The temporary files of a restore that stops before are removed with `writeBack`.
  platform::WriteBack writeBack;
  for (const std::string& name : names) {
    console::PrintRestoring(name);
    if (!StageCopy(backupDir + name, programDir + name, backup.IdentityOf(name), writeBack)) {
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
