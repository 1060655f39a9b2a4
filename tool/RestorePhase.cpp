#include "tool/RestorePhase.h"

#include <cstdint>
#include <limits>

#include "platform/Platform.h"
#include "tool/Console.h"

namespace {

// Stages the copy at `copyPath` to replace the file at `path`, which the new backup copied
// as `backedUp`: it is replaced only if it is still that file. A file that was not there
// then is created, provided none has come since.
platform::Status StageCopy(const std::string& copyPath, const std::string& path,
                           const platform::FileIdentity* backedUp, platform::WriteBack& writeBack) {
  if (backedUp == nullptr && platform::PathExists(path)) {
    return platform::ToolFailure(platform::Operation::kCheck, path,
                                 "another program made the file after the backup was made");
  }
  platform::InputFile copy;
  std::vector<std::uint8_t> content;
  if (platform::Status read = platform::OpenInputFile(copyPath, copy); !read) return read;
  if (platform::Status read =
          platform::ReadUpTo(copy, content, std::numeric_limits<std::size_t>::max());
      !read) {
    return read;
  }
  return writeBack.Stage(path, content.data(), content.size(), backedUp);
}

}  // namespace

bool RestoreSaveFiles(const std::string& programDir, const std::string& backupDir,
                      const std::vector<std::string>& names, const platform::BackupCopies& backup,
                      RunReport& report) {
  // Each copy is written beside its save at once; all are put in place together at the end.
  // The temporary files of a restore that stops before are removed with `writeBack`.
  platform::WriteBack writeBack;
  std::vector<std::string> staged;
  for (const std::string& name : names) {
    console::PrintRestoring(name);
    const platform::Status put =
        StageCopy(backupDir + name, programDir + name, backup.IdentityOf(name), writeBack);
    if (!put) {
      // Nothing is put back when one file cannot be: the staged ones are dropped.
      report.Outcome(name, "not restored: " + RunReport::Describe(put.failure()));
      for (const std::string& other : staged) {
        report.Outcome(other, "not restored: the restore ended at a later file's failure");
      }
      console::PrintConversionFailed();
      return false;
    }
    staged.push_back(name);
  }
  const platform::Status committed = writeBack.Commit();
  report.Committed(staged, committed, "restored from the backup");
  if (!committed) {
    console::PrintConversionFailed();
    return false;
  }
  return true;
}
