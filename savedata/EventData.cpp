#include "savedata/EventData.h"

#include <boost/make_shared.hpp>

#include "archive/SourceVersion.h"

namespace {

// Counts in this record are u32 taken as signed; a negative one reads nothing.
std::size_t ReadCount(CSaveBuffer& buffer) {
  const auto count = static_cast<std::int32_t>(buffer.ReadU32());
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void ReadValueMap(CSaveBuffer& buffer, ValueMap& map) {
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
    record.chara = boost::allocate_shared<CharaData>(RecordAllocator(&RecordArena()));
    ReadCharaData(buffer, *record.chara);
  }
  record.valueList.clear();
  buffer.ReadU32Array(ReadCount(buffer), record.valueList);
  if (v < 35) buffer.Skip(6 * 4);  // older saves: six u32 here, skipped
  record.valueMap.clear();
  if (v >= 12) ReadValueMap(buffer, record.valueMap);  // older saves: an empty map
}

void WriteEventData(CSaveBuffer& buffer, const EventData& record) {
  // The fields up to the CharaData in one run.
  constexpr std::size_t kFixedSize = 6 * 4 + 5 * 8 + 6 * 4 + 10;
  std::uint8_t* at = buffer.Extend(kFixedSize);
  PutU32(at, record.valueA);
  PutU32(at, record.kind);
  PutU32(at, record.valueB);
  PutF32(at, record.realA);
  PutU32(at, record.valueC);
  PutU32(at, record.valueD);
  PutBytes(at, record.pairA);
  PutBytes(at, record.pairB);
  PutBytes(at, record.pairD);
  PutBytes(at, record.pairC);
  PutBytes(at, record.pairE);
  PutU32(at, record.valueE);
  PutU32(at, record.valueF);
  PutU32(at, record.valueG);
  PutU32(at, record.valueH);
  PutU32(at, record.valueI);
  PutU32(at, record.valueJ);
  PutU8(at, record.byteA);
  PutU8(at, record.byteB);
  PutU8(at, record.byteC);
  PutU8(at, record.byteD);
  PutU8(at, record.byteE);
  PutU8(at, record.flagA);
  PutU8(at, record.flagB);
  PutU8(at, record.flagC);
  PutU8(at, record.flagD);
  PutU8(at, record.hasChara);
  if (record.hasChara != 0) {
    // A record read from a save always holds its CharaData here; one built without it
    // still gets a readable stream, with a CharaData in its construction state.
    WriteCharaData(buffer, record.chara ? *record.chara : CharaData{});
  }
  // The list and the map, with their counts, in one run.
  at = buffer.Extend(4 + 4 * record.valueList.size() + 4 + 8 * record.valueMap.size());
  PutU32(at, static_cast<std::uint32_t>(record.valueList.size()));
  for (const std::uint32_t value : record.valueList) PutU32(at, value);
  PutU32(at, static_cast<std::uint32_t>(record.valueMap.size()));
  for (const auto& [key, value] : record.valueMap) {
    PutU32(at, static_cast<std::uint32_t>(key));
    PutU32(at, value);
  }
}
