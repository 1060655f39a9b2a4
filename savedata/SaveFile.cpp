#include "savedata/SaveFile.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "platform/Platform.h"
#include "tool/Console.h"

SaveGlobalState SaveGlobals;

namespace {

// The size of the save last loaded, and the storage it was read into. Its conversion is
// about as large, so the buffer that receives it gets that room at once, in memory the
// read has touched already: a large save is not copied again and again as the buffer
// grows, nor held twice while it moves.
std::size_t loadedSize = 0;
std::vector<std::uint8_t> loadedStorage;
// What the save last loaded from a file was when it was read: its write-back replaces it
// only if it is still that file.
platform::FileIdentity loadedIdentity;

// The magic and the version: all that is read of a file before it is known to be a save.
constexpr std::size_t kHeaderSize = 6;

// Versions in which the top-level layout changed.
constexpr std::uint32_t kFlagsAdded = 14;  // flagA, flagB
constexpr std::uint32_t kValueHAdded = 20;
constexpr std::uint32_t kByteBAdded = 21;
constexpr std::uint32_t kCountedListDropped = 27;  // the counted u32 list after byteB
constexpr std::uint32_t kValueGAdded = 28;
constexpr std::uint32_t kValueAMoved = 34;  // from after valueG to after the variables

void ReadVariableTable(CSaveBuffer& buffer) {
  const auto count = static_cast<std::int16_t>(buffer.ReadU16());  // 0 or negative: no entries
  if (count <= 0) return;
  // Read first, then put into the map in key order, each entry at its end: no search down
  // the tree for each entry. The sort keeps the stream order of a repeated key.
  std::vector<std::pair<std::uint16_t, boost::shared_ptr<VariableData>>> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::uint16_t key = buffer.ReadU16();
    // The record and its count in one block of the arena; the record's lists follow it there.
    auto record = boost::allocate_shared<VariableData>(RecordAllocator(&RecordArena()));
    ReadVariableData(buffer, *record);
    entries.emplace_back(key, std::move(record));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto& table = SaveGlobals.variableTable;
  for (auto& [key, record] : entries) {
    if (!table.empty() && std::prev(table.end())->first == key) {
      std::prev(table.end())->second = std::move(record);  // the last entry with a key wins
    } else {
      table.insert_or_assign(table.end(), key, std::move(record));
    }
  }
}

void ReadEventSlots(CSaveBuffer& buffer) {
  const auto count = static_cast<std::int16_t>(buffer.ReadU16());
  if (count < 0) throw ConversionError("negative event slot count");
  SaveGlobals.eventSlots.assign(static_cast<std::size_t>(count), nullptr);
  for (auto& slot : SaveGlobals.eventSlots) {
    if (buffer.ReadU8() != kSlotMarker) continue;  // any other marker is an empty slot
    slot = boost::allocate_shared<EventData>(RecordAllocator(&RecordArena()));
    ReadEventData(buffer, *slot);
  }
}

void ReadBody(CSaveBuffer& buffer) {
  SaveGlobalState& g = SaveGlobals;
  const std::uint32_t v = SourceVersion;
  ReadVariableData(buffer, g.globalVariables);
  if (v >= kValueAMoved) g.valueA = buffer.ReadU32();  // older saves: after valueG
  g.text = buffer.ReadString();
  g.valueB = buffer.ReadU32();
  g.valueC = buffer.ReadU32();
  g.valueD = buffer.ReadU32();
  g.valueE = buffer.ReadU32();
  g.byteA = buffer.ReadU8();
  g.valueF = buffer.ReadU32();
  g.valueG = v >= kValueGAdded ? buffer.ReadU32() : 1;  // older saves: 1
  if (v < kValueAMoved) g.valueA = buffer.ReadU32();    // newer saves: after the variables
  g.valueH = v >= kValueHAdded ? buffer.ReadU32() : 0;  // older saves: 0
  g.byteB = v >= kByteBAdded ? buffer.ReadU8() : 0;     // older saves: 0
  if (v < kCountedListDropped) {  // older saves: a counted u32 list here, skipped
    buffer.Skip(std::size_t{buffer.ReadU32()} * 4);
  }
  g.wordA = buffer.ReadU16();
  g.flagA = v >= kFlagsAdded ? buffer.ReadU8() : 1;  // older saves: 1
  g.flagB = v >= kFlagsAdded ? buffer.ReadU8() : 1;  // older saves: 1
  ReadVariableTable(buffer);
  ReadEventData(buffer, g.globalEvent);
  ReadEventSlots(buffer);
  // Bytes after the last slot are not part of the save.
}

}  // namespace

void ResetSaveGlobals() {
  // Emptied down to their storage: a list that keeps its room would keep the arena held.
  // Swapped with empty ones rather than assigned, since a string assigned a short one keeps
  // its room.
  const RecordAllocator arena(&RecordArena());
  {
    VariableData emptyVariables(arena);
    std::swap(SaveGlobals.globalVariables, emptyVariables);
    EventData emptyEvent(arena);
    std::swap(SaveGlobals.globalEvent, emptyEvent);
  }
  decltype(SaveGlobals.variableTable)(arena).swap(SaveGlobals.variableTable);
  decltype(SaveGlobals.eventSlots)(arena).swap(SaveGlobals.eventSlots);
  RecordArena().Release();
}

namespace {

// Reads and checks the header at the start of `buffer`: false, after printing why, for no
// data, a wrong first value or a newer version.
bool LoadHeader(CSaveBuffer& buffer) {
  if (buffer.AtEnd()) {
    console::PrintLoadFailed();
    return false;
  }
  if (buffer.ReadU16() != kSaveMagic) {
    console::PrintNotASaveFile();
    return false;
  }
  SourceVersion = buffer.ReadU32();
  if (SourceVersion > kSaveVersion) {
    console::PrintNewerVersion();
    return false;
  }
  return true;
}

}  // namespace

bool LoadSaveBuffer(CSaveBuffer& buffer) {
  ResetSaveGlobals();
  loadedSize = buffer.Remaining();
  if (!LoadHeader(buffer)) return false;
  ReadBody(buffer);
  return true;
}

bool LoadSaveFile(const std::string& path, const platform::FileIdentity* expected) {
  // Emptied first, so that the last save's records are gone before this one is read.
  ResetSaveGlobals();
  loadedStorage = {};
  // The header is read and checked before the rest: a huge file that is no save is refused
  // with the memory of a small one.
  platform::InputFile file;
  std::vector<std::uint8_t> content;
  if (platform::OpenInputFile(path, file)) {
    if (expected != nullptr && !(file.identity == *expected)) {
      throw ConversionError("the file changed since its backup copy was made");
    }
    if (!platform::ReadUpTo(file, content, kHeaderSize)) {
      content.clear();  // unreadable: taken as empty, and refused as such
    }
  }
  CSaveBuffer buffer(std::move(content));
  if (!LoadHeader(buffer)) return false;
  loadedSize = static_cast<std::size_t>(file.identity.size);
  loadedIdentity = file.identity;
  if (!buffer.ReadRestOfFile(file)) {
    console::PrintLoadFailed();
    return false;
  }
  ReadBody(buffer);
  loadedStorage = buffer.ReleaseStorage();
  return true;
}

CSaveBuffer BuildSaveBuffer() {
  const SaveGlobalState& g = SaveGlobals;
  CSaveBuffer buffer;
  buffer.ReuseStorage(std::move(loadedStorage));
  buffer.Reserve(loadedSize);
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

void WriteSaveFile(const std::string& path) {
  BuildSaveBuffer().WriteToFile(path, &loadedIdentity);
}

void StageSaveFile(const std::string& path, platform::WriteBack& writeBack) {
  BuildSaveBuffer().StageToFile(path, writeBack, &loadedIdentity);
}
