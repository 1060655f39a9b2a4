#pragma once

#include <string>
#include <vector>

#include "platform/Backup.h"
#include "tool/Console.h"
#include "tool/Report.h"

// Puts the listed files of `backupDir` back over the files of the same names in
// `programDir`, announcing each; `backup` holds those files as they were just copied, and
// only those are replaced. `report` hears what became of each. Either every one is staged and they
// are put in place together, or, when one cannot be read or staged, none is. Answers false after a
// failure (its line already printed).
bool RestoreSaveFiles(platform::Environment& env, const std::string& programDir,
                      const std::string& backupDir, const std::vector<std::string>& names,
                      const platform::BackupCopies& backup, RunReport& report,
                      console::Console& console);
