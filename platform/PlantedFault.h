// Faults planted on purpose, each in an executable of its own (savemigrate_planted_NAME),
// to show that the crash-state explorer (crashcheck/) finds what they break. A build
// configured with SAVEMIGRATE_PLANTED_FAULT="NAME" has that one fault; every other build,
// the tool's included, has none, and the checks compile to nothing.
//   skip-staged-flush          a staged file is renamed into place without its flush
//   skip-backup-folder-flush   the backup folder's entries are not flushed after the copies
//   skip-renamed-folder-flush  no folder is flushed after the renames of the saves or of the
//                              report, and the run still ends with exit code 0
//   skip-swap-back-flush       the folder is not flushed after a swap back (nor after any
//                              other failed rename)
//   skip-small-file-flush      a staged file smaller than any save is not flushed: the
//                              backup copies of files that are no saves, never converted
// Where the whole file system is flushed, the next such flush (the conversions', the
// report's) covers a folder's flush that was left out: the explorer finds those three where
// each file is flushed on its own. Each build with a planted fault has the failure points of
// FaultInjection.h too, for the explorer's runs that need them.
#pragma once

#include <string_view>

namespace platform {

#ifdef SAVEMIGRATE_PLANTED_FAULT
inline constexpr std::string_view kPlantedFault = SAVEMIGRATE_PLANTED_FAULT;
#else
inline constexpr std::string_view kPlantedFault;
#endif

constexpr bool Planted(std::string_view fault) { return kPlantedFault == fault; }

}  // namespace platform
