#include "fuzz/ConversionCheck.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "archive/SourceVersion.h"
#include "savedata/SaveFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The converted save, as the tool would write it, or nothing when the load refuses it.
std::optional<Bytes> Convert(Bytes content) {
  CSaveBuffer buffer(std::move(content));
  try {
    if (!LoadSaveBuffer(buffer)) return std::nullopt;
  } catch (const ConversionError&) {
    return std::nullopt;
  }
  return BuildSaveBuffer().Bytes();
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "conversion check failed: %s\n", what);
  std::abort();
}

}  // namespace

void CheckConversion(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, data + size);
  const std::optional<Bytes> once = Convert(input);  // after whatever was loaded before
  if (!once) return;
  const std::optional<Bytes> twice = Convert(*once);
  if (!twice) Fail("the converted save is refused");
  if (*twice != *once) Fail("converting the converted save changes it");
  SaveGlobals = SaveGlobalState();  // the state at the start of a run
  SourceVersion = 0;
  if (Convert(input) != once) Fail("the conversion depends on the file loaded before");
}
