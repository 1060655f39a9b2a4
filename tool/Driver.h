#pragma once

#include <string>

#include "platform/Environment.h"
#include "tool/Console.h"

// The program's folder, ending with the separator; empty if it cannot be found.
std::string ProgramDir();

// The whole run, its steps made through `env`, its lines shown on `console`: hold the program's
// folder, find the saves beside the program, back them up into the lowest free BackupNN folder,
// convert each in place, wait for Enter. Returns the exit code, 0 or 1.
int RunConversion(platform::Environment& env, console::Console& console);

// The same run, but instead of converting, the saves of the backup folder `backupName`
// (BackupNN, beside the program) are put back over the saves of the same names, after the
// backup of the saves as they are. Returns the exit code, 0 or 1, after the pause.
int RunRestore(platform::Environment& env, const std::string& backupName,
               console::Console& console);
