// Faults planted on purpose, each in an executable of its own (savemigrate_planted_NAME),
// to show that the crash-state explorer (crashcheck/) finds what they break. A build
// configured with SAVEMIGRATE_PLANTED_FAULT="NAME" has that one fault; every other build,
// the tool's included, has none, and the checks compile to nothing.
//   skip-staged-flush          a staged file is renamed into place without its flush
//   skip-backup-folder-flush   the backup folder's entries are not flushed after the copies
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
