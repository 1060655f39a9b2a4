#pragma once

#include <string>
#include <vector>

// The file-name patterns of the save files, in the order they are searched.
inline constexpr const char* kSaveFilePatterns[] = {"*.ini", "*.sav", "*.cmsave"};
inline constexpr const char* kBackupPrefix = "Backup";
inline constexpr int kMaxBackupNumber = 99;

// The whole run: find the saves beside the program, back them up into the lowest free
// BackupNN folder, convert each in place, wait for Enter. Returns the exit code, 0 or 1.
int RunConversion();
