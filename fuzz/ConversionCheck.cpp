#include "fuzz/ConversionCheck.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "savedata/SaveFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "conversion check failed: %s\n", what);
  std::abort();
}

// The converted save, as the tool would write it, or nothing when the load refuses it.
std::optional<Bytes> Convert(Bytes content, SaveGlobalState& state) {
  const LoadOutcome outcome = LoadSave(content, state);
  if (outcome.status != LoadStatus::kLoaded) {
    // A failure says where, and only a failure of the data raises the conversion error.
    const bool damaged =
        outcome.status == LoadStatus::kDamaged || outcome.status == LoadStatus::kUnknownClassId;
    if (damaged && outcome.place.offset > content.size()) Fail("a place past the end");
    return std::nullopt;
  }
  // The recording read is checked against the load by the description's fuzzer.
  return BuildSaveBuffer(state, std::move(content)).TakeBytes();
}

}  // namespace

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
