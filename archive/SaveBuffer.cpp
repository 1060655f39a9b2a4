#include "archive/SaveBuffer.h"

#include <bit>
#include <cstring>

#include "platform/Platform.h"

void CSaveBuffer::ReadFromFile(const std::string& path) {
  bytes_.clear();
  cursor_ = 0;
  if (!platform::ReadWholeFile(path, bytes_)) bytes_.clear();
}

void CSaveBuffer::WriteToFile(const std::string& path) const {
  if (!platform::ReplaceFileContent(path, bytes_.data(), bytes_.size())) {
    throw ConversionError("the converted save could not be written: " + path);
  }
}

void CSaveBuffer::Require(std::size_t count) const {
  if (Remaining() < count) throw ConversionError("read past the end of the save data");
}

std::uint8_t CSaveBuffer::ReadU8() {
  Require(1);
  return bytes_[cursor_++];
}

std::uint16_t CSaveBuffer::ReadU16() {
  Require(2);
  const std::uint8_t* p = bytes_.data() + cursor_;
  cursor_ += 2;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t CSaveBuffer::TakeU32() {
  Require(4);
  const std::uint8_t* p = bytes_.data() + cursor_;
  cursor_ += 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint32_t CSaveBuffer::ReadU32() { return TakeU32(); }

float CSaveBuffer::ReadF32() { return std::bit_cast<float>(QuietNanBits(TakeU32())); }

SavePair CSaveBuffer::ReadPair() {
  Require(8);
  SavePair value;
  std::memcpy(value.data(), bytes_.data() + cursor_, value.size());
  cursor_ += value.size();
  return value;
}

SaveQuad CSaveBuffer::ReadQuad() {
  Require(16);
  SaveQuad value;
  std::memcpy(value.data(), bytes_.data() + cursor_, value.size());
  cursor_ += value.size();
  return value;
}

std::string CSaveBuffer::ReadString() {
  const std::uint8_t* begin = bytes_.data() + cursor_;
  const void* end = Remaining() == 0 ? nullptr : std::memchr(begin, 0, Remaining());
  if (end == nullptr) throw ConversionError("string without its terminating zero byte");
  const std::size_t length =
      static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - begin);
  std::string value(reinterpret_cast<const char*>(begin), length);
  cursor_ += value.size() + 1;
  return value;
}

void CSaveBuffer::Skip(std::size_t count) {
  Require(count);
  cursor_ += count;
}

void CSaveBuffer::WriteU16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void CSaveBuffer::WriteU32(std::uint32_t value) {
  const std::uint8_t le[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  bytes_.insert(bytes_.end(), le, le + 4);
}

void CSaveBuffer::WriteF32(float value) {
  WriteU32(QuietNanBits(std::bit_cast<std::uint32_t>(value)));
}

void CSaveBuffer::WriteString(const std::string& value) {
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  bytes_.push_back(0);
}

std::uint32_t QuietNanBits(std::uint32_t bits) {
  constexpr std::uint32_t kExponent = 0x7F800000u;
  constexpr std::uint32_t kMantissa = 0x007FFFFFu;
  constexpr std::uint32_t kQuietBit = 0x00400000u;
  const bool isNan = (bits & kExponent) == kExponent && (bits & kMantissa) != 0;
  return isNan ? bits | kQuietBit : bits;
}
