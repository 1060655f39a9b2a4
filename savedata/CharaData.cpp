#include "savedata/CharaData.h"

#include <limits>

#include "archive/SourceVersion.h"

namespace {

constexpr std::uint32_t kModeCount = 4;  // mode is 0 to 3; anything else reads as 0

// Before this version valueP, valueQ and valueR are stored as f32, from it on as integers.
constexpr std::uint32_t kFloatValuesDropped = 13;

// Truncates toward zero. NaN and values outside the signed 32-bit range give the
// lowest value; they are caught here because the cast alone is undefined for them.
std::int32_t TruncateToInt32(float value) {
  constexpr float kLow = -2147483648.0f;  // -2^31, exactly representable
  constexpr float kHigh = 2147483648.0f;  // 2^31, the first value out of range
  if (!(value >= kLow && value < kHigh)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t ReadInt32OrTruncatedF32(CSaveBuffer& buffer) {
  if (SourceVersion < kFloatValuesDropped) {  // older saves: an f32, truncated
    return TruncateToInt32(buffer.ReadF32());
  }
  return static_cast<std::int32_t>(buffer.ReadU32());
}

}  // namespace

void ReadCharaData(CSaveBuffer& buffer, CharaData& record) {
  const std::uint32_t v = SourceVersion;
  record.realA = buffer.ReadF32();
  record.valueA = buffer.ReadU32();
  record.realB = buffer.ReadF32();
  record.valueF = v >= 23 ? buffer.ReadU32() : 0;  // older saves: 0

  record.valueB = v >= 8 ? buffer.ReadU32() : 0;    // older saves: 0
  record.valueC = v >= 8 ? buffer.ReadU32() : 0;    // older saves: 0
  record.realC = v >= 8 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  record.valueD = v >= 8 ? buffer.ReadU32() : 0;    // older saves: 0
  record.byteA = v >= 8 ? buffer.ReadU8() : 0;      // older saves: 0
  record.valueE = v >= 8 ? buffer.ReadU32() : 0;    // older saves: 0

  const std::uint32_t mode = v >= 6 ? buffer.ReadU32() : 0;  // older saves: 0
  record.mode = mode < kModeCount ? mode : 0;
  record.realD = v >= 6 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  record.realE = v >= 6 ? buffer.ReadF32() : 0.0f;  // older saves: 0
  record.valueG = v >= 6 ? buffer.ReadU32() : 0;    // older saves: 0
  record.valueH = v >= 6 ? buffer.ReadU32() : 0;    // older saves: 0
  record.valueI = v >= 6 ? buffer.ReadU32() : 0;    // older saves: 0
  record.valueJ = v >= 6 ? buffer.ReadU32() : 0;    // older saves: 0
  record.valueK = v >= 6 ? buffer.ReadU32() : 0;    // older saves: 0
  record.byteB = v >= 6 ? buffer.ReadU8() : 0;      // older saves: 0

  record.realF = v >= 4 ? buffer.ReadF32() : 16.0f;  // older saves: 16
  record.valueL = v >= 4 ? buffer.ReadU32() : 0;     // older saves: 0
  record.valueM = v >= 4 ? buffer.ReadU32() : 1;     // older saves: 1

  record.valueN = buffer.ReadU32();
  record.byteC = buffer.ReadU8();
  record.quadA = buffer.ReadQuad();
  record.pairA = buffer.ReadPair();
  record.valueO = buffer.ReadU32();
  record.byteD = buffer.ReadU8();
  record.byteE = buffer.ReadU8();
  record.valueP = ReadInt32OrTruncatedF32(buffer);
  record.valueQ = ReadInt32OrTruncatedF32(buffer);
  record.valueR = ReadInt32OrTruncatedF32(buffer);
  record.valueS = buffer.ReadU32();
  record.valueT = buffer.ReadU32();
  record.quadB = buffer.ReadQuad();
  record.pairB = buffer.ReadPair();
  record.valueU = buffer.ReadU32();
  record.valueV = buffer.ReadU32();
  record.text = buffer.ReadString();
  record.valueW = buffer.ReadU32();
}

void WriteCharaData(CSaveBuffer& buffer, const CharaData& record) {
  buffer.WriteF32(record.realA);
  buffer.WriteU32(record.valueA);
  buffer.WriteF32(record.realB);
  buffer.WriteU32(record.valueF);
  buffer.WriteU32(record.valueB);
  buffer.WriteU32(record.valueC);
  buffer.WriteF32(record.realC);
  buffer.WriteU32(record.valueD);
  buffer.WriteU8(record.byteA);
  buffer.WriteU32(record.valueE);
  buffer.WriteU32(record.mode);
  buffer.WriteF32(record.realD);
  buffer.WriteF32(record.realE);
  buffer.WriteU32(record.valueG);
  buffer.WriteU32(record.valueH);
  buffer.WriteU32(record.valueI);
  buffer.WriteU32(record.valueJ);
  buffer.WriteU32(record.valueK);
  buffer.WriteU8(record.byteB);
  buffer.WriteF32(record.realF);
  buffer.WriteU32(record.valueL);
  buffer.WriteU32(record.valueM);
  buffer.WriteU32(record.valueN);
  buffer.WriteU8(record.byteC);
  buffer.WriteQuad(record.quadA);
  buffer.WritePair(record.pairA);
  buffer.WriteU32(record.valueO);
  buffer.WriteU8(record.byteD);
  buffer.WriteU8(record.byteE);
  buffer.WriteU32(static_cast<std::uint32_t>(record.valueP));
  buffer.WriteU32(static_cast<std::uint32_t>(record.valueQ));
  buffer.WriteU32(static_cast<std::uint32_t>(record.valueR));
  buffer.WriteU32(record.valueS);
  buffer.WriteU32(record.valueT);
  buffer.WriteQuad(record.quadB);
  buffer.WritePair(record.pairB);
  buffer.WriteU32(record.valueU);
  buffer.WriteU32(record.valueV);
  buffer.WriteString(record.text);
  buffer.WriteU32(record.valueW);
}
