// The backup of a run: its folder made and pinned, and each save copied into it.
#include "platform/Backup.h"

#include <algorithm>
#include <optional>

#include "platform/FileSteps.h"
#include "platform/Paths.h"
#include "platform/Queries.h"
#include "platform/Reading.h"

namespace platform {

Status CreateBackupFolder(Environment& env, const std::string& path, const std::string& ownerFolder,
                          PinnedFolder& folder) {
  // Pinned as soon as it is made: from then on nothing reaches it by its name. Its entry is
  // made durable as well: the copies inside are worth nothing without it.
  if (Status made = env.Steps().MakeFolder(path); !made) return made;
  if (Status pinned = PinFolder(path, folder, &env.Paths()); !pinned) return pinned;
  if (Status owned = env.Steps().GiveFolderOwnerOf(ownerFolder, folder.Path()); !owned) {
    return owned;
  }
  return env.Steps().SyncFolder(FolderOf(path), FolderFlush::kNewFolder);
}

BackupCopies::BackupCopies(Environment& env, std::string fromDir, std::string backupDir)
    : env_(env), fromDir_(std::move(fromDir)), backupDir_(std::move(backupDir)), copies_(env) {}

std::string BackupCopies::NameIn(const Status& failed) const {
  if (failed.Is(FailureKind::kNamesNotDurable)) return {};
  const std::optional<std::size_t>& item = failed.failure().item;
  return item && *item < added_.size() ? added_[*item] : failedName_;
}

// Each copy is staged inside the backup folder, and put under its save's name only when
// the backup is made durable: only a copy on disk is ever found under that name.
Status BackupCopies::Add(const std::string& name) {
  failedName_ = name;
  Status added = copies_.MakeRoom();
  const std::string from = fromDir_ + name;
  InputFile save;
  sys::FileInfo opened;
  if (added) {
    added = copies_.OpenWithRoom(
        [&] { return env_.Steps().Open(Operation::kCopy, from, save.file, opened); });
  }
  if (added && !opened.regular)
    added = ToolFailure(FailureKind::kNotRegularFile, Operation::kCopy, from, "not a regular file");
  if (added) {
    save.path = from;
    save.identity = opened.identity;
    added = copies_.StageBackupCopy(backupDir_ + name, save);
  }
  if (!added) {
    failedName_ = NameIn(added);
    return added;
  }
  added_.push_back(name);
  identities_[name] = opened.identity;
  if (IsLink(from)) links_.push_back(name);
  return {};
}

Status BackupCopies::KeepCompleteCopies() { return copies_.Commit(); }

Status BackupCopies::MakeDurable() {
  copies_.FlushFolderOnCommit(backupDir_);
  const Status committed = copies_.Commit();
  failedName_ = committed ? std::string() : NameIn(committed);
  return committed;
}

bool BackupCopies::WasLink(const std::string& name) const {
  return std::any_of(links_.begin(), links_.end(),
                     [&](const std::string& link) { return sys::SameName(link, name); });
}

const FileIdentity* BackupCopies::IdentityOf(const std::string& name) const {
  if (const auto copied = identities_.find(name); copied != identities_.end()) {
    return &copied->second;
  }
  // The same name as the system takes it (on Windows, in another case).
  for (const auto& [copied, identity] : identities_) {
    if (sys::SameName(copied, name)) return &identity;
  }
  return nullptr;
}

std::string BackupCopies::CopyOf(const std::string& name) const {
  if (identities_.count(name) != 0) return backupDir_ + name;
  for (const auto& [copied, identity] : identities_) {
    if (sys::SameName(copied, name)) return backupDir_ + copied;
  }
  return {};
}
}  // namespace platform
