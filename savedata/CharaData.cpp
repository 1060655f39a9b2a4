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
  // The whole record in one run: its fixed fields, the text with its 0 byte, valueW.
  constexpr std::size_t kFixedSize = 169;
  std::uint8_t* at = buffer.Extend(kFixedSize + record.text.size() + 1 + 4);
  PutF32(at, record.realA);
  PutU32(at, record.valueA);
  PutF32(at, record.realB);
  PutU32(at, record.valueF);
  PutU32(at, record.valueB);
  PutU32(at, record.valueC);
  PutF32(at, record.realC);
  PutU32(at, record.valueD);
  PutU8(at, record.byteA);
  PutU32(at, record.valueE);
  PutU32(at, record.mode);
  PutF32(at, record.realD);
  PutF32(at, record.realE);
  PutU32(at, record.valueG);
  PutU32(at, record.valueH);
  PutU32(at, record.valueI);
  PutU32(at, record.valueJ);
  PutU32(at, record.valueK);
  PutU8(at, record.byteB);
  PutF32(at, record.realF);
  PutU32(at, record.valueL);
  PutU32(at, record.valueM);
  PutU32(at, record.valueN);
  PutU8(at, record.byteC);
  PutBytes(at, record.quadA);
  PutBytes(at, record.pairA);
  PutU32(at, record.valueO);
  PutU8(at, record.byteD);
  PutU8(at, record.byteE);
  PutU32(at, static_cast<std::uint32_t>(record.valueP));
  PutU32(at, static_cast<std::uint32_t>(record.valueQ));
  PutU32(at, static_cast<std::uint32_t>(record.valueR));
  PutU32(at, record.valueS);
  PutU32(at, record.valueT);
  PutBytes(at, record.quadB);
  PutBytes(at, record.pairB);
  PutU32(at, record.valueU);
  PutU32(at, record.valueV);
  // The terminating 0 of the string's own storage is the stream's end byte.
  PutBytes(at, reinterpret_cast<const std::uint8_t*>(record.text.c_str()), record.text.size() + 1);
  PutU32(at, record.valueW);
}
