// A save file's top level: the header, the game's global state, and its migration from
// every older version to the newest layout.
#pragma once

#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "archive/SourceVersion.h"
#include "platform/Platform.h"
#include "savedata/EventData.h"
#include "savedata/VariableData.h"

inline constexpr std::uint8_t kSlotMarker = 255;  // in front of an event slot that holds a record

// The state that a save file carries. Declaration order is not stream order.
struct SaveGlobalState {
  std::uint32_t valueA = 0;
  std::string text;
  std::uint32_t valueB = 0;
  std::uint32_t valueC = 0;
  std::uint32_t valueD = 0;
  std::uint32_t valueE = 0;
  std::uint32_t valueF = 0;
  std::uint8_t byteA = 0;
  std::uint32_t valueG = 0;
  std::uint8_t byteB = 0;
  std::uint8_t flagA = 0;
  std::uint8_t flagB = 0;
  std::uint16_t wordA = 0;
  std::uint32_t valueH = 0;
  // The records, their lists and the table's nodes take their memory from the record arena.
  VariableData globalVariables{RecordAllocator(&RecordArena())};
  std::pmr::map<std::uint16_t, boost::shared_ptr<VariableData>> variableTable{&RecordArena()};
  EventData globalEvent{RecordAllocator(&RecordArena())};
  // An empty pointer is an empty slot.
  std::pmr::vector<boost::shared_ptr<EventData>> eventSlots{&RecordArena()};
};

// The one instance; each load resets and refills it.
extern SaveGlobalState SaveGlobals;

// Empties every record-holding member, then releases the record arena in one step;
// scalars and SourceVersion stay as they are.
void ResetSaveGlobals();

// Loads the file into SaveGlobals. Returns false, after printing why, when the file cannot
// be read, is empty, is not a save or is of a newer version: the run goes on with the next
// file. Raises ConversionError when the save's data is damaged, which ends the run.
// With `expected`, the file must still be the one it was then (a save the game wrote since
// its backup copy was made): otherwise ConversionError is raised and the file stays as it is.
bool LoadSaveFile(const std::string& path, const platform::FileIdentity* expected = nullptr);
// The same for content already in memory.
bool LoadSaveBuffer(CSaveBuffer& buffer);

// Writes SaveGlobals over the file in the newest layout, in one atomic step.
void WriteSaveFile(const std::string& path);
// The same, as one file of a batch: written beside the save now, put in its place when
// `writeBack` is committed.
void StageSaveFile(const std::string& path, platform::WriteBack& writeBack);
// The newest layout of SaveGlobals, in memory.
CSaveBuffer BuildSaveBuffer();
