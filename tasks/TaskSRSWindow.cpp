#include "tasks/TaskSRSWindow.h"

#include <utility>

#include "archive/SaveBuffer.h"
#include "archive/SourceVersion.h"

namespace {

// The window stores textB, after a u32, from this version on, and an old text and byte
// after its counters no longer.
constexpr std::uint32_t kTextBAdded = 29;

}  // namespace

CTaskSRSWindow::CTaskSRSWindow(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  byteA = buffer.ReadU8();
  byteB = buffer.ReadU8();
  valueB = buffer.ReadU32();
  valueC = buffer.ReadU32();
  valueD = static_cast<std::int32_t>(buffer.ReadU32());
  valueE = buffer.ReadU32();
  valueF = buffer.ReadU32();
  valueG = buffer.ReadU32();
  realA = SourceVersion >= 15 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realB = SourceVersion >= 15 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realC = buffer.ReadF32();
  if (SourceVersion < 16) {  // older saves: three more floats here, discarded
    buffer.ReadF32();
    buffer.ReadF32();
    buffer.ReadF32();
  }
  valueJ = buffer.ReadU32();
  valueK = buffer.ReadU32();
  valueL = buffer.ReadU32();
  valueM = buffer.ReadU32();
  textA = buffer.ReadString();
  if (SourceVersion >= kTextBAdded) buffer.ReadU32();             // discarded
  if (SourceVersion >= kTextBAdded) textB = buffer.ReadString();  // older saves: empty
  textC = buffer.ReadString();
  valueH = buffer.ReadU32();
  valueI = buffer.ReadU32();
  buffer.Skip(4 * 4);  // four u32, discarded
  if (textA.empty() && textC.empty()) {
    flagA = 1;
    flagB = 1;
  }
  if (SourceVersion < kTextBAdded) buffer.ReadString();  // discarded
  if (SourceVersion < kTextBAdded) buffer.ReadU8();      // discarded
  ReadActions(buffer);
}

// An action stays only in the slot numbered by its own type id, or in the open slot;
// every other action, and every position from kWindowActionSlotCount on, is read and dropped.
void CTaskSRSWindow::ReadActions(CSaveBuffer& buffer) {
  actionSlots.assign(kWindowActionSlotCount, nullptr);
  const auto stays = [](int typeId, std::size_t position) {
    return position < kWindowActionSlotCount &&
           (static_cast<std::size_t>(typeId) == position || position == kOpenActionSlot);
  };
  const std::size_t count = buffer.ReadU8();
  for (std::size_t position = 0; position < count; ++position) {
    boost::shared_ptr<IWindowAction> action = CreateWindowActionIf(*this, buffer, position, stays);
    if (action) actionSlots[position] = std::move(action);
  }
}
