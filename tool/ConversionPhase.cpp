#include "tool/ConversionPhase.h"

#include <exception>

#include "platform/Platform.h"
#include "savedata/SaveFile.h"
#include "tool/Console.h"

bool ConvertSaveFiles(const std::string& programDir,
                      const std::vector<std::string>& saveFileNames) {
  // Each conversion is written beside its save at once; all are put in place together at
  // the end, or when a conversion error ends the run: then the saves converted before it
  // are put in place, as if each had been replaced on its own.
  platform::WriteBack writeBack;
  for (const std::string& name : saveFileNames) {
    console::PrintConverting(name);
    const std::string path = programDir + name;
    try {
      // A file whose load fails has said why and stays as it is.
      if (LoadSaveFile(path)) StageSaveFile(path, writeBack);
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
