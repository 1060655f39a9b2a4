/*
 * Turns the record of a failed read into one line of text: the chain of parts, the field if named
 * and the offset come from DescribePlace, and DescribeProblem ends the line with the reason.
 */
#include "archive/ReadTrace.h"

namespace {

// 70000 as "70,000".
std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Goes from the right, so that a comma put in does not shift the places still to come: 1234567
  // gets one at 4, then one at 1.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string Bytes(std::uint64_t count) {
  return Grouped(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::string DescribeProblem(const ReadPlace& place) {
  const std::string left = Grouped(place.left) + " left";
  switch (place.problem) {
    case ReadProblem::kPastEnd:
      return "needs " + Bytes(place.needed) + ", " + left;
    case ReadProblem::kCountPastEnd:
      return "a count of " + Grouped(static_cast<std::uint64_t>(place.count)) + " with " +
             Bytes(place.left) + " left";
    case ReadProblem::kStringWithoutEnd:
      return "a string without its 0 byte in the " + Bytes(place.left) + " left";
    case ReadProblem::kNegativeCount:
      // The count is signed here: Grouped takes unsigned values and would show -1 as a huge
      // number.
      return "a count of " + std::to_string(place.count);
    case ReadProblem::kUnknownClassId:
      return "ClassID " + std::to_string(place.count) + " names no class";
  }
  return {};
}

std::string DescribePlace(const ReadPlace& place) {
  std::string text;
  for (const std::string& part : place.path) text += part + " › ";
  if (!place.field.empty()) text += "field `" + place.field + "` ";
  return text + "at byte " + Grouped(place.offset) + ": " + DescribeProblem(place);
}
