/*
 * Fills window actions from a save buffer, field by field, beginning right after the action's type
 * id. The data holds no field lengths or tags, so the order and width of the reads alone decide
 * where the next field, and after it the next action, begins. That is why values nobody keeps are
 * still read and dropped. Where a layout changed between versions, the code compares
 * SourceVersion() with the version of the change first, and a field the save lacks takes no bytes
 * and gets a default instead.
 */
#include "tasks/WindowActions.h"

#include "tasks/TaskSRSWindow.h"

#include "archive/SaveBuffer.h"
#include "archive/SaveVersions.h"

namespace {

// The text style record that SimpleText stored before version 20: a raw memory image of
// the game's runtime whose references mean nothing outside it, so it is skipped whole.
constexpr std::size_t kStoredTextStyleSize = 72;

}  // namespace

// Takes 36 bytes in every version: two u32, six f32 and a last u32. Members are stored in the
// order they are declared, so a member moved in the header does no harm, but a read moved here
// does.
void CWindowActionMove::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  valueB = buffer.ReadU32("valueB");
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
  realC = buffer.ReadF32("realC");
  realD = buffer.ReadF32("realD");
  realE = buffer.ReadF32("realE");
  realF = buffer.ReadF32("realF");
  valueC = buffer.ReadU32("valueC");
}

template <int kTypeId>
void CWindowActionAlphaLayout<kTypeId>::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
  valueB = buffer.ReadU32("valueB");
}
// The body of Read is in this file and not in the header, so both ids must be instantiated here
// for other files to link against them. A further id with this layout needs a line of its own.
template class CWindowActionAlphaLayout<1>;
template class CWindowActionAlphaLayout<13>;

void CWindowActionStretch::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
  realC = buffer.ReadF32("realC");
  realD = buffer.ReadF32("realD");
  valueB = buffer.ReadU32("valueB");
  valueC = buffer.ReadU32("valueC");
}

void CWindowActionRotate::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  // The four reals came in together: the data is 28 bytes with them and 12 without, where realE
  // follows valueA directly. Reading them from an older save would eat realE, realF and the start
  // of whatever comes next.
  realA = buffer.SourceVersion() >= kRotateRealsAdded ? buffer.ReadF32("realA")
                                                      : 0.0f;  // older saves: 0
  realB = buffer.SourceVersion() >= kRotateRealsAdded ? buffer.ReadF32("realB")
                                                      : 0.0f;  // older saves: 0
  realC = buffer.SourceVersion() >= kRotateRealsAdded ? buffer.ReadF32("realC")
                                                      : 0.0f;  // older saves: 0
  realD = buffer.SourceVersion() >= kRotateRealsAdded ? buffer.ReadF32("realD")
                                                      : 0.0f;  // older saves: 0
  realE = buffer.ReadF32("realE");
  realF = buffer.ReadF32("realF");
}

void CWindowActionShake::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
  realC = buffer.ReadF32("realC");
  realD = buffer.ReadF32("realD");
  realE = buffer.ReadF32("realE");
  realF = buffer.ReadF32("realF");
}

// Stored out of declaration order: realB, realC, realD, then realA.
void CWindowActionWave::Read(CSaveBuffer& buffer) {
  // The fallback of 10 has to be assigned here, because the member itself starts at 0. In the
  // oldest layout realA is the sole stored field, 4 bytes in all; the three reals make it 16 and
  // byteA 17.
  realB = buffer.SourceVersion() >= kWaveRealsAdded ? buffer.ReadF32("realB")
                                                    : 10.0f;  // older saves: 10
  realC = buffer.SourceVersion() >= kWaveRealsAdded ? buffer.ReadF32("realC")
                                                    : 10.0f;  // older saves: 10
  realD =
      buffer.SourceVersion() >= kWaveRealsAdded ? buffer.ReadF32("realD") : 0.0f;  // older saves: 0
  realA = buffer.ReadF32("realA");
  if (buffer.SourceVersion() >= kWaveByteAAdded) byteA = buffer.ReadU8("byteA");  // older saves: 0
}

void CWindowActionScroll::Read(CSaveBuffer& buffer) {
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
  realC = buffer.ReadF32("realC");
  realD = buffer.ReadF32("realD");
  realE = buffer.ReadF32("realE");
  realF = buffer.ReadF32("realF");
  valueA = buffer.ReadU32("valueA");
  // The four later reals were appended after valueA, so the first 28 bytes are the same in both
  // layouts and the newer one runs on to 44.
  realG = buffer.SourceVersion() >= kScrollRealsAdded ? buffer.ReadF32("realG")
                                                      : 0.0f;  // older saves: 0
  realH = buffer.SourceVersion() >= kScrollRealsAdded ? buffer.ReadF32("realH")
                                                      : 0.0f;  // older saves: 0
  realI = buffer.SourceVersion() >= kScrollRealsAdded ? buffer.ReadF32("realI")
                                                      : 0.0f;  // older saves: 0
  realJ = buffer.SourceVersion() >= kScrollRealsAdded ? buffer.ReadF32("realJ")
                                                      : 0.0f;  // older saves: 0
}

void CWindowActionFlash::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
  valueB = buffer.ReadU32("valueB");
  byteA = buffer.ReadU8("byteA");
  valueC = buffer.ReadU32("valueC");
  // Two u32 that no member keeps. They must still be consumed, or valueE would be filled from the
  // first of them.
  buffer.ReadU32("dropped value");
  buffer.ReadU32("dropped value");
  // Stored ahead of valueD, against the order of declaration. Swapping these two lines would
  // exchange the values without any error, since both are u32.
  valueE = buffer.ReadU32("valueE");
  valueD = buffer.ReadU32("valueD");
  valueF = buffer.ReadU32("valueF");
}

void CWindowActionVideo::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  valueB = buffer.ReadU32("valueB");
  valueC = buffer.ReadU32("valueC");
  byteA = buffer.ReadU8("byteA");
  valueD = buffer.ReadU32("valueD");
  // A view and not a copy: it is good for as long as the content it points into stays alive and
  // unmoved.
  textA = buffer.ReadString("textA");
  buffer.ReadU32("dropped value");
  buffer.ReadU32("dropped value");
}

void CWindowActionChange::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  valueB = buffer.ReadU32("valueB");
  valueC = buffer.ReadU32("valueC");
  valueD = buffer.ReadU32("valueD");
  byteA = buffer.ReadU8("byteA");
}

void CWindowActionFrameAnim::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  // The two layouts share just valueA and valueD. The older one has valueB and valueC between them
  // and nine dropped bytes behind, 25 in all; the newer one has the two values side by side, 8
  // bytes, and then a text.
  if (buffer.SourceVersion() < kFrameAnimNameAdded)
    valueB = buffer.ReadU32("valueB");  // newer saves: 0
  if (buffer.SourceVersion() < kFrameAnimNameAdded)
    valueC = buffer.ReadU32("valueC");  // newer saves: 0
  valueD = buffer.ReadU32("valueD");
  if (buffer.SourceVersion() < kFrameAnimNameAdded) buffer.ReadU32("dropped value");
  if (buffer.SourceVersion() < kFrameAnimNameAdded) buffer.ReadU32("dropped value");
  if (buffer.SourceVersion() < kFrameAnimNameAdded) buffer.ReadU8("dropped byte");
  // The result is discarded, but the text has no fixed length, so reading it through its end is
  // what finds the next field.
  if (buffer.SourceVersion() >= kFrameAnimNameAdded)
    buffer.ReadString("name");  // older saves: none
}

void CWindowActionSrcMove::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  valueB = buffer.ReadU32("valueB");
  valueC = buffer.ReadU32("valueC");
  valueD = buffer.ReadU32("valueD");
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
  realC = buffer.ReadF32("realC");
  realD = buffer.ReadF32("realD");
  realE = buffer.ReadF32("realE");
  realF = buffer.ReadF32("realF");
  realG = buffer.ReadF32("realG");
  realH = buffer.ReadF32("realH");
  valueE = buffer.ReadU32("valueE");
}

void CWindowActionZMove::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
}

void CWindowActionSpiral::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32("valueA");
  realA = buffer.ReadF32("realA");
  realB = buffer.ReadF32("realB");
  realC = buffer.ReadF32("realC");
  valueB = buffer.ReadU32("valueB");
  valueC = buffer.ReadU32("valueC");
  byteA = buffer.ReadU8("byteA");
}

// Before version 20 the first text lived inside the stored text style.
void CWindowActionSimpleText::Read(CSaveBuffer& buffer) {
  // Exactly one of the next two steps runs. An older save gives 72 skipped bytes and one text, a
  // newer one gives two texts, and in both cases the second text comes last.
  const bool styleStored = buffer.SourceVersion() < kSimpleTextStyleDropped;
  if (styleStored) buffer.Skip(kStoredTextStyleSize, "text style");  // older saves: skipped
  if (!styleStored) buffer.ReadString("first text");  // dropped; older saves: in the style
  buffer.ReadString("second text");                   // dropped
}
