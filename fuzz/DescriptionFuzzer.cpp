// libFuzzer target: any bytes, described as --inspect describes a file, the JSON parsed back
// for one input in 64: a parse of every description would take most of the fuzzer's time.
#include <functional>
#include <string_view>

#include "fuzz/DescriptionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Chosen by the input's content, so that a failure comes again with the same input.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckDescription(data, size, std::hash<std::string_view>{}(input) % 64 == 0);
  return 0;
}
