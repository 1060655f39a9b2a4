#include "savedata/VariableData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "tasks/SRSClass.h"

namespace {

// The eight booleans of each byte value, bit 0 first.
constexpr auto kUnpacked = [] {
  std::array<std::array<bool, 8>, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    for (std::size_t bit = 0; bit < 8; ++bit) table[byte][bit] = (byte >> bit) & 1;
  }
  return table;
}();

// Eight booleans, one a byte as 0 or 1, as one byte, the first in bit 0.
std::uint8_t PackEight(const std::uint8_t* values) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;  // boolean k in byte k, as 0 or 1
    std::memcpy(&word, values, 8);
    // The product gathers bit 8k of the word into bit 56 + k, with no carries between them.
    return static_cast<std::uint8_t>((word * 0x0102040810204080u) >> 56);
  } else {
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) byte |= static_cast<std::uint8_t>(values[k] << k);
    return byte;
  }
}

// Room for `count` elements, but never for more than the remaining bytes can hold, so a
// large count in a short file cannot make the reader allocate more than the file is worth.
template <typename Container>
void ReserveFor(Container& container, std::size_t count, const CSaveBuffer& buffer,
                std::size_t minBytesPerElement) {
  container.reserve(std::min(count, buffer.Remaining() / minBytesPerElement));
}

std::size_t ReadIntegerList(CSaveBuffer& buffer, IntegerList& list) {
  const std::size_t count = buffer.ReadU16("integer count");
  ReserveFor(list, count, buffer, 4);
  buffer.ReadU32Array(count, list, "integers");
  return count;
}

std::size_t ReadStringList(CSaveBuffer& buffer, StringList& list) {
  const std::size_t count = buffer.ReadU16("string count");
  list.Read(buffer, count);
  return count;
}

// The `count` elements of one of the record's lists of lists, each read by read(i). While
// a trace records, each is a part of its own; otherwise the loop is left as plain as it was.
template <typename Read>
void ReadElements(CSaveBuffer& buffer, const char* list, std::size_t count, Read read) {
  if (!buffer.Trace()) [[likely]] {
    for (std::size_t i = 0; i < count; ++i) read();
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const ReadPart part(buffer, [&] { return std::string(list) + " " + std::to_string(i); });
    part.Count("elements", read());
  }
}

void WriteIntegerList(CSaveBuffer& buffer, const IntegerList& list) {
  buffer.WriteU16(static_cast<std::uint16_t>(list.size()));
  buffer.WriteU32Array(list.data(), list.size());
}

void WriteStringList(CSaveBuffer& buffer, const StringList& list) {
  buffer.WriteU16(static_cast<std::uint16_t>(list.size()));
  buffer.WriteBytes(reinterpret_cast<const std::uint8_t*>(list.StreamData()), list.StreamSize());
}

}  // namespace

std::size_t ReadPackedBools(CSaveBuffer& buffer, BoolSequence& sequence) {
  const std::size_t count = buffer.ReadU16("flag count");
  const std::uint8_t* bits =
      buffer.ReadBytes((count + 7) / 8, "flags");  // raises before allocating
  sequence.resize(count);
  auto* const run = reinterpret_cast<std::uint8_t*>(sequence.data());
  std::size_t i = 0;  // whole bytes, eight booleans at a time
  for (; i + 8 <= count; i += 8) std::memcpy(run + i, kUnpacked[bits[i / 8]].data(), 8);
  for (; i < count; ++i) run[i] = (bits[i / 8] >> (i % 8)) & 1;
  return count;
}

void WritePackedBools(CSaveBuffer& buffer, const BoolSequence& sequence) {
  buffer.WriteU16(static_cast<std::uint16_t>(sequence.size()));
  const std::size_t count = sequence.size();
  std::uint8_t* at = buffer.Extend((count + 7) / 8);
  const auto* const run = reinterpret_cast<const std::uint8_t*>(sequence.data());
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) *at++ = PackEight(run + i);
  if (i < count) {
    std::uint8_t last = 0;
    for (std::size_t k = 0; i + k < count; ++k)
      last |= static_cast<std::uint8_t>((run[i + k] != 0) << k);
    *at++ = last;
  }
  buffer.Extended(at);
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
