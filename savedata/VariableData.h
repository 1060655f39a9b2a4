// The game's variables: integers, strings and booleans, the same three again as lists of
// lists, and the serialized task objects. Its stream form is the same in every version;
// the task objects are read to get past them and never written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "archive/SaveBuffer.h"
#include "savedata/SaveDeque.h"

class CSRSClass;

using BoolSequence = SaveDeque<bool>;

struct VariableData {
  std::vector<std::uint32_t> integers;
  std::vector<std::string> strings;
  BoolSequence flags;
  std::vector<std::vector<std::uint32_t>> integerArrays;
  std::vector<std::vector<std::string>> stringArrays;
  std::vector<BoolSequence> flagArrays;
  std::vector<boost::shared_ptr<CSRSClass>> objects;
};

void ReadVariableData(CSaveBuffer& buffer, VariableData& record);
// Writes the object list as empty, whatever `objects` holds.
void WriteVariableData(CSaveBuffer& buffer, const VariableData& record);

// A u16 count n, then n booleans packed eight to a byte, least significant bit first.
void ReadPackedBools(CSaveBuffer& buffer, BoolSequence& sequence);
void WritePackedBools(CSaveBuffer& buffer, const BoolSequence& sequence);
