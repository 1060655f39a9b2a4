// The backup of a run: its folder, and the copies of the saves in it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/PinnedFolders.h"
#include "platform/Status.h"
#include "platform/WriteBack.h"

namespace platform {

// Creates the backup folder at `path` (no trailing separator), pins it as `folder` at once
// (noted in the run's pinned paths), gives it the owner of `ownerFolder`, and makes its entry
// durable. A link put at `path` as it was made is refused: the folder cannot be made then.
Status CreateBackupFolder(Environment& env, const std::string& path, const std::string& ownerFolder,
                          PinnedFolder& folder);

// The copies of one backup. Each copy is written under a temporary name inside the backup
// folder and renamed to the save's name only once it is on disk, so that the folder only
// ever holds complete copies under the saves' names.
class BackupCopies {
 public:
  // `fromDir` and `backupDir` end with the separator. Each copy may be read by whoever could
  // read its save, and by nobody else (see sys::KeepAttributes).
  BackupCopies(Environment& env, std::string fromDir, std::string backupDir);
  BackupCopies(const BackupCopies&) = delete;
  BackupCopies& operator=(const BackupCopies&) = delete;

  // Copies `fromDir` + name to `backupDir` + name. Only a regular file is copied, and
  // opening it never waits. A copy that cannot be finished, or whose save changed while it
  // was copied, is removed, giving its room back.
  Status Add(const std::string& name);
  // Every copy made on disk under its save's name, and the backup folder's entries too.
  Status MakeDurable();
  // After a failure of Add, the copies completed before it: each under its save's name, as
  // if the backup had stopped there. A copy never completed is removed when this ends.
  Status KeepCompleteCopies();
  // After a failure: the name of the save whose copy failed, or empty when it was the
  // backup folder itself that could not be made durable.
  const std::string& FailedName() const { return failedName_; }
  // The same for `failed`, an answer of this backup's.
  std::string NameIn(const Status& failed) const;
  // The save `name` as it was when it was copied: its conversion must find it so, or it
  // is no longer the file that the backup holds. Null for a name never copied.
  const FileIdentity* IdentityOf(const std::string& name) const;
  // The path of the copy of the save `name`; empty for a name never copied.
  std::string CopyOf(const std::string& name) const;
  // Whether the save `name` was a link when it was copied (its copy holds the file it leads
  // to). A save that is a link now and was not then has been changed since.
  bool WasLink(const std::string& name) const;

 private:
  Environment& env_;
  std::string fromDir_, backupDir_;
  WriteBack copies_;  // the copies, staged inside the backup folder
  std::map<std::string, FileIdentity> identities_;
  std::vector<std::string> added_;  // the saves whose copies are staged, in order
  std::vector<std::string> links_;  // the saves copied that were links
  std::string failedName_;
};

}  // namespace platform
