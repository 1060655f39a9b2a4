// libFuzzer target: any bytes, loaded as a save file and, where that succeeds, written; and
// described as --inspect describes a file.
#include <cstdio>

#include "fuzz/ConversionCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The load's console lines would drown the fuzzer's own output, which goes to stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckConversion(data, size);
  CheckInspection(data, size);
  return 0;
}
