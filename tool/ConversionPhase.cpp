#include "tool/ConversionPhase.h"

#include <exception>

#include "platform/Platform.h"
#include "savedata/SaveFile.h"
#include "tool/Console.h"

bool ConvertSaveFiles(const std::string& programDir, const std::vector<std::string>& saveFileNames,
                      const platform::BackupCopies& backup) {
  // Each conversion is written beside its save at once; all are put in place together at
  // the end, or when a conversion error ends the run: then the saves converted before it
  // are put in place, as if each had been replaced on its own.
  platform::WriteBack writeBack;
  for (const std::string& name : saveFileNames) {
    console::PrintConverting(name);
    const std::string path = programDir + name;
    // A link's file lies in a folder that this run does not hold: the link and that file
    // stay as they are (the backup holds the file's content).
    if (platform::IsLink(path)) {
      console::PrintLinkLeft();
      continue;
    }
    try {
      // A file whose load fails has said why and stays as it is. Only the file that the
      // backup holds is converted: one the game wrote since ends the run.
      if (LoadSaveFile(path, backup.IdentityOf(name))) StageSaveFile(path, writeBack);
    } catch (const std::exception&) {  // ConversionError, and anything else of the family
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
