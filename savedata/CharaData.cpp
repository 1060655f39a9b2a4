#include "savedata/CharaData.h"

#include <limits>

#include "archive/SaveVersions.h"

namespace {

constexpr std::uint32_t kModeCount = 4;  // mode is 0 to 3; anything else reads as 0

// Truncates toward zero. NaN and values outside the signed 32-bit range give the
// lowest value; they are caught here because the cast alone is undefined for them.
std::int32_t TruncateToInt32(float value) {
  constexpr float kLow = -2147483648.0f;  // -2^31, exactly representable
  constexpr float kHigh = 2147483648.0f;  // 2^31, the first value out of range
  if (!(value >= kLow && value < kHigh)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t ReadInt32OrTruncatedF32(CSaveBuffer& buffer, const char* field) {
  if (buffer.SourceVersion() < kCharaFloatValuesDropped) {  // older saves: an f32, truncated
    return TruncateToInt32(buffer.ReadF32(field));
  }
  return static_cast<std::int32_t>(buffer.ReadU32(field));
}

}  // namespace

void ReadCharaData(CSaveBuffer& buffer, CharaData& record) {
  const ReadPart part(buffer, "CharaData");
  const std::uint32_t v = buffer.SourceVersion();
  record.realA = buffer.ReadF32("realA");
  record.valueA = buffer.ReadU32("valueA");
  record.realB = buffer.ReadF32("realB");
  record.valueF = v >= kCharaValueFAdded ? buffer.ReadU32("valueF") : 0;  // older saves: 0

  record.valueB = v >= kCharaValueBAdded ? buffer.ReadU32("valueB") : 0;   // older saves: 0
  record.valueC = v >= kCharaValueBAdded ? buffer.ReadU32("valueC") : 0;   // older saves: 0
  record.realC = v >= kCharaValueBAdded ? buffer.ReadF32("realC") : 0.0f;  // older saves: 0
  record.valueD = v >= kCharaValueBAdded ? buffer.ReadU32("valueD") : 0;   // older saves: 0
  record.byteA = v >= kCharaValueBAdded ? buffer.ReadU8("byteA") : 0;      // older saves: 0
  record.valueE = v >= kCharaValueBAdded ? buffer.ReadU32("valueE") : 0;   // older saves: 0

  const std::uint32_t mode = v >= kCharaModeAdded ? buffer.ReadU32("mode") : 0;  // older saves: 0
  record.mode = mode < kModeCount ? mode : 0;
  record.realD = v >= kCharaModeAdded ? buffer.ReadF32("realD") : 0.0f;  // older saves: 0
  record.realE = v >= kCharaModeAdded ? buffer.ReadF32("realE") : 0.0f;  // older saves: 0
  record.valueG = v >= kCharaModeAdded ? buffer.ReadU32("valueG") : 0;   // older saves: 0
  record.valueH = v >= kCharaModeAdded ? buffer.ReadU32("valueH") : 0;   // older saves: 0
  record.valueI = v >= kCharaModeAdded ? buffer.ReadU32("valueI") : 0;   // older saves: 0
  record.valueJ = v >= kCharaModeAdded ? buffer.ReadU32("valueJ") : 0;   // older saves: 0
  record.valueK = v >= kCharaModeAdded ? buffer.ReadU32("valueK") : 0;   // older saves: 0
  record.byteB = v >= kCharaModeAdded ? buffer.ReadU8("byteB") : 0;      // older saves: 0

  record.realF = v >= kCharaRealFAdded ? buffer.ReadF32("realF") : 16.0f;  // older saves: 16
  record.valueL = v >= kCharaRealFAdded ? buffer.ReadU32("valueL") : 0;    // older saves: 0
  record.valueM = v >= kCharaRealFAdded ? buffer.ReadU32("valueM") : 1;    // older saves: 1

  record.valueN = buffer.ReadU32("valueN");
  record.byteC = buffer.ReadU8("byteC");
  record.quadA = buffer.ReadQuad("quadA");
  record.pairA = buffer.ReadPair("pairA");
  record.valueO = buffer.ReadU32("valueO");
  record.byteD = buffer.ReadU8("byteD");
  record.byteE = buffer.ReadU8("byteE");
  record.valueP = ReadInt32OrTruncatedF32(buffer, "valueP");
  record.valueQ = ReadInt32OrTruncatedF32(buffer, "valueQ");
  record.valueR = ReadInt32OrTruncatedF32(buffer, "valueR");
  record.valueS = buffer.ReadU32("valueS");
  record.valueT = buffer.ReadU32("valueT");
  record.quadB = buffer.ReadQuad("quadB");
  record.pairB = buffer.ReadPair("pairB");
  record.valueU = buffer.ReadU32("valueU");
  record.valueV = buffer.ReadU32("valueV");
  record.text = buffer.ReadString("text");
  record.valueW = buffer.ReadU32("valueW");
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
  buffer.Extended(at);
}
