#include "tool/ConversionPhase.h"

#include <exception>

#include "savedata/SaveFile.h"
#include "tool/Console.h"

bool ConvertSaveFiles(const std::string& programDir,
                      const std::vector<std::string>& saveFileNames) {
  for (const std::string& name : saveFileNames) {
    console::PrintConverting(name);
    const std::string path = programDir + name;
    try {
      // A file whose load fails has said why and stays as it is.
      if (LoadSaveFile(path)) WriteSaveFile(path);
    } catch (const std::exception&) {  // ConversionError, and anything else of the family
      console::PrintConversionFailed();
      return false;
    }
  }
  return true;
}
