// The save files on disk: each read whole into memory for the load, and its conversion
// written back beside it. The save layout itself knows no files (savedata/SaveFile.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Reading.h"
#include "platform/Status.h"
#include "platform/WriteBack.h"
#include "savedata/SaveFile.h"

// What the write-back of a loaded save takes over from its load.
struct LoadedFile {
  platform::FileIdentity identity;  // the file as it was read: only that file is replaced
  std::vector<std::uint8_t> bytes;  // its content, whose storage its conversion reuses
};

struct SaveFileLoad : LoadOutcome {
  LoadedFile file;  // kLoaded: for the write-back
  // kUnreadable: why the file could not be opened or read, where it could not (a file read
  // whole that is empty has no failure).
  std::optional<platform::Failure> unread;
};

// Loads the file into `state`, which it resets first. `expected` (when given) is the file
// as its backup copy found it, and `expectedCopy` that copy: a file that differs is not
// converted. One that the load refuses is compared with the copy by its bytes too, since no
// later check looks at it (its size and time alone do not tell, where a file system keeps
// no change time and whole seconds). It is read as ReadSaveContent reads it. Nothing is
// printed, and the file is never written. Exceptions (no memory, say) pass.
SaveFileLoad LoadSaveFile(platform::Environment& env, const std::string& path,
                          SaveGlobalState& state, const platform::FileIdentity* expected = nullptr,
                          const std::string& expectedCopy = {});

// Reads what a load takes of the open `file` into `content`: the header first, and the rest
// only for a save of a version the tool reads, so that a huge file that is no save is read
// with the memory of a small one. A failure where a read failed; `content` then holds what
// was read.
platform::Status ReadSaveContent(platform::InputFile& file, std::vector<std::uint8_t>& content);

// Converts the bytes of a save, in place, to what its conversion writes; false, leaving them
// as they are, for bytes that are no save the tool converts.
bool ConvertSaveBytes(std::vector<std::uint8_t>& bytes);

// Writes `state` over the file in the newest layout, in one atomic step, provided it is
// still the file `loaded` describes. Kept as the one-file form of the write-back; the tool
// stages its saves (StageSaveFile), and the tests use this one.
platform::Status WriteSaveFile(platform::Environment& env, const std::string& path,
                               const SaveGlobalState& state, LoadedFile& loaded);
// The same, as one file of a batch: written beside the save now, put in its place when
// `writeBack` is committed, provided the file it replaces then has the bytes of `backupCopy`
// (the save's copy in the run's backup), as it had when it was read.
platform::Status StageSaveFile(const std::string& path, const SaveGlobalState& state,
                               LoadedFile& loaded, platform::WriteBack& writeBack,
                               const std::string& backupCopy);
