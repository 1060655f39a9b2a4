// The folders of a run: the program's, held, and every one pinned by an open handle.
#include "platform/Folders.h"

#include <algorithm>

#include "platform/FaultInjection.h"
#include "platform/FileSteps.h"
#include "platform/Paths.h"
#include "platform/Queries.h"

namespace platform {

// Keeps folders open by handle and remembers how to name them to the player. PinFolder and
// HoldFolder both end in Pin, which notes a pair of paths when the two differ; Shown reads those
// notes, and the folder's destructor drops its own, so the PinnedPaths must outlive the folder.
void PinnedFolder::Pin(sys::File handle, const std::string& dir, PinnedPaths* paths) {
  handle_ = std::move(handle);
  path_ = sys::PinnedPath(handle_, dir);
  if (!paths) return;
  // A `dir` reached through another pinned folder is turned back first, so notes don't chain.
  std::string shown = paths->Shown(dir);
  if (!shown.empty() && shown.back() != sys::PathSeparator()) shown += sys::PathSeparator();
  if (path_ == shown) return;
  paths->entries_.push_back({path_, shown});
  paths_ = paths;
}

PinnedFolder::~PinnedFolder() {
  // Members are destroyed after this body, so the note goes before the handle closes and its
  // descriptor number can be reused.
  if (paths_) {
    std::erase_if(paths_->entries_,
                  [this](const PinnedPaths::Entry& e) { return e.path == path_; });
  }
}

PinnedPaths::PinnedPaths() { LogPathsShownBy(this); }

PinnedPaths::~PinnedPaths() { LogPathsShownBy(nullptr); }

std::string PinnedPaths::Shown(const std::string& path) const {
  for (const Entry& pinned : entries_) {
    // The closing separator keeps /proc/self/fd/1/ from matching /proc/self/fd/12/x.
    if (path.starts_with(pinned.path)) return pinned.shown + path.substr(pinned.path.size());
    if (path + sys::PathSeparator() == pinned.path) {
      return pinned.shown.substr(0, pinned.shown.size() - 1);
    }
  }
  return path;
}

Status PinFolder(const std::string& path, PinnedFolder& folder, PinnedPaths* paths) {
  sys::File handle;
  if (!sys::OpenFolder(path, handle)) return SystemFailure(Operation::kCreateFolder, path);
  folder.Pin(std::move(handle), path, paths);
  return {};
}

HoldResult HoldFolder(const std::string& dir, PinnedFolder& hold, PinnedPaths* paths) {
  sys::File handle;
  const HoldResult held = Steps().Hold(dir, handle);
  // Without the hold, `hold` stays unpinned and nothing is noted.
  if (held == HoldResult::kHeld) hold.Pin(std::move(handle), dir, paths);
  return held;
}

bool HoldsTheProgram(const PinnedFolder& folder) {
  const std::string program = sys::ProgramPath();
  // The identity is compared, since a path may have changed.
  sys::FileInfo info;
  return sys::DescribeProgram(info) && info.regular &&
         IsEntryOf(folder.Path() + NameOf(program), info.identity);
}

}  // namespace platform
