// The program's folder: where the program is, and the folder held for one run.
#pragma once

#include <string>

#include "platform/Environment.h"
#include "platform/PinnedFolders.h"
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

// Holds the folder `dir` (ending with the separator; the program's) for this run alone,
// until `hold` ends or the process does, and pins it, noted in the run's pinned paths. A run
// that does not get the hold must touch nothing.
HoldResult HoldFolder(Environment& env, const std::string& dir, PinnedFolder& hold);
// Whether the pinned `folder` holds the running program itself, under its name: the folder
// held is then the program's, whatever changed on the way since its path was found.
bool HoldsTheProgram(const PinnedFolder& folder);

}  // namespace platform
