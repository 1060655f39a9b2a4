// The event record: the global event of a save, and each event slot that holds one.
#pragma once

#include <cstdint>
#include <map>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "savedata/CharaData.h"

using ValueMap = RecordMap<std::int32_t, std::uint32_t>;

// Members in declaration order. The game gives them their meaning; the tool reads only
// `kind` (for two defaults of old versions) and `hasChara` and carries the rest unchanged.
// Its map takes its memory from the allocator it is made with.
struct EventData {
  using allocator_type = RecordMemory;
  EventData() = default;
  explicit EventData(const allocator_type& allocator)
      : valueList(allocator), valueMap(allocator), chara(allocator) {}
  ~EventData();
  EventData(const EventData&) = default;
  EventData(EventData&&) = default;
  EventData& operator=(const EventData&) = default;
  EventData& operator=(EventData&&) = default;

  std::uint32_t valueA = 0;
  std::uint32_t kind = 0;  // 1 sets the defaults of flagB and flagC in old versions
  std::uint32_t valueB = 0;
  float realA = 0.0f;
  std::uint32_t valueC = 0;
  std::uint32_t valueD = 0;
  SavePair pairA{};
  SavePair pairB{};
  SavePair pairC{};  // stands after pairD in the stream
  SavePair pairD{};
  SavePair pairE{};
  std::uint32_t valueE = 0;
  std::uint32_t valueF = 0;
  std::uint32_t valueG = 0;
  std::uint32_t valueH = 0;
  std::uint32_t valueI = 0;
  std::uint32_t valueJ = 0;
  std::uint8_t byteA = 0;
  std::uint8_t byteB = 0;
  std::uint8_t byteC = 0;
  std::uint8_t byteD = 0;
  std::uint8_t byteE = 0;
  std::uint8_t flagA = 0;
  std::uint8_t flagB = 0;
  std::uint8_t flagC = 0;
  std::uint8_t flagD = 0;
  std::uint8_t hasChara = 0;  // not 0: a CharaData follows in the stream, held by `chara`
  RecordVector<std::uint32_t> valueList;
  ValueMap valueMap;  // ascending by signed key
  RecordBox<CharaData> chara;
};

// Reads one EventData (with its CharaData, if any) at the cursor in the buffer's SourceVersion;
// raises ConversionError when the data ends before the record does.
void ReadEventData(CSaveBuffer& buffer, EventData& record);
// Appends the record in the version-35 layout.
void WriteEventData(CSaveBuffer& buffer, const EventData& record);
