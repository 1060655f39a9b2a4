// libFuzzer target: any bytes, described as --inspect describes a file.
#include "fuzz/InspectionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckInspection(data, size);
  return 0;
}
