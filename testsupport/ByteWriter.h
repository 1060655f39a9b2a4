// Little-endian appends, for composing byte fixtures that read like the layouts they stand
// for. Written without the buffer's own writers, so that a test does not check the tool's
// encoding against itself. Test support only.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive/SaveBuffer.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
 public:
  ByteWriter& U8(std::uint32_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    return *this;
  }
  ByteWriter& U16(std::uint32_t value) { return U8(value).U8(value >> 8); }
  ByteWriter& U32(std::uint32_t value) { return U16(value).U16(value >> 16); }
  ByteWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
  ByteWriter& F32(float value) { return U32(portable::BitCast<std::uint32_t>(value)); }
  ByteWriter& Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  template <std::size_t N>
  ByteWriter& Raw(const std::array<std::uint8_t, N>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ByteWriter& Raw(const ByteWriter& more) { return Raw(more.bytes()); }
  // The text's bytes, then a 0 byte.
  ByteWriter& String(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return U8(0);
  }
  // Fields whose values do not matter. The default is never 0, so that no string can end
  // inside them.
  ByteWriter& Fill(std::size_t count, std::uint8_t value = 0xA5) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // A buffer that reads the bytes built so far, or only the first `length` of them.
  // A buffer over the bytes (the first `length` of them), read in the layout of `version`.
  CSaveBuffer Reader() const { return CSaveBuffer(bytes_); }
  CSaveBuffer ReaderFor(std::uint32_t version) const { return CSaveBuffer(bytes_, version); }
  CSaveBuffer Reader(std::size_t length, std::uint32_t version = kSaveVersion) const {
    return CSaveBuffer(Bytes(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length)),
                       version);
  }

 private:
  Bytes bytes_;
};

// The parts one after the other.
inline ByteWriter Concat(std::initializer_list<ByteWriter> parts) {
  ByteWriter whole;
  for (const ByteWriter& part : parts) whole.Raw(part);
  return whole;
}

// An N-byte block of the bytes first, first + 1, ...: every byte differs from its neighbours.
template <std::size_t N>
std::array<std::uint8_t, N> Filled(std::uint8_t first) {
  std::array<std::uint8_t, N> block;
  for (std::size_t i = 0; i < N; ++i) block[i] = static_cast<std::uint8_t>(first + i);
  return block;
}

}  // namespace testsupport
