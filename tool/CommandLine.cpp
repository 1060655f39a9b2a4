#include "tool/CommandLine.h"

#include "platform/ConsoleIo.h"
#include "platform/PinnedFolders.h"
#include "platform/ProgramFolder.h"
#include "platform/Queries.h"
#include "savedata/FolderNames.h"
#include "tool/Console.h"
#include "tool/Driver.h"
#include "tool/SaveDescription.h"

namespace {

constexpr int kExitWrongArguments = 2;

// The backup folder that `argument` names, or empty: a path to a BackupNN folder of the
// program's folder, or where `bareName` allows, the bare name of one. A name with a
// separator after it ("Backup01/", as a shell's completion gives it) is a path from the
// working folder. Whether it is a real folder is for the restore to find out, under the hold.
std::string BackupNamed(std::string_view argument, const std::string& programDir, bool bareName) {
  const bool endsWithSeparator = !argument.empty() && platform::IsSeparator(argument.back());
  while (argument.size() > 1 && platform::IsSeparator(argument.back())) argument.remove_suffix(1);
  const platform::PathParts parts = platform::SplitPath(argument);
  if (!IsBackupName(parts.name)) return {};
  const std::string workingFolder = std::string(".") + platform::PathSeparator();
  const bool inProgramDir =
      parts.folder.empty()
          ? bareName || (endsWithSeparator && platform::SameFolder(workingFolder, programDir))
          : platform::SameFolder(parts.folder, programDir);
  return inProgramDir ? parts.name : std::string();
}

// Whether `argument` is the path of a file right in the program's folder (a regular file,
// or a link to one): a save dropped onto the tool.
bool IsFileOfProgramDir(std::string_view argument, const std::string& programDir) {
  const platform::PathParts parts = platform::SplitPath(argument);
  return !parts.folder.empty() && !parts.name.empty() &&
         platform::SameFolder(parts.folder, programDir) &&
         platform::LeadsToAFile(programDir + parts.name);
}

}  // namespace

bool IsBackupName(std::string_view name) {
  // In the letter case the system goes by: on Windows "backup05" is that folder too. Any
  // two digits: a Backup00 made by hand is restored as well.
  return BackupNumber(name, platform::SameName("a", "A")).has_value();
}

Command ParseCommandLine(const std::vector<std::string>& arguments, const std::string& programDir) {
  using Kind = Command::Kind;
  const auto ask = [](Kind kind, std::string backupName = {}) {
    return Command{kind, std::move(backupName), {}};
  };
  if (arguments.empty()) return ask(Kind::kConvert);
  const std::string& first = arguments[0];
  if (arguments.size() == 1 && (first == "--help" || first == "-h" || first == "/?")) {
    return ask(Kind::kHelp);
  }
  if (arguments.size() == 1 && first == "--version") return ask(Kind::kVersion);
  if (first == "--restore") {
    const std::string name =
        arguments.size() == 2 ? BackupNamed(arguments[1], programDir, true) : std::string();
    return name.empty() ? ask(Kind::kWrongArguments) : ask(Kind::kRestore, name);
  }
  if (first == "--inspect") {
    return Command{Kind::kInspect, {}, {arguments.begin() + 1, arguments.end()}};
  }
  // Every other option is one the tool does not take. No path given as a player gives it (a
  // full one) starts with '-'.
  if (first.starts_with("-")) return ask(Kind::kWrongArguments);
  if (arguments.size() == 1) {
    const std::string name = BackupNamed(first, programDir, false);
    if (!name.empty()) return ask(Kind::kRestore, name);
  }
  for (const std::string& argument : arguments) {
    if (!IsFileOfProgramDir(argument, programDir)) return ask(Kind::kWrongArguments);
  }
  return ask(Kind::kConvert);
}

int RunCommandLine(platform::Environment& env, const std::vector<std::string>& arguments) {
  console::Console console;
  if (arguments.empty())
    return RunConversion(env, console);  // exactly the run the tool always made
  const Command command = ParseCommandLine(arguments, ProgramDir());
  switch (command.kind) {
    case Command::Kind::kConvert:
      return RunConversion(env, console);
    case Command::Kind::kRestore:
      return RunRestore(env, command.backupName, console);
    case Command::Kind::kInspect:
      // Typed in a terminal, or run by a script that reads the JSON: no pause, not even after
      // a command line without a file.
      if (!command.files.empty()) return InspectFiles(env, command.files);
      console.PrintUsage();
      return kExitWrongArguments;
    case Command::Kind::kHelp:
      // Asked for from a terminal, where the text stays on the screen: no pause.
      console.PrintUsage();
      return platform::FlushStdout() ? 0 : 1;  // a text that could not be written is no answer
    case Command::Kind::kVersion:
      console.PrintVersion(SAVEMIGRATE_NAME " " SAVEMIGRATE_VERSION);
      return platform::FlushStdout() ? 0 : 1;
    case Command::Kind::kWrongArguments:
      break;
  }
  // Most likely something dropped onto the tool: its window must stay open to be read.
  console.PrintUsage();
  console::WaitForEnter();
  return kExitWrongArguments;
}
