#include "savedata/EventData.h"

#include <boost/make_shared.hpp>

#include "archive/SaveVersions.h"

namespace {

// Counts in this record are u32 taken as signed; a negative one reads nothing.
std::size_t ReadCount(CSaveBuffer& buffer, const char* field) {
  const auto count = static_cast<std::int32_t>(buffer.ReadU32(field));
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void ReadValueMap(CSaveBuffer& buffer, ValueMap& map) {
  const std::size_t count = ReadCount(buffer, "value map count");
  // Fails at once on a count larger than the data that follows, before any entry.
  if (count > buffer.Remaining() / 8) {
    buffer.Fail(ReadProblem::kCountPastEnd, "value map", buffer.Cursor(),
                static_cast<std::int64_t>(count), std::uint64_t{count} * 8);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto key = static_cast<std::int32_t>(buffer.ReadU32("value map key"));
    map.insert_or_assign(key, buffer.ReadU32("value map value"));  // the later value wins
  }
}

}  // namespace

EventData::~EventData() = default;

void ReadEventData(CSaveBuffer& buffer, EventData& record) {
  const ReadPart part(buffer, "EventData");
  const std::uint32_t v = buffer.SourceVersion();
  record.valueA = buffer.ReadU32("valueA");
  record.kind = buffer.ReadU32("kind");
  record.valueB = buffer.ReadU32("valueB");
  record.realA = buffer.ReadF32("realA");
  record.valueC = buffer.ReadU32("valueC");
  record.valueD = buffer.ReadU32("valueD");
  record.pairA = buffer.ReadPair("pairA");
  if (v < kEventPairBeforePairBDropped)
    buffer.Skip(8, "dropped pair");  // older saves: a pair here, skipped
  record.pairB = buffer.ReadPair("pairB");
  record.pairD = buffer.ReadPair("pairD");
  if (v < kEventFlagCAdded) buffer.Skip(8, "dropped pair");  // older saves: a pair here, skipped
  record.pairC = buffer.ReadPair("pairC");
  record.pairE = buffer.ReadPair("pairE");
  record.valueE = buffer.ReadU32("valueE");
  record.valueF = v >= kEventValueFAdded ? buffer.ReadU32("valueF") : 0;  // older saves: 0
  record.valueG = buffer.ReadU32("valueG");
  record.valueH = buffer.ReadU32("valueH");
  record.valueI = buffer.ReadU32("valueI");
  record.valueJ = buffer.ReadU32("valueJ");
  record.byteA = buffer.ReadU8("byteA");
  record.byteB = buffer.ReadU8("byteB");
  record.byteC = buffer.ReadU8("byteC");
  record.byteD = buffer.ReadU8("byteD");
  record.byteE = buffer.ReadU8("byteE");
  const std::uint8_t fromKind = record.kind == 1 ? 1 : 0;             // default of flagB and flagC
  record.flagA = v >= kEventFlagAAdded ? buffer.ReadU8("flagA") : 1;  // older saves: 1
  record.flagB = v >= kEventFlagBAdded ? buffer.ReadU8("flagB")
                                       : fromKind;  // older saves: 1 for kind 1, else 0
  record.flagC =
      v >= kEventFlagCAdded ? buffer.ReadU8("flagC") : fromKind;  // older saves: as flagB
  if (v >= kEventFlagDAdded && v < kEventByteBeforeFlagDDropped)
    buffer.Skip(1, "dropped byte");  // saves 21 to 25: a byte here, skipped
  record.flagD = v >= kEventFlagDAdded ? buffer.ReadU8("flagD") : 1;  // older saves: 1
  record.hasChara = buffer.ReadU8("hasChara");
  record.chara.Reset();
  if (record.hasChara != 0) {
    ReadCharaData(buffer, record.chara.Emplace());
  }
  record.valueList.clear();
  buffer.ReadU32Array(ReadCount(buffer, "value list count"), record.valueList, "value list");
  if (v < kEventSixValuesDropped)
    buffer.Skip(6 * 4, "six dropped values");  // older saves: six u32 here, skipped
  record.valueMap.clear();
  if (v >= kEventValueMapAdded) ReadValueMap(buffer, record.valueMap);  // older saves: an empty map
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
  buffer.Extended(at);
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
  buffer.Extended(at);
}
