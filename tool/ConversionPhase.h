#pragma once

#include <string>
#include <vector>

// Converts every listed save in place, in order, announcing each. Answers false when a
// conversion error ended the run (its line already printed), true at the end of the list.
bool ConvertSaveFiles(const std::string& programDir, const std::vector<std::string>& saveFileNames);
