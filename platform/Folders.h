// The program's folder, held for one run, and the folders of a run pinned by open handles.
#pragma once

#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Status.h"
#include "platform/System.h"

namespace platform {

using sys::HoldResult;

// The separator between a folder and a name ('/' on Linux, '\\' on Windows; paths are cut
// as Paths.h cuts them), and the full path of the running program's own file (empty if it
// cannot be found).
using sys::PathSeparator;
using sys::ProgramPath;
// Whether the system takes two names for the same one: letter case aside on Windows.
using sys::SameName;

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

 private:
  friend Status PinFolder(const std::string& path, PinnedFolder& folder, PinnedPaths* paths);
  friend HoldResult HoldFolder(const std::string& dir, PinnedFolder& hold, PinnedPaths* paths);
  void Pin(sys::File handle, const std::string& dir, PinnedPaths* paths);
  sys::File handle_;
  std::string path_;
  PinnedPaths* paths_ = nullptr;  // where it is noted while it lives, if anywhere
};

// The pinned folders of one run, each with the path the player knows it by where the path
// its entries are reached through differs (on Linux, /proc/self/fd/N/). The run makes one
// and hands it to each pin it takes; reports and logs show only the players' paths.
class PinnedPaths {
 public:
  PinnedPaths();
  ~PinnedPaths();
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

// Holds the folder `dir` (ending with the separator; the program's) for this run alone,
// until `hold` ends or the process does, and pins it, noted in `paths` when given. A run
// that does not get the hold must touch nothing.
HoldResult HoldFolder(const std::string& dir, PinnedFolder& hold, PinnedPaths* paths = nullptr);
// Whether the pinned `folder` holds the running program itself, under its name: the folder
// held is then the program's, whatever changed on the way since its path was found.
bool HoldsTheProgram(const PinnedFolder& folder);

}  // namespace platform
