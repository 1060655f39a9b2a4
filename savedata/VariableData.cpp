#include "savedata/VariableData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "tasks/SRSClass.h"

namespace {

// Room for `count` elements, but never for more than the remaining bytes can hold, so a
// large count in a short file cannot make the reader allocate more than the file is worth.
template <typename Container>
void ReserveFor(Container& container, std::size_t count, const CSaveBuffer& buffer,
                std::size_t minBytesPerElement) {
  container.reserve(std::min(count, buffer.Remaining() / minBytesPerElement));
}

std::size_t ReadIntegerList(CSaveBuffer& buffer, IntegerList& list) {
  const std::size_t count = buffer.ReadU16("integer count");
  list.Read(buffer, count);
  return count;
}

std::size_t ReadStringList(CSaveBuffer& buffer, StringList& list) {
  const std::size_t count = buffer.ReadU16("string count");
  list.Read(buffer, count);
  return count;
}

// The `count` elements of one of the record's lists of lists, each read by read(), a part
// of its own.
template <typename Read>
void ReadElements(CSaveBuffer& buffer, const char* list, std::size_t count, Read read) {
  for (std::size_t i = 0; i < count; ++i) {
    // The part is made before read() runs and outlives it, so an element that fails does so while
    // its list name and index are still in place.
    const ReadPart part(buffer, list, i);
    part.Count("elements", read());
  }
}

void WriteIntegerList(CSaveBuffer& buffer, const IntegerList& list) {
  buffer.WriteU16(static_cast<std::uint16_t>(list.size()));
  buffer.WriteBytes(list.StreamData(), list.StreamSize());
}

void WriteStringList(CSaveBuffer& buffer, const StringList& list) {
  buffer.WriteU16(static_cast<std::uint16_t>(list.size()));
  buffer.WriteBytes(reinterpret_cast<const std::uint8_t*>(list.StreamData()), list.StreamSize());
}

}  // namespace

VariableData::~VariableData() = default;

std::size_t ReadPackedBools(CSaveBuffer& buffer, BoolSequence& sequence) {
  const std::size_t count = buffer.ReadU16("flag count");
  sequence.Read(buffer, count);
  return count;
}

void WritePackedBools(CSaveBuffer& buffer, const BoolSequence& sequence) {
  buffer.WriteU16(static_cast<std::uint16_t>(sequence.size()));
  buffer.WriteBytes(sequence.StreamData(), sequence.StreamSize());
}

// Each list is read into its place in the record, so that it takes the record's memory.
void ReadVariableData(CSaveBuffer& buffer, VariableData& record) {
  const ReadPart part(buffer, "VariableData");
  record.integers.clear();
  part.Count("integers", ReadIntegerList(buffer, record.integers));
  record.strings.clear();
  part.Count("strings", ReadStringList(buffer, record.strings));
  part.Count("flags", ReadPackedBools(buffer, record.flags));

  std::size_t count = buffer.ReadU16("integer array count");
  part.Count("integer arrays", count);
  // A nested list takes at least the 2 bytes of its own count, even when it is empty, so 2 is the
  // divisor for all three lists of lists.
  ReserveFor(record.integerArrays, count, buffer, 2);
  ReadElements(buffer, "integer array", count,
               [&] { return ReadIntegerList(buffer, record.integerArrays.emplace_back()); });

  count = buffer.ReadU16("string array count");
  part.Count("string arrays", count);
  ReserveFor(record.stringArrays, count, buffer, 2);
  ReadElements(buffer, "string array", count,
               [&] { return ReadStringList(buffer, record.stringArrays.emplace_back()); });

  count = buffer.ReadU16("flag array count");
  part.Count("flag arrays", count);
  ReserveFor(record.flagArrays, count, buffer, 2);
  ReadElements(buffer, "flag array", count,
               [&] { return ReadPackedBools(buffer, record.flagArrays.emplace_back()); });

  count = buffer.ReadU16("task object count");
  part.Count("task objects", count);
  // No length is read for an object, so it has to be parsed to find where the next one starts.
  // ReadClassObject opens its own part for each index, so ReadElements is not needed.
  for (std::size_t i = 0; i < count; ++i) ReadPastClassObject(buffer, i);
}

void WriteVariableData(CSaveBuffer& buffer, const VariableData& record) {
  WriteIntegerList(buffer, record.integers);
  WriteStringList(buffer, record.strings);
  WritePackedBools(buffer, record.flags);
  buffer.WriteU16(static_cast<std::uint16_t>(record.integerArrays.size()));
  for (const auto& list : record.integerArrays) WriteIntegerList(buffer, list);
  buffer.WriteU16(static_cast<std::uint16_t>(record.stringArrays.size()));
  for (const auto& list : record.stringArrays) WriteStringList(buffer, list);
  buffer.WriteU16(static_cast<std::uint16_t>(record.flagArrays.size()));
  for (const auto& sequence : record.flagArrays) WritePackedBools(buffer, sequence);
  buffer.WriteU16(0);  // converted saves carry no task objects
}
