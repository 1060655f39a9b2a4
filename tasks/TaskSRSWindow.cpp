/*
 * Reads a window from old save data in stream order, taking the fields that the source version
 * has, and leaves the cursor behind its last action. Dropped fields are still passed, because a
 * later field is found only by getting past the ones before it. The constructor fills the values
 * and texts, then ReadActions fills the slots.
 */
#include "tasks/TaskSRSWindow.h"

#include <utility>

#include "archive/SaveBuffer.h"
#include "archive/SaveVersions.h"

CTaskSRSWindow::CTaskSRSWindow(CSaveBuffer& buffer)
    : actionSlots(kWindowActionSlotCount, buffer.Records()) {
  const ReadPart part(buffer, "window");
  const std::uint32_t v = buffer.SourceVersion();
  valueA = buffer.ReadU32("valueA");
  byteA = buffer.ReadU8("byteA");
  byteB = buffer.ReadU8("byteB");
  valueB = buffer.ReadU32("valueB");
  valueC = buffer.ReadU32("valueC");
  valueD = static_cast<std::int32_t>(buffer.ReadU32("valueD"));
  valueE = buffer.ReadU32("valueE");
  valueF = buffer.ReadU32("valueF");
  valueG = buffer.ReadU32("valueG");
  realA = v >= kWindowRealsAdded ? buffer.ReadF32("realA") : 0.0f;  // older saves: 0
  realB = v >= kWindowRealsAdded ? buffer.ReadF32("realB") : 0.0f;  // older saves: 0
  realC = buffer.ReadF32("realC");
  if (v < kWindowThreeFloatsDropped) buffer.Skip(3 * 4, "three dropped floats");
  valueJ = buffer.ReadU32("valueJ");
  valueK = buffer.ReadU32("valueK");
  valueL = buffer.ReadU32("valueL");
  valueM = buffer.ReadU32("valueM");
  textA = buffer.ReadString("textA");
  if (v >= kWindowTextBAdded) buffer.ReadU32("dropped value");
  if (v >= kWindowTextBAdded) textB = buffer.ReadString("textB");  // older saves: empty
  textC = buffer.ReadString("textC");
  valueH = buffer.ReadU32("valueH");
  valueI = buffer.ReadU32("valueI");
  buffer.Skip(4 * 4, "four dropped values");
  // textB has no part in this, even when it holds text.
  if (textA.empty() && textC.empty()) {
    flagA = 1;
    flagB = 1;
  }
  // In these layouts a string and a byte stand before the action count, which would otherwise be
  // read from the string.
  if (v < kWindowTextBAdded) buffer.ReadString("dropped text");
  if (v < kWindowTextBAdded) buffer.ReadU8("dropped byte");
  ReadActions(buffer);
}

// An action stays only in the slot numbered by its own type id, or in the open slot;
// every other action, and every position from kWindowActionSlotCount on, is read and dropped.
void CTaskSRSWindow::ReadActions(CSaveBuffer& buffer) {
  static constexpr WindowActionKeeps kKeeps = [] {
    WindowActionKeeps keeps;
    for (std::size_t position = 0; position < keeps.size(); ++position) {
      keeps[position] =
          position < kWindowActionSlotCount ? static_cast<int>(position) : kNoWindowAction;
    }
    // Has to follow the loop, whose entry it replaces: position 3 keeps type 3, position 5 any
    // type, position 17 none.
    keeps[kOpenActionSlot] = kAnyWindowAction;
    return keeps;
  }();
  ReadWindowActionList(*this, buffer, buffer.ReadU8("action count"), kKeeps);
}
