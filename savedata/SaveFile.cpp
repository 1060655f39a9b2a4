#include "savedata/SaveFile.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

void ReadVariableTable(CSaveBuffer& buffer, SaveGlobalState& state) {
  const ReadPart part(buffer, "variable table");
  // 0 or negative: no entries
  const auto count = static_cast<std::int16_t>(buffer.ReadU16("table count"));
  part.Count("entries", count > 0 ? static_cast<std::uint64_t>(count) : 0);
  if (count <= 0) return;
  // Read first, then put into the map in key order, each entry at its end: no search down
  // the tree for each entry. What is sorted is each entry's key and place in the stream, in
  // one u32 (a count is below 2^15), so that a repeated key keeps its stream order.
  RecordVector<RecordBox<VariableData>> records(buffer.Records());
  CRecordArena scratch;
  RecordVector<std::uint32_t> order(buffer.Records());
  const std::size_t room = std::min(static_cast<std::size_t>(count), buffer.Remaining() / 2);
  records.reserve(room);
  order.reserve(room);
  for (int i = 0; i < count; ++i) {
    ReadPart entry(buffer, "table entry", static_cast<std::size_t>(i));
    const std::uint16_t key = buffer.ReadU16("key");
    entry.Detail("key", key);
    if (buffer.Trace()) {
      // A trace keeps no entry: each is read into an arena of its own, taken back at once.
      RecordBox<VariableData> record{RecordMemory(&scratch)};
      ReadVariableData(buffer, record.Emplace());
      scratch.Release();
      continue;
    }
    ReadVariableData(buffer, records.emplace_back(buffer.Records()).Emplace());
    order.push_back(std::uint32_t{key} << 16 | static_cast<std::uint32_t>(i));
  }
  if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
  auto& table = state.variableTable;
  for (const std::uint32_t entry : order) {
    const auto key = static_cast<std::uint16_t>(entry >> 16);
    RecordBox<VariableData>& record = records[entry & 0xFFFF];
    if (!table.empty() && std::prev(table.end())->first == key) {
      std::prev(table.end())->second = std::move(record);  // the last entry with a key wins
    } else {
      table.emplace_hint(table.end(), key, std::move(record));
    }
  }
}

void ReadEventSlots(CSaveBuffer& buffer, SaveGlobalState& state) {
  const ReadPart part(buffer, "event slots");
  const auto count = static_cast<std::int16_t>(buffer.ReadU16("slot count"));
  if (count < 0) {
    buffer.Fail(ReadProblem::kNegativeCount, "slot count", buffer.Cursor() - 2, count);
  }
  part.Count("slots", static_cast<std::uint64_t>(count));
  // Made as they are read, as each takes at least its marker's byte: a count that the bytes
  // left cannot hold makes no more slots than they can.
  state.eventSlots.clear();
  state.eventSlots.reserve(std::min(static_cast<std::size_t>(count), buffer.Remaining()));
  CRecordArena scratch;
  for (std::size_t index = 0; index < static_cast<std::size_t>(count); ++index) {
    const ReadPart entry(buffer, "slot", index);
    auto& slot = state.eventSlots.emplace_back(nullptr);
    if (buffer.ReadU8("slot marker") != kSlotMarker) continue;  // any other: an empty slot
    if (buffer.Trace()) {  // as for the table: a trace keeps none
      RecordBox<EventData> record{RecordMemory(&scratch)};
      ReadEventData(buffer, record.Emplace());
      scratch.Release();
      continue;
    }
    ReadEventData(buffer, slot.Emplace());
  }
}

void ReadGlobalFields(CSaveBuffer& buffer, SaveGlobalState& g) {
  const ReadPart part(buffer, "global fields");
  const std::uint32_t v = buffer.SourceVersion();
  if (v >= kTopValueAMoved) g.valueA = buffer.ReadU32("valueA");  // older saves: after valueG
  g.text = buffer.ReadString("text");
  g.valueB = buffer.ReadU32("valueB");
  g.valueC = buffer.ReadU32("valueC");
  g.valueD = buffer.ReadU32("valueD");
  g.valueE = buffer.ReadU32("valueE");
  g.byteA = buffer.ReadU8("byteA");
  g.valueF = buffer.ReadU32("valueF");
  g.valueG = v >= kTopValueGAdded ? buffer.ReadU32("valueG") : 1;  // older saves: 1
  if (v < kTopValueAMoved) g.valueA = buffer.ReadU32("valueA");    // newer: after the variables
  g.valueH = v >= kTopValueHAdded ? buffer.ReadU32("valueH") : 0;  // older saves: 0
  g.byteB = v >= kTopByteBAdded ? buffer.ReadU8("byteB") : 0;      // older saves: 0
  if (v < kTopCountedListDropped) {  // older saves: a counted u32 list here, skipped
    buffer.SkipItems(buffer.ReadU32("dropped list count"), 4, "dropped list");
  }
  g.wordA = buffer.ReadU16("wordA");
  g.flagA = v >= kTopFlagsAdded ? buffer.ReadU8("flagA") : 1;  // older saves: 1
  g.flagB = v >= kTopFlagsAdded ? buffer.ReadU8("flagB") : 1;  // older saves: 1
}

void ReadBody(CSaveBuffer& buffer, SaveGlobalState& state) {
  ReadVariableData(buffer, state.globalVariables);
  ReadGlobalFields(buffer, state);
  ReadVariableTable(buffer, state);
  ReadEventData(buffer, state.globalEvent);
  ReadEventSlots(buffer, state);
  // Bytes after the last slot are not part of the save.
}

// The lists left in the bytes read stay there only where they make most of the save: the
// conversion then needs storage of its own, about the save's size, instead of the copy of
// the lists it spares. Else they are copied into the load's memory. Until every one is,
// the state counts as a view.
void KeepOrCopyViews(SaveGlobalState& state, std::size_t viewedBytes, std::size_t saveBytes) {
  if (viewedBytes >= saveBytes / 4 * 3 && viewedBytes > 0) return;
  const auto own = [](VariableData& record) {
    record.integers.Own();
    for (IntegerList& list : record.integerArrays) list.Own();
  };
  if (viewedBytes > 0) {
    own(state.globalVariables);
    for (auto& entry : state.variableTable) own(*entry.second);
  }
  state.viewsLoadedBytes = false;
}

// Reads and checks the header at the start of `buffer`, and sets the buffer's version:
// kLoaded when the body can be read.
LoadStatus ReadHeader(CSaveBuffer& buffer, LoadOutcome& outcome) {
  const ReadPart part(buffer, "header");
  if (buffer.AtEnd()) return LoadStatus::kUnreadable;
  if (buffer.ReadU16("magic") != kSaveMagic) return LoadStatus::kNotASave;
  outcome.version = buffer.ReadU32("version");
  buffer.SetSourceVersion(outcome.version);
  return outcome.version > kSaveVersion ? LoadStatus::kNewerVersion : LoadStatus::kLoaded;
}

// The outcome of a load that failed with `error`: the records read so far go.
void TakeFailure(const ConversionError& error, SaveGlobalState& state, LoadOutcome& outcome) {
  ResetSaveGlobals(state);
  outcome.status = LoadStatus::kDamaged;
  outcome.place = error.Place();
  if (outcome.place.problem == ReadProblem::kUnknownClassId) {
    outcome.status = LoadStatus::kUnknownClassId;
    outcome.classId = static_cast<std::uint32_t>(outcome.place.count);
  }
}

}  // namespace

// The records are made in the body, as the next load makes them: a member initializer of a
// union member would name its destructor, for the case that a later one throws.
SaveGlobalState::SaveGlobalState() {
  std::construct_at(&globalVariables, Records());
  std::construct_at(&variableTable, Records());
  std::construct_at(&globalEvent, Records());
  std::construct_at(&eventSlots, Records());
}

// The records are left undestroyed: everything they hold is in the arena, which goes.
SaveGlobalState::~SaveGlobalState() {}

void ResetSaveGlobals(SaveGlobalState& state) {
  state.Records().Arena()->Release();
  state.viewsLoadedBytes = false;
  // New records over the old ones, which are gone with the arena's memory.
  std::construct_at(&state.globalVariables, state.Records());
  std::construct_at(&state.variableTable, state.Records());
  std::construct_at(&state.globalEvent, state.Records());
  std::construct_at(&state.eventSlots, state.Records());
}

SaveHeader ReadSaveHeader(std::span<const std::uint8_t> bytes) {
  SaveHeader header;
  CSaveBuffer buffer(bytes);
  LoadOutcome outcome;
  try {
    header.status = ReadHeader(buffer, outcome);
  } catch (const ConversionError&) {
    header.status = LoadStatus::kLoaded;  // cut short in its header: the body's read fails
  }
  if (bytes.size() >= 2) header.magic = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8;
  if (header.magic == kSaveMagic && bytes.size() >= kSaveHeaderSize)
    header.version = outcome.version;
  return header;
}

ReadTrace TraceSave(std::span<const std::uint8_t> bytes, OutlineSink* sink) {
  ReadTrace trace;
  trace.sink = sink;
  SaveGlobalState state;
  CSaveBuffer buffer(bytes);
  buffer.SetRecords(state.Records());
  buffer.SetTrace(&trace);
  try {
    LoadOutcome header;
    if (ReadHeader(buffer, header) != LoadStatus::kLoaded) return trace;
    ReadBody(buffer, state);
  } catch (const ConversionError&) {  // its place is in the trace
  }
  return trace;
}

LoadOutcome LoadSave(std::span<const std::uint8_t> bytes, SaveGlobalState& state) {
  // Emptied first, so that the last save's records are gone before this one is read.
  ResetSaveGlobals(state);
  LoadOutcome outcome;
  CSaveBuffer buffer(bytes);
  buffer.SetRecords(state.Records());
  buffer.AllowViews(true);
  try {
    outcome.status = ReadHeader(buffer, outcome);
    if (outcome.status == LoadStatus::kLoaded) {
      state.viewsLoadedBytes = true;  // from the first list read on, whatever stops the load
      ReadBody(buffer, state);
      KeepOrCopyViews(state, buffer.ViewedBytes(), bytes.size());
    }
  } catch (const ConversionError& error) {
    TakeFailure(error, state, outcome);
  }
  return outcome;
}

LoadOutcome CheckedAgainstBackup(const LoadOutcome& found, bool changedSinceBackup) {
  if (!changedSinceBackup) return found;
  LoadOutcome changed = found;
  changed.status = LoadStatus::kChangedSinceBackup;
  return changed;
}

CSaveBuffer BuildSaveBuffer(const SaveGlobalState& g, std::vector<std::uint8_t> room) {
  CSaveBuffer buffer;
  const std::size_t size = room.size();
  if (!g.viewsLoadedBytes) buffer.ReuseStorage(std::move(room));  // else read while written
  buffer.Reserve(size);
  buffer.WriteU16(kSaveMagic);
  buffer.WriteU32(kSaveVersion);
  WriteVariableData(buffer, g.globalVariables);
  buffer.WriteU32(g.valueA);
  buffer.WriteString(g.text);
  buffer.WriteU32(g.valueB);
  buffer.WriteU32(g.valueC);
  buffer.WriteU32(g.valueD);
  buffer.WriteU32(g.valueE);
  buffer.WriteU8(g.byteA);
  buffer.WriteU32(g.valueF);
  buffer.WriteU32(g.valueG);
  buffer.WriteU32(g.valueH);
  buffer.WriteU8(g.byteB);
  buffer.WriteU16(g.wordA);
  buffer.WriteU8(g.flagA);
  buffer.WriteU8(g.flagB);
  buffer.WriteU16(static_cast<std::uint16_t>(g.variableTable.size()));
  for (const auto& [key, record] : g.variableTable) {
    buffer.WriteU16(key);
    WriteVariableData(buffer, *record);
  }
  WriteEventData(buffer, g.globalEvent);
  buffer.WriteU16(static_cast<std::uint16_t>(g.eventSlots.size()));
  for (const auto& slot : g.eventSlots) {
    buffer.WriteU8(slot ? kSlotMarker : 0);
    if (slot) WriteEventData(buffer, *slot);
  }
  return buffer;
}
