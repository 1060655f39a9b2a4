// A save file's top level: the header, the game's global state, and its migration from
// every older version to the newest layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/ReadTrace.h"
#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "archive/SaveVersions.h"
#include "savedata/EventData.h"
#include "savedata/VariableData.h"

inline constexpr std::uint8_t kSlotMarker = 255;  // in front of an event slot that holds a record

// The state that a save file carries. Declaration order is not stream order. The load
// fills one that its caller owns; the conversion phase keeps one, its SaveGlobals, for the
// whole run. The state owns the memory of its records: the next load, and its own end,
// take it back at once, without destroying one record after the other.
struct SaveGlobalState {
  SaveGlobalState();
  SaveGlobalState(const SaveGlobalState&) = delete;
  SaveGlobalState& operator=(const SaveGlobalState&) = delete;
  ~SaveGlobalState();

  // The allocator of everything a load into this state reads.
  RecordMemory Records() { return RecordMemory(&arena_); }
  // Blocks of the state's memory that its records hold.
  std::size_t BlocksHeld() const { return arena_.BlocksHeld(); }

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
  // Whether long lists of the records are left in the bytes the state was loaded from,
  // which then stay unchanged until it is loaded again or written.
  bool viewsLoadedBytes = false;

 private:
  CRecordArena arena_;  // before the records, which are made with it

 public:
  // The records, their lists and the table's nodes live in the state's arena. Each is a
  // member of a union of its own, so that it is never destroyed: the arena takes its
  // memory back whole.
  union {
    VariableData globalVariables;
  };
  union {
    RecordMap<std::uint16_t, RecordBox<VariableData>> variableTable;
  };
  union {
    EventData globalEvent;
  };
  union {
    RecordVector<RecordBox<EventData>> eventSlots;  // an empty box: an empty slot
  };
};

// Takes back the memory of every record at once and starts them over empty; scalars stay
// as they are.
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

// The magic value and the version: all that is read of a file before it is known to be a
// save of a version the tool reads, so that a huge file that is none costs no more memory
// than a small one.
inline constexpr std::size_t kSaveHeaderSize = 6;

// A save's header as the first bytes of a file hold it.
struct SaveHeader {
  // kLoaded when the body can be read; kUnreadable for no bytes at all, kNotASave, or
  // kNewerVersion. A file too short for its version is kLoaded: its body read fails.
  LoadStatus status = LoadStatus::kUnreadable;
  std::optional<std::uint32_t> magic;    // when the bytes hold one
  std::optional<std::uint32_t> version;  // when they hold the magic value of a save and a version
};
SaveHeader ReadSaveHeader(std::span<const std::uint8_t> bytes);

struct LoadOutcome {
  LoadStatus status = LoadStatus::kLoaded;
  std::uint32_t version = 0;  // the file's version, once its header is read (the rejected one too)
  std::uint32_t classId = 0;  // kUnknownClassId: the ClassID after the version-31 adjustment
  ReadPlace place;            // kDamaged, kUnknownClassId: where the read failed and why
};

// Loads a whole save's bytes into `state`, which it resets first. The bytes are only read,
// and must stay unchanged until the state is written by BuildSaveBuffer or loaded again:
// where long lists of integers make most of the save, they are left in the bytes, not
// copied. Exceptions other than ConversionError (no memory, say) pass.
LoadOutcome LoadSave(std::span<const std::uint8_t> bytes, SaveGlobalState& state);
// What the load of a file that may have changed since its backup copy was made comes to:
// `found` where it did not; else kChangedSinceBackup, whatever the load found. A save that
// the game wrote after its copy was made is not converted, nor called damaged, empty or no
// save, and the run ends as at any change.
LoadOutcome CheckedAgainstBackup(const LoadOutcome& found, bool changedSinceBackup);

// Reads a whole save's bytes in the recording mode, into a state of its own that keeps no
// table entry or slot, recording its outline (or handing it to `sink`, part by part) and the place
// where it fails, if it does.
ReadTrace TraceSave(std::span<const std::uint8_t> bytes, OutlineSink* sink = nullptr);

// The newest layout of `state`, in memory. `room` is storage to write it into (the bytes
// it was loaded from, say): its size is taken as about that of the result. Where the state
// views the bytes it was loaded from, which `room` may be, it is written into new storage,
// and `room` goes once it is written.
CSaveBuffer BuildSaveBuffer(const SaveGlobalState& state, std::vector<std::uint8_t> room = {});
