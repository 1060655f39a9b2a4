#include "savedata/VariableData.h"

#include <algorithm>

#include "tasks/SRSClass.h"

namespace {

// Room for `count` elements, but never for more than the remaining bytes can hold, so a
// large count in a short file cannot make the reader allocate more than the file is worth.
template <typename Container>
void ReserveFor(Container& container, std::size_t count, const CSaveBuffer& buffer,
                std::size_t minBytesPerElement) {
  container.reserve(std::min(count, buffer.Remaining() / minBytesPerElement));
}

std::vector<std::uint32_t> ReadIntegerList(CSaveBuffer& buffer) {
  std::vector<std::uint32_t> list;
  const std::size_t count = buffer.ReadU16();
  ReserveFor(list, count, buffer, 4);
  buffer.ReadU32Array(count, list);
  return list;
}

std::vector<std::string> ReadStringList(CSaveBuffer& buffer) {
  std::vector<std::string> list;
  const std::size_t count = buffer.ReadU16();
  ReserveFor(list, count, buffer, 1);
  for (std::size_t i = 0; i < count; ++i) list.push_back(buffer.ReadString());
  return list;
}

void WriteIntegerList(CSaveBuffer& buffer, const std::vector<std::uint32_t>& list) {
  buffer.WriteU16(static_cast<std::uint16_t>(list.size()));
  for (std::uint32_t value : list) buffer.WriteU32(value);
}

void WriteStringList(CSaveBuffer& buffer, const std::vector<std::string>& list) {
  buffer.WriteU16(static_cast<std::uint16_t>(list.size()));
  for (const std::string& value : list) buffer.WriteString(value);
}

}  // namespace

void ReadPackedBools(CSaveBuffer& buffer, BoolSequence& sequence) {
  const std::size_t count = buffer.ReadU16();
  const std::size_t byteCount = (count + 7) / 8;
  if (buffer.Remaining() < byteCount) buffer.Skip(byteCount);  // raises before allocating
  sequence.resize(count);
  std::size_t i = 0;
  std::uint8_t byte = 0;
  for (bool& value : sequence) {
    if (i % 8 == 0) byte = buffer.ReadU8();
    value = (byte >> (i % 8)) & 1;
    ++i;
  }
}

void WritePackedBools(CSaveBuffer& buffer, const BoolSequence& sequence) {
  buffer.WriteU16(static_cast<std::uint16_t>(sequence.size()));
  std::uint8_t byte = 0;
  std::size_t i = 0;
  for (bool value : sequence) {
    if (value) byte |= static_cast<std::uint8_t>(1u << (i % 8));
    if (++i % 8 == 0) {
      buffer.WriteU8(byte);
      byte = 0;
    }
  }
  if (i % 8 != 0) buffer.WriteU8(byte);
}

void ReadVariableData(CSaveBuffer& buffer, VariableData& record) {
  record.integers = ReadIntegerList(buffer);
  record.strings = ReadStringList(buffer);
  ReadPackedBools(buffer, record.flags);

  std::size_t count = buffer.ReadU16();
  ReserveFor(record.integerArrays, count, buffer, 2);
  for (std::size_t i = 0; i < count; ++i) record.integerArrays.push_back(ReadIntegerList(buffer));

  count = buffer.ReadU16();
  ReserveFor(record.stringArrays, count, buffer, 2);
  for (std::size_t i = 0; i < count; ++i) record.stringArrays.push_back(ReadStringList(buffer));

  count = buffer.ReadU16();
  ReserveFor(record.flagArrays, count, buffer, 2);
  for (std::size_t i = 0; i < count; ++i) ReadPackedBools(buffer, record.flagArrays.emplace_back());

  count = buffer.ReadU16();
  for (std::size_t i = 0; i < count; ++i) record.objects.push_back(ReadClassObject(buffer));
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
