// What a run makes its file steps through: one object, made by the program's entry point and
// handed down to whatever makes a step, as every other part of the run's state is handed
// down. It holds the steps (the system's, and in a test build the layers of PlantedFault.h
// and FaultInjection.h on them), the names of the run's temporary files, and the run's
// pinned folders, by which the failure points' log shows each path as the player knows it.
#pragma once

#include <memory>

#include "platform/PinnedFolders.h"
#include "platform/TemporaryName.h"

namespace platform {

class FileSteps;

class Environment {
 public:
  Environment();
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // The steps of the run, the build's layers on top.
  FileSteps& Steps() { return *steps_; }
  TemporaryPaths& Temporaries() { return temporaries_; }
  // Made before anything is pinned: it outlives every pin of the run.
  PinnedPaths& Paths() { return paths_; }

 private:
  TemporaryPaths temporaries_;
  PinnedPaths paths_;
  // Each layer holds the one below it.
  std::unique_ptr<FileSteps> system_, planted_, faults_;
  FileSteps* steps_;
};

}  // namespace platform
