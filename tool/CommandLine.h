// What the command line asks for. With no argument the tool converts its folder, as it
// always has; a player who drops saves onto it gets the same. A BackupNN folder of its own
// folder, dropped or named with --restore, is put back. --inspect describes files for a
// maintainer and changes nothing. Anything else shows the usage and touches nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.h"

struct Command {
  enum class Kind { kConvert, kRestore, kInspect, kHelp, kVersion, kWrongArguments };
  Kind kind = Kind::kConvert;
  std::string backupName;          // for kRestore: "BackupNN"
  std::vector<std::string> files;  // for kInspect: the paths as given (none: the usage)
};

// Whether `name` is that of a backup folder: "Backup" and two digits.
bool IsBackupName(std::string_view name);

// What `arguments` (without the program's own name) ask for, where `programDir` is the
// program's folder, ending with the separator. Only looks at the file system.
Command ParseCommandLine(const std::vector<std::string>& arguments, const std::string& programDir);

// Does what `arguments` ask for, its file steps made through `env`; answers the exit code:
// 0, 1 after an error (for --inspect: a file that does not load), 2 after arguments that the
// tool does not take.
int RunCommandLine(platform::Environment& env, const std::vector<std::string>& arguments);
