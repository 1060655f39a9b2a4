#include "tasks/TaskSRSWindow.h"

#include "archive/SaveBuffer.h"
#include "archive/SourceVersion.h"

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
  realA = SourceVersion >= 15 ? buffer.ReadF32() : 0.0f;
  realB = SourceVersion >= 15 ? buffer.ReadF32() : 0.0f;
  realC = buffer.ReadF32();
  if (SourceVersion < 16) {  // three floats no longer kept; version 15 has them beside realA/realB
    buffer.ReadF32();
    buffer.ReadF32();
    buffer.ReadF32();
  }
  valueJ = buffer.ReadU32();
  valueK = buffer.ReadU32();
  valueL = buffer.ReadU32();
  valueM = buffer.ReadU32();
  textA = buffer.ReadString();
  if (SourceVersion >= 29) buffer.ReadU32();  // discarded
  if (SourceVersion >= 29) textB = buffer.ReadString();
  textC = buffer.ReadString();
  valueH = buffer.ReadU32();
  valueI = buffer.ReadU32();
  buffer.Skip(4 * 4);  // four u32, discarded
  if (textA.empty() && textC.empty()) {
    flagA = 1;
    flagB = 1;
  }
  if (SourceVersion < 29) buffer.ReadString();  // discarded
  if (SourceVersion < 29) buffer.ReadU8();      // discarded
  ReadActions(buffer);
}

// An action stays only in the slot numbered by its own type id, or in the open slot;
// every other action, and every position from kWindowActionSlotCount on, is read and dropped.
void CTaskSRSWindow::ReadActions(CSaveBuffer& buffer) {
  actionSlots.assign(kWindowActionSlotCount, nullptr);
  const std::size_t count = buffer.ReadU8();
  for (std::size_t position = 0; position < count; ++position) {
    boost::shared_ptr<IWindowAction> action = CreateWindowAction(*this, buffer);
    if (!action || position >= kWindowActionSlotCount) continue;
    if (static_cast<std::size_t>(action->TypeId()) == position || position == kOpenActionSlot) {
      actionSlots[position] = action;
    }
  }
}
