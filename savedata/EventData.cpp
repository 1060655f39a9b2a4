#include "savedata/EventData.h"

#include <boost/make_shared.hpp>

#include "archive/SourceVersion.h"

namespace {

// Counts in this record are u32 taken as signed; a negative one reads nothing.
std::size_t ReadCount(CSaveBuffer& buffer) {
  const auto count = static_cast<std::int32_t>(buffer.ReadU32());
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void ReadValueMap(CSaveBuffer& buffer, std::map<std::int32_t, std::uint32_t>& map) {
  const std::size_t count = ReadCount(buffer);
  // Fails at once on a count larger than the data that follows, before any entry.
  if (count > buffer.Remaining() / 8) {
    throw ConversionError("value map runs past the end of the data");
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto key = static_cast<std::int32_t>(buffer.ReadU32());
    map.insert_or_assign(key, buffer.ReadU32());  // a repeated key: the later value wins
  }
}

// Versions that changed this record in more than one place.
constexpr std::uint32_t kFlagDAdded = 21;  // with a byte before it, which version 26 drops
constexpr std::uint32_t kFlagCAdded = 22;  // in the same version the pair before pairC goes

}  // namespace

void ReadEventData(CSaveBuffer& buffer, EventData& record) {
  const std::uint32_t v = SourceVersion;
  record.valueA = buffer.ReadU32();
  record.kind = buffer.ReadU32();
  record.valueB = buffer.ReadU32();
  record.realA = buffer.ReadF32();
  record.valueC = buffer.ReadU32();
  record.valueD = buffer.ReadU32();
  record.pairA = buffer.ReadPair();
  if (v < 25) buffer.Skip(8);  // older saves: a pair here, skipped
  record.pairB = buffer.ReadPair();
  record.pairD = buffer.ReadPair();
  if (v < kFlagCAdded) buffer.Skip(8);  // older saves: a pair here, skipped
  record.pairC = buffer.ReadPair();
  record.pairE = buffer.ReadPair();
  record.valueE = buffer.ReadU32();
  record.valueF = v >= 24 ? buffer.ReadU32() : 0;  // older saves: 0
  record.valueG = buffer.ReadU32();
  record.valueH = buffer.ReadU32();
  record.valueI = buffer.ReadU32();
  record.valueJ = buffer.ReadU32();
  record.byteA = buffer.ReadU8();
  record.byteB = buffer.ReadU8();
  record.byteC = buffer.ReadU8();
  record.byteD = buffer.ReadU8();
  record.byteE = buffer.ReadU8();
  const std::uint8_t fromKind = record.kind == 1 ? 1 : 0;  // default of flagB and flagC
  record.flagA = v >= 3 ? buffer.ReadU8() : 1;             // older saves: 1
  record.flagB = v >= 10 ? buffer.ReadU8() : fromKind;     // older saves: 1 for kind 1, else 0
  record.flagC = v >= kFlagCAdded ? buffer.ReadU8() : fromKind;  // older saves: as flagB
  if (v >= kFlagDAdded && v < 26) buffer.Skip(1);         // saves 21 to 25: a byte here, skipped
  record.flagD = v >= kFlagDAdded ? buffer.ReadU8() : 1;  // older saves: 1
  record.hasChara = buffer.ReadU8();
  record.chara.reset();
  if (record.hasChara != 0) {
    record.chara = boost::make_shared<CharaData>();
    ReadCharaData(buffer, *record.chara);
  }
  record.valueList.clear();
  buffer.ReadU32Array(ReadCount(buffer), record.valueList);
  if (v < 35) buffer.Skip(6 * 4);  // older saves: six u32 here, skipped
  record.valueMap.clear();
  if (v >= 12) ReadValueMap(buffer, record.valueMap);  // older saves: an empty map
}

void WriteEventData(CSaveBuffer& buffer, const EventData& record) {
  buffer.WriteU32(record.valueA);
  buffer.WriteU32(record.kind);
  buffer.WriteU32(record.valueB);
  buffer.WriteF32(record.realA);
  buffer.WriteU32(record.valueC);
  buffer.WriteU32(record.valueD);
  buffer.WritePair(record.pairA);
  buffer.WritePair(record.pairB);
  buffer.WritePair(record.pairD);
  buffer.WritePair(record.pairC);
  buffer.WritePair(record.pairE);
  buffer.WriteU32(record.valueE);
  buffer.WriteU32(record.valueF);
  buffer.WriteU32(record.valueG);
  buffer.WriteU32(record.valueH);
  buffer.WriteU32(record.valueI);
  buffer.WriteU32(record.valueJ);
  buffer.WriteU8(record.byteA);
  buffer.WriteU8(record.byteB);
  buffer.WriteU8(record.byteC);
  buffer.WriteU8(record.byteD);
  buffer.WriteU8(record.byteE);
  buffer.WriteU8(record.flagA);
  buffer.WriteU8(record.flagB);
  buffer.WriteU8(record.flagC);
  buffer.WriteU8(record.flagD);
  buffer.WriteU8(record.hasChara);
  if (record.hasChara != 0) {
    // A record read from a save always holds its CharaData here; one built without it
    // still gets a readable stream, with a CharaData in its construction state.
    WriteCharaData(buffer, record.chara ? *record.chara : CharaData{});
  }
  buffer.WriteU32(static_cast<std::uint32_t>(record.valueList.size()));
  for (const std::uint32_t value : record.valueList) buffer.WriteU32(value);
  buffer.WriteU32(static_cast<std::uint32_t>(record.valueMap.size()));
  for (const auto& [key, value] : record.valueMap) {
    buffer.WriteU32(static_cast<std::uint32_t>(key));
    buffer.WriteU32(value);
  }
}
