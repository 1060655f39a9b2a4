// The folders of a run pinned by open handles.
#include "platform/PinnedFolders.h"

#include <algorithm>

namespace platform {

// The handle is kept for the pin's life, and `paths`, when given, must outlive this folder, since
// the destructor reaches back into it.
void PinnedFolder::Pin(sys::File handle, const std::string& dir, PinnedPaths* paths) {
  handle_ = std::move(handle);
  path_ = sys::PinnedPath(handle_, dir);
  if (!paths) return;
  // `dir` may itself lie under a folder pinned earlier, so it is turned into the player's form
  // before it is noted.
  std::string shown = paths->Shown(dir);
  if (!shown.empty() && shown.back() != sys::PathSeparator()) shown += sys::PathSeparator();
  // With both forms alike nothing is noted, and paths_ stays null so that the destructor has
  // nothing to take out.
  if (path_ == shown) return;
  paths->entries_.push_back({path_, shown});
  paths_ = paths;
}

PinnedFolder::~PinnedFolder() {
  if (paths_) {
    // handle_ closes only after this body, so on Linux its descriptor number cannot pass to
    // another pin while the entry still stands.
    std::erase_if(paths_->entries_,
                  [this](const PinnedPaths::Entry& e) { return e.path == path_; });
  }
}

std::string PinnedPaths::Shown(const std::string& path) const {
  for (const Entry& pinned : entries_) {
    if (path.starts_with(pinned.path)) return pinned.shown + path.substr(pinned.path.size());
    // A folder asked about without its separator is answered without one too: /proc/self/fd/5
    // matches the entry /proc/self/fd/5/.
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

}  // namespace platform
