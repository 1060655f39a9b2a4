// Faults planted on purpose, each in an executable of its own (savemigrate_planted_NAME),
// to show that the crash-state explorer (crashcheck/) finds what they break. A build
// configured with SAVEMIGRATE_PLANTED_FAULT="NAME" puts a layer of file steps with that one
// fault beneath the failure points (PlantedFault.cpp); every other build, the tool's
// included, has none.
//   skip-staged-flush          a staged file is renamed into place without its flush
//   skip-backup-folder-flush   the backup folder's entries are not flushed after the copies
//   skip-renamed-folder-flush  no folder is flushed after the renames of the saves or of the
//                              report, and the run still ends with exit code 0
//   skip-swap-back-flush       the folder is not flushed after a swap back (nor after any
//                              other failed rename)
//   skip-small-file-flush      a staged file smaller than any save is not flushed: the
//                              backup copies of files that are no saves, never converted
// Each build with a planted fault has the failure points of FaultInjection.h too, for the
// explorer's runs that need them.
#pragma once

#include <memory>

#include "platform/FileSteps.h"

namespace platform {

// The layer with the build's planted fault around `steps`; none in every other build.
#ifdef SAVEMIGRATE_PLANTED_FAULT
std::unique_ptr<FileSteps> WithPlantedFault(FileSteps& steps);
#else
inline std::unique_ptr<FileSteps> WithPlantedFault(FileSteps&) { return nullptr; }
#endif

}  // namespace platform
