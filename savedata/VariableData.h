// The game's variables: integers, strings and booleans, the same three again as lists of
// lists, and the serialized task objects. Its stream form is the same in every version;
// the task objects are read to get past them and never written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "savedata/FlagList.h"
#include "savedata/IntegerList.h"
#include "savedata/StringList.h"

using BoolSequence = FlagList;

// Its lists take their memory from the allocator it is made with: the loader makes its
// records with that of the load's memory.
struct VariableData {
  using allocator_type = RecordMemory;
  VariableData() = default;
  explicit VariableData(const allocator_type& allocator)
      : integers(allocator),
        strings(allocator),
        flags(allocator),
        integerArrays(allocator),
        stringArrays(allocator),
        flagArrays(allocator) {}
  VariableData(const VariableData&) = default;
  VariableData(VariableData&&) = default;
  VariableData& operator=(const VariableData&) = default;
  VariableData& operator=(VariableData&&) = default;
  // Defined in VariableData.cpp: clang 14 (emscripten's) would otherwise leave the complete
  // destructor that RecordBox calls undefined in the core alone.
  ~VariableData();

  IntegerList integers;
  StringList strings;
  BoolSequence flags;
  RecordVector<IntegerList> integerArrays;
  RecordVector<StringList> stringArrays;
  RecordVector<BoolSequence> flagArrays;
};

void ReadVariableData(CSaveBuffer& buffer, VariableData& record);
// Writes the object list as empty: the task objects are read past, not kept.
void WriteVariableData(CSaveBuffer& buffer, const VariableData& record);

// A u16 count n, then n booleans packed eight to a byte, least significant bit first.
// Returns n.
std::size_t ReadPackedBools(CSaveBuffer& buffer, BoolSequence& sequence);
void WritePackedBools(CSaveBuffer& buffer, const BoolSequence& sequence);
