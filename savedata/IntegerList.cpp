#include "savedata/IntegerList.h"

void IntegerList::Read(CSaveBuffer& buffer, std::size_t count) {
  const std::span<const std::uint8_t> run = buffer.ReadU32Run(count, "integers");
  count_ = count;
  if (run.size() >= kViewBytes && buffer.ViewsAllowed()) {
    bytes_.clear();
    view_ = run.data();
    buffer.AddViewedBytes(run.size());
    return;
  }
  view_ = nullptr;
  bytes_.assign(run.begin(), run.end());
}
