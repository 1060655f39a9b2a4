#pragma once

#include <string>
#include <vector>

#include "platform/Backup.h"
#include "tool/Console.h"
#include "tool/Report.h"

// Converts every listed save in place, in order, announcing each, and tells `report` what
// became of each; `backup` holds each one as it was copied. Answers false when a conversion error
// ended the run (its line already printed on `console`), true at the end of the list.
bool ConvertSaveFiles(platform::Environment& env, const std::string& programDir,
                      const std::vector<std::string>& saveFileNames,
                      const platform::BackupCopies& backup, RunReport& report,
                      console::Console& console);
