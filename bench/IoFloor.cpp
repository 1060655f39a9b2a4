// The I/O floor of a whole run: the tool's own file steps, over the same files in the same
// order, with the conversion taken out. Each save is backed up, read, and written back as
// it was read, through the same platform layer as the tool: hold, listing, copies under
// temporary names, their flushes, the batched write-back, its flushes and renames.
// Copied beside the saves and run there like the tool; exit code 0 when every step worked.
#include <string>
#include <vector>

#include "platform/Backup.h"
#include "platform/Environment.h"
#include "platform/Leftovers.h"
#include "platform/PinnedFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/Queries.h"
#include "platform/Reading.h"
#include "platform/WriteBack.h"
#include "savedata/FolderNames.h"

int main() {
  platform::Environment env;
  const std::string programDir = platform::FolderOf(platform::ProgramPath());
  if (programDir.empty()) return 1;
  platform::PinnedFolder hold;
  if (platform::HoldFolder(env, programDir, hold) != platform::HoldResult::kHeld) {
    return 1;
  }
  const std::string& dir = hold.Path();  // as the tool reaches its folder: through the hold
  std::vector<std::string> names;
  for (const char* pattern : kSaveFilePatterns) {
    if (!platform::ListMatching(env, dir, pattern, names)) return 1;
  }
  static_cast<void>(
      platform::SettleLeftoverTemporaryFiles(env, dir, names, {}, kSaveFilePatterns, nullptr));
  std::string backup;
  for (int number = kFirstBackupNumber; number <= kLastBackupNumber && backup.empty(); ++number) {
    if (!platform::PathExists(env, dir + BackupName(number))) backup = dir + BackupName(number);
  }
  platform::PinnedFolder backupFolder;
  if (backup.empty() || !platform::CreateBackupFolder(env, backup, dir, backupFolder)) return 1;
  platform::BackupCopies copies(env, dir, backupFolder.Path());
  for (const std::string& name : names) {
    if (!copies.Add(name)) return 1;
  }
  if (!copies.MakeDurable()) return 1;
  platform::WriteBack writeBack(env);
  std::vector<std::uint8_t> content;
  for (const std::string& name : names) {
    platform::InputFile file;
    content.clear();
    if (!platform::OpenInputFile(env, dir + name, file) ||
        !platform::ReadUpTo(file, content, static_cast<std::size_t>(-1)) ||
        !writeBack.Stage(dir + name, content.data(), content.size(), &file.identity,
                         copies.CopyOf(name))) {
      return 1;
    }
  }
  return writeBack.Commit() ? 0 : 1;
}
