#include "savedata/StringList.h"

#include <algorithm>

void StringList::Read(CSaveBuffer& buffer, std::size_t count) {
  const std::size_t first = ends_.size();
  const std::size_t base = bytes_.size();
  // Room for `count` ends, but never for more than the remaining bytes can hold.
  ends_.reserve(first + std::min(count, buffer.Remaining()));
  const std::uint8_t* run;
  try {
    run = buffer.ReadStringRun(
        count, [&](std::size_t end) { ends_.push_back(base + end); }, "strings");
  } catch (const ConversionError&) {
    ends_.resize(first);
    throw;
  }
  const std::size_t size = first == ends_.size() ? 0 : ends_.back() - base;
  bytes_.append(reinterpret_cast<const char*>(run), size);
}
