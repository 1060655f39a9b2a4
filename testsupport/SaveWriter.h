// Composes save files of any version from 0 to the newest from values, for tests, samples and
// benchmarks. It writes every layout on its own, from the layout tables, so that it serves
// as an independent check of the tool's readers. It is not part of the tool.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "savedata/CharaData.h"
#include "savedata/EventData.h"
#include "savedata/VariableData.h"
#include "testsupport/ByteWriter.h"

namespace testsupport {

// One window action as it stands in a window's stream under `version`: its type id, then
// data of the right length for that version (filler values; strings without 0 bytes).
Bytes WindowActionStream(std::uint8_t typeId, std::uint32_t version, const std::string& text = "t");

struct WindowModel {
  std::int32_t valueD = 0;
  std::string textA = "A", textB = "B", textC = "C";
  std::vector<Bytes> actions;  // each from WindowActionStream, or a lone id byte
};

// A serialized task object under `version`, as ReadClassObject consumes it. The stored
// ClassID is given as it stands in the stream (version 31 stores ClassID + 1).
Bytes NullObject(std::uint32_t version, std::uint32_t headerValue = 0);
Bytes EmptyTemplateObject(std::uint32_t version, std::uint32_t taskId,
                          std::uint32_t headerValue = 0);
Bytes WindowTemplateObject(std::uint32_t version, std::uint32_t taskId, const WindowModel& window);
// Just the stream of a window, without the template around it.
Bytes WindowStream(std::uint32_t version, const WindowModel& window);

// valueP, valueQ and valueR as a CharaData before version 13 stores them, as f32: for the
// floats that no integer gives (fractions, NaN, values out of range).
using StoredFloats = std::optional<std::array<float, 3>>;

// One CharaData as a save of `version` stores it; before version 13 with `floats` in place
// of valueP to valueR when they are given.
Bytes CharaStream(std::uint32_t version, const CharaData& record, const StoredFloats& floats = {});
// One EventData as a save of `version` stores it, its dropped fields filled. Behind a nonzero
// hasChara stands `charaStream` when given, else its CharaData (or a default one).
Bytes EventStream(std::uint32_t version, const EventData& record,
                  const std::optional<Bytes>& charaStream = std::nullopt);

struct Variables {
  VariableData data;           // `objects` is not used
  std::vector<Bytes> objects;  // object streams, in the save's version
};

struct TableEntry {
  std::uint16_t key = 0;
  Variables record;
};

struct Slot {
  std::uint8_t marker = 255;  // 255: `record` follows; any other value: an empty slot
  EventData record;
};

// Every value a save carries, plus what only old versions or odd files hold.
struct SaveModel {
  std::uint32_t version = kSaveVersion;
  Variables globalVariables;
  std::uint32_t valueA = 0;
  std::string text;
  std::uint32_t valueB = 0, valueC = 0, valueD = 0, valueE = 0;
  std::uint8_t byteA = 0;
  std::uint32_t valueF = 0;
  std::uint32_t valueG = 0;                // from version 28 on
  std::uint32_t valueH = 0;                // from version 20 on
  std::uint8_t byteB = 0;                  // from version 21 on
  std::vector<std::uint32_t> droppedList;  // up to version 26
  std::uint16_t wordA = 0;
  std::uint8_t flagA = 0, flagB = 0;  // from version 14 on
  std::vector<TableEntry> table;      // in stream order; keys may repeat
  EventData globalEvent;
  std::vector<Slot> slots;
  Bytes trailing;  // bytes after the last slot
  // Written in place of the real counts when set (negative ones, say).
  std::int32_t tableCountOverride = -1;
};

// The save file's bytes in `model.version`.
Bytes ComposeSave(const SaveModel& model);

// What a correct conversion of ComposeSave(model) gives: the same values in the newest version,
// with the defaults for every field that `model.version` lacks, table entries sorted by key
// with the last one winning, empty slots marked 0, and no task objects.
Bytes ExpectedConversion(const SaveModel& model);

// Shapes of generated saves.
enum class Shape { kMixed, kIntegerHeavy, kStringHeavy, kFlagHeavy, kRecordHeavy, kWindowHeavy };

// A save of `version` with values drawn from `seed`, about `scale` units of content large.
// Values are chosen so that every version can carry them exactly.
SaveModel GenerateSave(std::uint32_t version, std::uint32_t seed, Shape shape = Shape::kMixed,
                       std::size_t scale = 8);

// The bytes of a generated mixed save, and of its correct conversion.
inline Bytes GeneratedSave(std::uint32_t version, std::uint32_t seed = 1) {
  return ComposeSave(GenerateSave(version, seed));
}
inline Bytes GeneratedConversion(std::uint32_t version, std::uint32_t seed = 1) {
  return ExpectedConversion(GenerateSave(version, seed));
}

}  // namespace testsupport
