// The folders of a run reached through handles open on them, and the paths the player knows
// them by.
#pragma once

#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Status.h"
#include "platform/System.h"

namespace platform {

// A folder of the run, reached through a handle open on it rather than by its path, for as
// long as this lives: a user who owns a folder on the way, and renames it or puts a link in
// its place meanwhile, cannot lead a run as root to another folder. Its entries are
// addressed as Path() + name: on Linux the open folder in /proc (/proc/self/fd/N/), on
// Windows its own path, which the open handle keeps from being renamed.
class PinnedPaths;
class PinnedFolder {
 public:
  PinnedFolder() = default;
  ~PinnedFolder();
  PinnedFolder(const PinnedFolder&) = delete;
  PinnedFolder& operator=(const PinnedFolder&) = delete;

  // Where its entries are reached, ending with the separator.
  const std::string& Path() const { return path_; }

  // Pins the folder open as `handle`, whose path is `dir`, noted in `paths` when given.
  void Pin(sys::File handle, const std::string& dir, PinnedPaths* paths);

 private:
  sys::File handle_;
  std::string path_;
  PinnedPaths* paths_ = nullptr;  // where it is noted while it lives, if anywhere
};

// The pinned folders of one run, each with the path the player knows it by where the path
// its entries are reached through differs (on Linux, /proc/self/fd/N/). The run makes one
// and hands it to each pin it takes; reports and logs show only the players' paths.
class PinnedPaths {
 public:
  PinnedPaths() = default;
  PinnedPaths(const PinnedPaths&) = delete;
  PinnedPaths& operator=(const PinnedPaths&) = delete;

  // `path` as the player knows it: a pinned folder's Path() at its start, with or without
  // the separator, is put back as that folder's own path.
  std::string Shown(const std::string& path) const;

 private:
  friend class PinnedFolder;
  struct Entry {
    std::string path, shown;
  };
  std::vector<Entry> entries_;
};

// Pins the folder at `path` itself: never a link there (nor on Windows a junction), and
// notes it in `paths`, when given. A step of its caller, with no failure point of its own.
Status PinFolder(const std::string& path, PinnedFolder& folder, PinnedPaths* paths = nullptr);

}  // namespace platform
