#pragma once

#include <string>
#include <vector>

// Puts the listed files of `backupDir` back over the files of the same names in
// `programDir`, announcing each. Either every one is staged and they are put in place
// together, or, when one cannot be read or staged, none is. Answers false after a failure
// (its line already printed).
bool RestoreSaveFiles(const std::string& programDir, const std::string& backupDir,
                      const std::vector<std::string>& names);
