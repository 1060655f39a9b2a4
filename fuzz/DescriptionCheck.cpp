#include "fuzz/DescriptionCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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
    if (offset > size || length > size - offset) return false;
    if (part.contains("parts") && !PartsWithin(part["parts"], size)) return false;
  }
  return true;
}

}  // namespace

void CheckDescription(const std::uint8_t* data, std::size_t size, bool parse) {
  const Bytes bytes(data, data + size);
  // The inspector finds the outcome from its own read: it must be the load's.
  const ContentSurvey survey = SurveyContent(bytes);
  {
    SaveGlobalState state;
    const LoadOutcome load = LoadSave(bytes, state);
    if (load.status != survey.status) Fail("the outcome differs from the load's");
    if (load.status != LoadStatus::kLoaded && load.place != survey.place) {
      Fail("the place differs from the load's");
    }
  }
  std::string text;
  JsonWriter json(
      [&](std::string_view piece) {
        if (parse) text.append(piece);
      },
      4096);  // small pieces: a fuzzer's inputs are small, and large blocks are slow to get
  json.BeginObject();
  WriteContent(bytes, survey, json);
  json.EndObject();
  json.Flush();
  if (!parse) return;
  const nlohmann::ordered_json description = nlohmann::ordered_json::parse(text, nullptr, false);
  if (description.is_discarded()) Fail("the inspection is no valid JSON");
  if (description.contains("outline") && !PartsWithin(description["outline"], size)) {
    Fail("a part of the outline lies past the end");
  }
}
