// The game's variables: integers, strings and booleans, the same three again as lists of
// lists, and the serialized task objects. Its stream form is the same in every version;
// the task objects are read to get past them and never written.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "savedata/SaveDeque.h"
#include "savedata/StringList.h"

class CSRSClass;

using BoolSequence = SaveDeque<bool>;

using IntegerList = std::pmr::vector<std::uint32_t>;

// Its lists take their memory from the allocator it is made with: the loader makes its
// records with the record arena's.
struct VariableData {
  using allocator_type = RecordAllocator;
  VariableData() = default;
  explicit VariableData(const allocator_type& allocator)
      : integers(allocator),
        strings(allocator),
        integerArrays(allocator),
        stringArrays(allocator),
        flagArrays(allocator),
        objects(allocator) {}
  VariableData(const VariableData&) = default;
  VariableData(VariableData&&) = default;
  VariableData& operator=(const VariableData&) = default;
  VariableData& operator=(VariableData&&) = default;

  IntegerList integers;
  StringList strings;
  BoolSequence flags;
  std::pmr::vector<IntegerList> integerArrays;
  std::pmr::vector<StringList> stringArrays;
  std::pmr::vector<BoolSequence> flagArrays;
  std::pmr::vector<boost::shared_ptr<CSRSClass>> objects;
};

void ReadVariableData(CSaveBuffer& buffer, VariableData& record);
// Writes the object list as empty, whatever `objects` holds.
void WriteVariableData(CSaveBuffer& buffer, const VariableData& record);

// A u16 count n, then n booleans packed eight to a byte, least significant bit first.
// Returns n.
std::size_t ReadPackedBools(CSaveBuffer& buffer, BoolSequence& sequence);
void WritePackedBools(CSaveBuffer& buffer, const BoolSequence& sequence);
