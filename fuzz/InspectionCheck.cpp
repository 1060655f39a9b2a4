/*
 * Describes arbitrary bytes through DescribeContent and aborts if the description breaks a
 * promise. CheckInspection first parses the JSON text back, then lets PartsWithin walk the
 * outline, where there is one, recursively.
 */
#include "fuzz/InspectionCheck.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tool/SaveDescription.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "inspection check failed: %s\n", what);
  std::abort();
}

// Each part of `parts`, and each part inside it, ends within `size` bytes.
bool PartsWithin(const nlohmann::ordered_json& parts, std::size_t size) {
  for (const auto& part : parts) {
    const std::size_t offset = part["offset"], length = part["length"];
    // Subtracting avoids the overflow that offset + length could have: with size 10 and offset 8,
    // a length of 3 exceeds the 2 bytes left.
    if (offset > size || length > size - offset) return false;
    if (part.contains("parts") && !PartsWithin(part["parts"], size)) return false;
  }
  return true;
}

}  // namespace

void CheckInspection(const std::uint8_t* data, std::size_t size) {
  const nlohmann::ordered_json description = DescribeContent(Bytes(data, data + size));
  // With exceptions off, bad JSON comes back as a discarded value, so it reaches Fail.
  if (nlohmann::json::parse(JsonText(description), nullptr, false).is_discarded()) {
    Fail("the inspection is no valid JSON");
  }
  if (description.contains("outline") && !PartsWithin(description["outline"], size)) {
    Fail("a part of the outline lies past the end");
  }
}
