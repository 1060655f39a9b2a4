// A save file's top level: the header, the game's global state, and its migration from
// every older version to the newest layout.
#pragma once

#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "archive/ReadTrace.h"
#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "archive/SaveVersions.h"
#include "platform/Platform.h"
#include "savedata/EventData.h"
#include "savedata/VariableData.h"

inline constexpr std::uint8_t kSlotMarker = 255;  // in front of an event slot that holds a record

// The state that a save file carries. Declaration order is not stream order. The load
// fills one that its caller owns; the conversion phase keeps one, its SaveGlobals, for the
// whole run.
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

// Empties every record-holding member, then releases the record arena in one step;
// scalars stay as they are.
void ResetSaveGlobals(SaveGlobalState& state);

// What a load came to.
enum class LoadStatus {
  kLoaded,
  kUnreadable,          // cannot be opened or read, or empty: the run goes on
  kNotASave,            // a wrong first value: the run goes on
  kNewerVersion,        // a version newer than the tool reads: the run goes on
  kUnknownClassId,      // a task object of no class: the run ends with the conversion error
  kDamaged,             // data that cannot be read: the run ends with the conversion error
  kChangedSinceBackup,  // another program changed it since its backup copy: the run ends so
};

// What the write-back of a loaded save takes over from its load.
struct LoadedFile {
  platform::FileIdentity identity;    // the file as it was read: only that file is replaced
  std::size_t size = 0;               // its size: its conversion gets about that room at once
  std::vector<std::uint8_t> storage;  // the memory it was read into, reused for its conversion
};

struct LoadOutcome {
  LoadStatus status = LoadStatus::kLoaded;
  std::uint32_t version = 0;  // the file's version, once its header is read (the rejected one too)
  std::uint32_t classId = 0;  // kUnknownClassId: the ClassID after the version-31 adjustment
  ReadPlace place;            // kDamaged, kUnknownClassId: where the read failed and why
  LoadedFile file;            // kLoaded: for the write-back
};

// Loads the file into `state`, which it resets first. `expected` (when given) is the file
// as its backup copy found it: a file that differs is not read. Nothing is printed, and
// the file is never written. Exceptions other than ConversionError (no memory, say) pass.
LoadOutcome LoadSaveFile(const std::string& path, SaveGlobalState& state,
                         const platform::FileIdentity* expected = nullptr);
// The same for content already in memory (its LoadedFile has only the size).
LoadOutcome LoadSaveBuffer(CSaveBuffer& buffer, SaveGlobalState& state);
// Reads a whole save's bytes once more, into a state of its own that keeps no table entry
// or slot, recording its outline (or handing it to `sink`, part by part) and the place
// where it fails, if it does.
ReadTrace TraceSaveBuffer(const std::vector<std::uint8_t>& bytes, OutlineSink* sink = nullptr);

// The newest layout of `state`, in memory, in the storage that `loaded` (when given) hands
// over.
CSaveBuffer BuildSaveBuffer(const SaveGlobalState& state, LoadedFile* loaded = nullptr);
// Writes `state` over the file in the newest layout, in one atomic step, provided it is
// still the file `loaded` describes. Kept as the one-file form of the write-back; the tool
// stages its saves (StageSaveFile), and the tests use this one.
platform::Status WriteSaveFile(const std::string& path, const SaveGlobalState& state,
                               LoadedFile& loaded);
// The same, as one file of a batch: written beside the save now, put in its place when
// `writeBack` is committed.
platform::Status StageSaveFile(const std::string& path, const SaveGlobalState& state,
                               LoadedFile& loaded, platform::WriteBack& writeBack);
