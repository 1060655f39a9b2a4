/*
 * Loads strings from a save buffer in bulk.
 */
#include "savedata/StringList.h"

void StringList::Read(CSaveBuffer& buffer, std::size_t count) {
  const std::span<const std::uint8_t> run = buffer.ReadStringRun(count, "strings");
  // Iteration needs each string's 0 byte in the run.
  bytes_.append(reinterpret_cast<const char*>(run.data()), run.size());
  count_ += count;
}
