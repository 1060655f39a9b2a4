// What a killed run left behind (temporary files, saves set aside) and the files of other
// programs that the tool keeps under a name the player sees.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/Environment.h"

namespace platform {

// Removes the temporary files that a killed run left in the backup folder `dir`: regular
// files whose names are exactly the tool's temporary form. Only a run that holds the folder
// may call it: then no other run can be writing them. Nothing but the tool's own copies and
// reports is ever staged there.
void RemoveLeftoverTemporaryFiles(Environment& env, const std::string& dir);

// Converts a save's bytes, in place, as the tool would; false for bytes it would not convert.
using ConvertBytes = std::function<bool(std::vector<std::uint8_t>& bytes)>;
// A leftover that another program's file may be: its name, and the name it is kept under.
struct KeptLeftover {
  std::string leftover;
  std::string keptAs;
};
// The same beside the saves, where a killed run may also have left a save it took out of
// its place, and where a game's save may have come under a temporary name at the instant
// the run was killed. A leftover is removed only when it holds nothing that is not elsewhere:
// it is empty, or the first bytes (or all) of the save it was made for as it is now, of that
// save's copy in one of `backupDirs`, or of that save's conversion by `convert`. Any other is
// kept under a name the player sees (KeepVisible) and answered. Each leftover's name tells
// which file it was made for, among `saveNames` and the copies in `backupDirs` (the names
// that match `savePatterns`); the tool's temporary form of earlier versions tells none: then
// each is tried.
std::vector<KeptLeftover> SettleLeftoverTemporaryFiles(Environment& env, const std::string& dir,
                                                       const std::vector<std::string>& saveNames,
                                                       const std::vector<std::string>& backupDirs,
                                                       std::span<const char* const> savePatterns,
                                                       const ConvertBytes& convert);

// Whether a save lies aside in `dir` (on Windows, where a save is put aside for a moment to
// be replaced: see WriteBack::Commit), as a run killed meanwhile leaves it.
bool HasSetAsideSaves(const std::string& dir);
// Settles the saves set aside in `dir`, each of which tells by its name the save it was, among
// the names of the copies in `backupDirs`: one whose save is not in its place goes back under
// the save's name; one whose save is back in its place is removed where its bytes are those
// of that save's copy in one of `backupDirs`, and is otherwise kept under a name the player
// sees (KeepVisible) and answered. Only a run that holds the folder may call it.
// `allBack` tells whether every save found only aside is back under its name: one that
// could not be put back (another program holds it) stays aside, and the run must then touch
// nothing. One whose name neither a backup copy nor a save there tells is kept too.
std::vector<KeptLeftover> PutBackSetAsideSaves(Environment& env, const std::string& dir,
                                               const std::vector<std::string>& backupDirs,
                                               std::span<const char* const> savePatterns,
                                               bool& allBack);

// Moves the file at `from`, which holds what another program wrote, to a name the player sees
// beside the save at `savePath`: the save's name followed by ".savemigrate-kept" (and a
// number where that is taken), shortened to fit. Answers its path now, or empty where it
// could not be moved and stays where it is.
std::string KeepVisible(const std::string& from, const std::string& savePath);

}  // namespace platform
