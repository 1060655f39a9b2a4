#include "tasks/WindowActions.h"

#include "archive/SaveBuffer.h"
#include "archive/SourceVersion.h"

namespace {

// The text style record that SimpleText stored before version 20: a raw memory image of
// the game's runtime whose references mean nothing outside it, so it is skipped whole.
constexpr std::size_t kStoredTextStyleSize = 72;

// FrameAnim stores a name from this version on, and five fields before it no longer.
constexpr std::uint32_t kFrameAnimNameAdded = 5;

}  // namespace

void CWindowActionMove::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  valueB = buffer.ReadU32();
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
  realC = buffer.ReadF32();
  realD = buffer.ReadF32();
  realE = buffer.ReadF32();
  realF = buffer.ReadF32();
  valueC = buffer.ReadU32();
}

template <int kTypeId>
void CWindowActionAlphaLayout<kTypeId>::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
  valueB = buffer.ReadU32();
}
template class CWindowActionAlphaLayout<1>;
template class CWindowActionAlphaLayout<13>;

void CWindowActionStretch::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
  realC = buffer.ReadF32();
  realD = buffer.ReadF32();
  valueB = buffer.ReadU32();
  valueC = buffer.ReadU32();
}

void CWindowActionRotate::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  realA = SourceVersion >= 15 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realB = SourceVersion >= 15 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realC = SourceVersion >= 15 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realD = SourceVersion >= 15 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realE = buffer.ReadF32();
  realF = buffer.ReadF32();
}

void CWindowActionShake::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
  realC = buffer.ReadF32();
  realD = buffer.ReadF32();
  realE = buffer.ReadF32();
  realF = buffer.ReadF32();
}

// Stored out of declaration order: realB, realC, realD, then realA.
void CWindowActionWave::Read(CSaveBuffer& buffer) {
  realB = SourceVersion >= 16 ? buffer.ReadF32() : 10.0f;  // older saves: 10
  realC = SourceVersion >= 16 ? buffer.ReadF32() : 10.0f;  // older saves: 10
  realD = SourceVersion >= 16 ? buffer.ReadF32() : 0.0f;   // older saves: 0
  realA = buffer.ReadF32();
  if (SourceVersion >= 19) byteA = buffer.ReadU8();  // older saves: 0
}

void CWindowActionScroll::Read(CSaveBuffer& buffer) {
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
  realC = buffer.ReadF32();
  realD = buffer.ReadF32();
  realE = buffer.ReadF32();
  realF = buffer.ReadF32();
  valueA = buffer.ReadU32();
  realG = SourceVersion >= 11 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realH = SourceVersion >= 11 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realI = SourceVersion >= 11 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  realJ = SourceVersion >= 11 ? buffer.ReadF32() : 0.0f;  // older saves: 0
}

void CWindowActionFlash::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
  valueB = buffer.ReadU32();
  byteA = buffer.ReadU8();
  valueC = buffer.ReadU32();
  buffer.ReadU32();  // discarded
  buffer.ReadU32();  // discarded
  valueE = buffer.ReadU32();
  valueD = buffer.ReadU32();
  valueF = buffer.ReadU32();
}

void CWindowActionVideo::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  valueB = buffer.ReadU32();
  valueC = buffer.ReadU32();
  byteA = buffer.ReadU8();
  valueD = buffer.ReadU32();
  textA = buffer.ReadString();
  buffer.ReadU32();  // discarded
  buffer.ReadU32();  // discarded
}

void CWindowActionChange::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  valueB = buffer.ReadU32();
  valueC = buffer.ReadU32();
  valueD = buffer.ReadU32();
  byteA = buffer.ReadU8();
}

void CWindowActionFrameAnim::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  if (SourceVersion < kFrameAnimNameAdded) valueB = buffer.ReadU32();  // newer saves: 0
  if (SourceVersion < kFrameAnimNameAdded) valueC = buffer.ReadU32();  // newer saves: 0
  valueD = buffer.ReadU32();
  if (SourceVersion < kFrameAnimNameAdded) buffer.ReadU32();      // discarded
  if (SourceVersion < kFrameAnimNameAdded) buffer.ReadU32();      // discarded
  if (SourceVersion < kFrameAnimNameAdded) buffer.ReadU8();       // discarded
  if (SourceVersion >= kFrameAnimNameAdded) buffer.ReadString();  // the name; older saves: none
}

void CWindowActionSrcMove::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  valueB = buffer.ReadU32();
  valueC = buffer.ReadU32();
  valueD = buffer.ReadU32();
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
  realC = buffer.ReadF32();
  realD = buffer.ReadF32();
  realE = buffer.ReadF32();
  realF = buffer.ReadF32();
  realG = buffer.ReadF32();
  realH = buffer.ReadF32();
  valueE = buffer.ReadU32();
}

void CWindowActionZMove::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
}

void CWindowActionSpiral::Read(CSaveBuffer& buffer) {
  valueA = buffer.ReadU32();
  realA = buffer.ReadF32();
  realB = buffer.ReadF32();
  realC = buffer.ReadF32();
  valueB = buffer.ReadU32();
  valueC = buffer.ReadU32();
  byteA = buffer.ReadU8();
}

// Before version 20 the first text lived inside the stored text style.
void CWindowActionSimpleText::Read(CSaveBuffer& buffer) {
  if (SourceVersion < 20) buffer.Skip(kStoredTextStyleSize);  // older saves: the style, skipped
  if (SourceVersion >= 20) buffer.ReadString();  // first text, discarded; older saves: in the style
  buffer.ReadString();                           // second text, discarded
}
