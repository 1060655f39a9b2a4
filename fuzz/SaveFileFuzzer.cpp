// libFuzzer target: any bytes, loaded as a save file and, where that succeeds, written. The
// save layout alone: it prints nothing and touches no file.
#include "fuzz/ConversionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckConversion(data, size);
  return 0;
}
