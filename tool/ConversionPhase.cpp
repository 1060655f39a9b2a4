#include "tool/ConversionPhase.h"

#include <exception>

#include "platform/Platform.h"
#include "savedata/SaveFile.h"
#include "tool/Console.h"

namespace {

// Prints what the load of a save that is not converted came to. True when the run goes
// on with the next file; false when the conversion error ends it (that line is the
// caller's, after the saves converted so far are put in place).
bool ReportLoad(const LoadOutcome& outcome) {
  switch (outcome.status) {
    case LoadStatus::kLoaded:
      return true;
    case LoadStatus::kUnreadable:
      console::PrintLoadFailed();
      return true;
    case LoadStatus::kNotASave:
      console::PrintNotASaveFile();
      return true;
    case LoadStatus::kNewerVersion:
      console::PrintNewerVersion();
      return true;
    case LoadStatus::kUnknownClassId:
      console::PrintInvalidClassId(outcome.classId);
      return false;
    case LoadStatus::kDamaged:
    case LoadStatus::kChangedSinceBackup:
      return false;
  }
  return false;
}

}  // namespace

bool ConvertSaveFiles(const std::string& programDir, const std::vector<std::string>& saveFileNames,
                      const platform::BackupCopies& backup) {
  // Each conversion is written beside its save at once; all are put in place together at
  // the end, or when a conversion error ends the run: then the saves converted before it
  // are put in place, as if each had been replaced on its own.
  platform::WriteBack writeBack;
  // The state of the save being converted: each load resets and refills it.
  SaveGlobalState saveGlobals;
  for (const std::string& name : saveFileNames) {
    console::PrintConverting(name);
    const std::string path = programDir + name;
    // A link's file lies in a folder that this run does not hold: the link and that file
    // stay as they are (the backup holds the file's content).
    if (platform::IsLink(path)) {
      console::PrintLinkLeft();
      continue;
    }
    bool goesOn = false;
    try {
      // Only the file that the backup holds is converted: one the game wrote since ends
      // the run.
      LoadOutcome outcome = LoadSaveFile(path, saveGlobals, backup.IdentityOf(name));
      // A file whose load fails is left as it is.
      goesOn = ReportLoad(outcome);
      if (goesOn && outcome.status == LoadStatus::kLoaded) {
        // A conversion that cannot be written (a full disk) ends the run like damage.
        goesOn = static_cast<bool>(StageSaveFile(path, saveGlobals, outcome.file, writeBack));
      }
    } catch (const std::exception&) {  // no memory, ...
      goesOn = false;
    }
    if (!goesOn) {
      writeBack.Commit();
      console::PrintConversionFailed();
      return false;
    }
  }
  if (!writeBack.Commit()) {
    console::PrintConversionFailed();
    return false;
  }
  return true;
}
