// The byte buffer that every save file passes through, and the encodings of the
// elementary values of the save format.
//
// Byte order: every multi-byte value is little-endian, least significant byte first,
// whatever the byte order of the machine. This file is the only place that knows it;
// record codecs read and write through these primitives and never shuffle bytes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Platform.h"

// Ends the conversion of a file whose data cannot be read: a read past the end,
// a string without its end, a slot count that cannot size the list, an invalid ClassID.
// Its text is for developers only; the user sees the console's conversion-error line.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using SavePair = std::array<std::uint8_t, 8>;   // two 32-bit words, carried byte for byte
using SaveQuad = std::array<std::uint8_t, 16>;  // four 32-bit words, carried byte for byte

class CSaveBuffer {
 public:
  CSaveBuffer() = default;
  explicit CSaveBuffer(std::vector<std::uint8_t> content) : bytes_(std::move(content)) {}

  // Fills this (new, empty) buffer with the whole file. A file that cannot be opened, is
  // empty, or cannot be read in full leaves the buffer empty, so AtEnd() is true: a
  // partly read file is never taken for a file padded with zeros.
  void ReadFromFile(const std::string& path);
  // Appends the rest of an open file to what the buffer holds, up to the size the file had
  // when it was opened. False, with the buffer as it was, if that cannot be read in full.
  bool ReadRestOfFile(platform::InputFile& file);
  bool AtEnd() const { return cursor_ == bytes_.size(); }

  // Replaces the file with the content in one step: a temporary file beside it is
  // written and made durable, then renamed over it, provided the file is still `original`
  // (when given) as it was when it was read. On any failure the file keeps its content
  // and ConversionError is raised.
  void WriteToFile(const std::string& path, const platform::FileIdentity* original = nullptr) const;
  // The same, as one file of a batch that `writeBack` puts in place when it is committed.
  void StageToFile(const std::string& path, platform::WriteBack& writeBack,
                   const platform::FileIdentity* original) const;

  // Reads: each takes its value at the cursor and moves past it. With too few bytes
  // left they raise ConversionError and leave the cursor where it was.
  std::uint8_t ReadU8();
  std::uint16_t ReadU16();
  std::uint32_t ReadU32();
  float ReadF32();
  SavePair ReadPair();
  SaveQuad ReadQuad();
  std::string ReadString();
  void Skip(std::size_t count);
  // The next `count` bytes as they stand, valid while the buffer lives.
  const std::uint8_t* ReadBytes(std::size_t count);
  // `count` u32 values in a row, appended to `out`: one bounds check and one copy.
  template <typename Container>
  void ReadU32Array(std::size_t count, Container& out);
  // `count` strings in a row, each appended to `out` (a list of std::string) as it is read.
  template <typename Container>
  void ReadStringArray(std::size_t count, Container& out);
  // `count` strings in a row, left where they stand: calls end(offset) with the offset past
  // each one's 0 byte, counted from the first one's start, and returns that start, valid
  // while the buffer lives. On a string without its end the cursor stays where it was.
  template <typename End>
  const std::uint8_t* ReadStringRun(std::size_t count, End end);

  // Writes: each appends its value at the end.
  void WriteU8(std::uint8_t value) { bytes_.push_back(value); }
  void WriteU16(std::uint16_t value);
  void WriteU32(std::uint32_t value);
  void WriteF32(float value);
  // Room for `count` more bytes at the end, filled through the pointer with the Put functions
  // below: a record's run of fields grows the content once instead of once for each field.
  std::uint8_t* Extend(std::size_t count) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + count);
    return bytes_.data() + at;
  }
  void WritePair(const SavePair& value) { WriteBytes(value.data(), value.size()); }
  void WriteQuad(const SaveQuad& value) { WriteBytes(value.data(), value.size()); }
  void WriteString(const std::string& value);
  // `count` u32 values in a row, in one copy.
  void WriteU32Array(const std::uint32_t* values, std::size_t count);
  // `count` strings in a row, in one growth of the content.
  void WriteStringArray(const std::string* values, std::size_t count);
  // Bytes as they stand.
  void WriteBytes(const std::uint8_t* data, std::size_t count) {
    bytes_.insert(bytes_.end(), data, data + count);
  }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::size_t Cursor() const { return cursor_; }
  std::size_t Remaining() const { return bytes_.size() - cursor_; }
  void Reserve(std::size_t size) { bytes_.reserve(size); }
  // Hands the content's storage over (this buffer is left empty), so that it can serve
  // another buffer; and takes such storage as the room for this new, empty buffer.
  std::vector<std::uint8_t> ReleaseStorage();
  void ReuseStorage(std::vector<std::uint8_t> storage);

 private:
  // Throws unless `count` bytes remain after the cursor.
  void Require(std::size_t count) const {
    if (Remaining() < count) ThrowReadPastEnd();
  }
  [[noreturn]] static void ThrowReadPastEnd();
  // The length of the string at the cursor, up to its 0 byte; throws if it has none.
  std::size_t StringLengthAtCursor() const { return StringLengthAt(cursor_); }
  std::size_t StringLengthAt(std::size_t position) const;
  std::uint32_t TakeU32();

  std::vector<std::uint8_t> bytes_;
  std::size_t cursor_ = 0;
};

// A signalling NaN comes out as the quiet NaN of the same sign and payload (bit 22 set),
// as a pass through a floating-point register would give; every other pattern is kept.
inline std::uint32_t QuietNanBits(std::uint32_t bits) {
  constexpr std::uint32_t kExponent = 0x7F800000u;
  constexpr std::uint32_t kMantissa = 0x007FFFFFu;
  constexpr std::uint32_t kQuietBit = 0x00400000u;
  const bool isNan = (bits & kExponent) == kExponent && (bits & kMantissa) != 0;
  return isNan ? bits | kQuietBit : bits;
}

// The encodings of the Write functions, at `at`, which each moves past its value.
inline void PutU8(std::uint8_t*& at, std::uint8_t value) { *at++ = value; }
inline void PutU32(std::uint8_t*& at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
  at += 4;
}
inline void PutF32(std::uint8_t*& at, float value) {
  PutU32(at, QuietNanBits(std::bit_cast<std::uint32_t>(value)));
}
inline void PutBytes(std::uint8_t*& at, const std::uint8_t* data, std::size_t count) {
  std::memcpy(at, data, count);
  at += count;
}
template <std::size_t N>
void PutBytes(std::uint8_t*& at, const std::array<std::uint8_t, N>& bytes) {
  PutBytes(at, bytes.data(), N);
}

inline void CSaveBuffer::WriteU16(std::uint16_t value) {
  const std::uint8_t le[2] = {static_cast<std::uint8_t>(value),
                              static_cast<std::uint8_t>(value >> 8)};
  WriteBytes(le, 2);
}

inline void CSaveBuffer::WriteU32(std::uint32_t value) {
  const std::uint8_t le[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  WriteBytes(le, 4);
}

// The small reads are inline: the records' readers call them field by field.
inline std::uint8_t CSaveBuffer::ReadU8() {
  Require(1);
  return bytes_[cursor_++];
}

inline std::uint16_t CSaveBuffer::ReadU16() {
  Require(2);
  const std::uint8_t* p = bytes_.data() + cursor_;
  cursor_ += 2;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t CSaveBuffer::TakeU32() {
  Require(4);
  const std::uint8_t* p = bytes_.data() + cursor_;
  cursor_ += 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline std::uint32_t CSaveBuffer::ReadU32() { return TakeU32(); }

inline float CSaveBuffer::ReadF32() { return std::bit_cast<float>(QuietNanBits(TakeU32())); }

template <typename Container>
void CSaveBuffer::ReadU32Array(std::size_t count, Container& out) {
  if (count > Remaining() / 4) throw ConversionError("u32 array runs past the end of the data");
  const std::uint8_t* p = bytes_.data() + cursor_;
  if constexpr (std::endian::native == std::endian::little &&
                requires { out.data(); }) {  // contiguous, same layout: one copy
    const std::size_t first = out.size();
    out.resize(first + count);
    if (count > 0) std::memcpy(out.data() + first, p, count * 4);  // an empty list has no data
  } else {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
      out.push_back(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                    std::uint32_t{p[3]} << 24);
    }
  }
  cursor_ += count * 4;
}

inline std::size_t CSaveBuffer::StringLengthAt(std::size_t position) const {
  const std::uint8_t* const begin = bytes_.data() + position;
  const std::size_t remaining = bytes_.size() - position;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Sixteen bytes at a time, as two words: in (w - 0x01...) & ~w & 0x80..., the lowest
    // set bit stands in the first 0 byte of w (the borrow may set bits above it, never
    // below). Most strings end within the first sixteen bytes, so one step finds them.
    const auto zeros = [](const std::uint8_t* at) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
    };
    for (; remaining - i >= 16; i += 16) {
      const std::uint64_t low = zeros(begin + i), high = zeros(begin + i + 8);
      if ((low | high) != 0) {
        const int bit = low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(high);
        return i + static_cast<std::size_t>(bit) / 8;
      }
    }
  }
  for (; i < remaining; ++i) {
    if (begin[i] == 0) return i;
  }
  throw ConversionError("string without its terminating zero byte");
}

template <typename Container>
void CSaveBuffer::ReadStringArray(std::size_t count, Container& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = StringLengthAtCursor();
    const char* at = reinterpret_cast<const char*>(bytes_.data() + cursor_);
    if (length < 15 && Remaining() >= 15) {
      out.emplace_back(at, 15).resize(length);
    } else {
      out.emplace_back(at, length);
    }
    cursor_ += length + 1;
  }
}

template <typename End>
const std::uint8_t* CSaveBuffer::ReadStringRun(std::size_t count, End end) {
  const std::uint8_t* const run = bytes_.data() + cursor_;
  const std::size_t remaining = Remaining();
  std::size_t found = 0, last = 0, i = 0;
  const auto take = [&](std::size_t zero) {
    last = zero + 1;
    end(last);
    ++found;
  };
  if constexpr (std::endian::native == std::endian::little) {
    // Every 0 byte of the run, eight bytes at a time: in ~(((w & 0x7F...) + 0x7F...) | w |
    // 0x7F...) bit 7 of a byte is set exactly when the byte is 0, as no carry leaves a byte.
    // The strings are short, so one word often ends several.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    for (; found < count && remaining - i >= 8; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, run + i, 8);
      std::uint64_t zeros = ~(((word & kLow7) + kLow7) | word | kLow7);
      for (; zeros != 0 && found < count; zeros &= zeros - 1) {
        take(i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8);
      }
    }
  }
  for (; found < count && i < remaining; ++i) {
    if (run[i] == 0) take(i);
  }
  if (found < count) throw ConversionError("string without its terminating zero byte");
  cursor_ += last;
  return run;
}
