// libFuzzer target: any bytes, loaded as a save file and, where that succeeds, written; and
// described as --inspect describes a file, the JSON parsed back for one input in 64 (a parse
// of every description would take most of the fuzzer's time).
#include <cstdio>
#include <functional>
#include <string_view>

#include "fuzz/ConversionCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The load's console lines would drown the fuzzer's own output, which goes to stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckConversion(data, size);
  // Chosen by the input's content, so that a crash reproduces with the same input.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckInspection(data, size, std::hash<std::string_view>{}(input) % 64 == 0);
  return 0;
}
