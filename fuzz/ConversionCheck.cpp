#include "fuzz/ConversionCheck.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedata/SaveFile.h"
#include "tool/SaveDescription.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "conversion check failed: %s\n", what);
  std::abort();
}

// The converted save, as the tool would write it, or nothing when the load refuses it.
std::optional<Bytes> Convert(Bytes content, SaveGlobalState& state) {
  CSaveBuffer buffer(std::move(content));
  LoadOutcome outcome = LoadSaveBuffer(buffer, state);
  if (outcome.status != LoadStatus::kLoaded) {
    // A failure says where, and only a failure of the data raises the conversion error.
    const bool damaged =
        outcome.status == LoadStatus::kDamaged || outcome.status == LoadStatus::kUnknownClassId;
    if (damaged && outcome.place.offset > buffer.Bytes().size()) Fail("a place past the end");
    return std::nullopt;
  }
  // A save that loads is read again in the recording mode without a failure.
  if (TraceSaveBuffer(buffer.Bytes()).failure) Fail("the recording read fails a save that loads");
  return BuildSaveBuffer(state, &outcome.file).Bytes();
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

void CheckInspection(const std::uint8_t* data, std::size_t size, bool parse) {
  const Bytes bytes(data, data + size);
  const ContentSurvey survey = SurveyContent(bytes);
  std::string text;
  JsonWriter json([&](std::string_view piece) {
    if (parse) text.append(piece);
  });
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

void CheckConversion(const std::uint8_t* data, std::size_t size) {
  // One state for every input, as the tool keeps one for a run: a load after whatever was
  // loaded before.
  static SaveGlobalState state;
  const Bytes input(data, data + size);
  const std::optional<Bytes> once = Convert(input, state);
  if (!once) return;
  const std::optional<Bytes> twice = Convert(*once, state);
  if (!twice) Fail("the converted save is refused");
  if (*twice != *once) Fail("converting the converted save changes it");
  SaveGlobalState fresh;  // the state at the start of a run
  if (Convert(input, fresh) != once) Fail("the conversion depends on the file loaded before");
}
