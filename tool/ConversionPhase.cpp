#include "tool/ConversionPhase.h"

bool ConvertSaveFiles(const std::string&, const std::vector<std::string>&) { return true; }
