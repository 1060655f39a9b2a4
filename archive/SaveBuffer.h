// The byte buffer that every save file passes through, and the encodings of the
// elementary values of the save format.
//
// Byte order: every multi-byte value is little-endian, least significant byte first,
// whatever the byte order of the machine. This file is the only place that knows it;
// record codecs read and write through these primitives and never shuffle bytes.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Portability.h"
#include "archive/ReadTrace.h"
#include "archive/RecordArena.h"
#include "archive/SaveVersions.h"

// Ends the conversion of a file whose data cannot be read: a read past the end,
// a string without its end, a slot count that cannot size the list, an invalid ClassID.
// Its text is for developers only; the user sees the console's conversion-error line.
class ConversionError : public std::exception {
 public:
  explicit ConversionError(ReadPlace place) : place_(std::move(place)) {}
  const ReadPlace& Place() const { return place_; }
  // The place in words, made when first asked for: a load that fails does not ask.
  const char* what() const noexcept override;

 private:
  ReadPlace place_;
  mutable std::string message_;
};

class ReadPart;

using SavePair = std::array<std::uint8_t, 8>;   // two 32-bit words, carried byte for byte
using SaveQuad = std::array<std::uint8_t, 16>;  // four 32-bit words, carried byte for byte

// Reads go over the content the buffer was made with; writes append to a content of its
// own, which Bytes() gives. A buffer is read or written, never both: a test that reads back
// what it wrote reads a new buffer made with those bytes.
class CSaveBuffer {
 public:
  CSaveBuffer() = default;
  // Content to be read in the layout of `sourceVersion`, held by the buffer.
  explicit CSaveBuffer(std::vector<std::uint8_t> content,
                       std::uint32_t sourceVersion = kSaveVersion)
      : bytes_(std::move(content)),
        data_(bytes_.data()),
        size_(bytes_.size()),
        sourceVersion_(sourceVersion) {}
  // Content to be read that the caller holds, unchanged, while the buffer lives.
  explicit CSaveBuffer(std::span<const std::uint8_t> content,
                       std::uint32_t sourceVersion = kSaveVersion)
      : data_(content.data()), size_(content.size()), sourceVersion_(sourceVersion) {}
  // A copy would read the other buffer's content.
  CSaveBuffer(const CSaveBuffer&) = delete;
  CSaveBuffer& operator=(const CSaveBuffer&) = delete;
  CSaveBuffer(CSaveBuffer&&) = default;  // a vector moved keeps its storage
  CSaveBuffer& operator=(CSaveBuffer&&) = default;

  // The version of the save being read, which every version-dependent reader consults: the
  // newest one until the load has read the file's header.
  std::uint32_t SourceVersion() const { return sourceVersion_; }
  void SetSourceVersion(std::uint32_t version) { sourceVersion_ = version; }
  // The trace that the reads record into, or none (the usual case: nothing is recorded).
  ReadTrace* Trace() const { return trace_; }
  void SetTrace(ReadTrace* trace) { trace_ = trace; }

  // The allocator of what the reads make (the objects a record points to): the memory of
  // the load that reads. Without one, the heap.
  RecordMemory Records() const { return records_; }
  void SetRecords(RecordMemory records) { records_ = records; }

  // Whether the records read may leave long runs of the content where they stand, as views,
  // instead of copying them: the reader then keeps the content unchanged while the records
  // live. Not unless set, as the content often goes before the records do.
  bool ViewsAllowed() const { return viewsAllowed_; }
  void AllowViews(bool allowed) { viewsAllowed_ = allowed; }
  // The bytes of the content that records read so far view.
  std::size_t ViewedBytes() const { return viewedBytes_; }
  void AddViewedBytes(std::size_t count) { viewedBytes_ += count; }

  bool AtEnd() const { return cursor_ == size_; }

  // Reads: each takes its value at the cursor and moves past it. With too few bytes
  // left they raise ConversionError and leave the cursor where it was. `field` names what
  // is read, for the place of a failure that a trace records; it costs nothing otherwise.
  std::uint8_t ReadU8(const char* field = nullptr);
  std::uint16_t ReadU16(const char* field = nullptr);
  std::uint32_t ReadU32(const char* field = nullptr);
  float ReadF32(const char* field = nullptr);
  SavePair ReadPair(const char* field = nullptr);
  SaveQuad ReadQuad(const char* field = nullptr);
  // The string's bytes without its 0 byte, where they stand: valid while the content is.
  std::string_view ReadString(const char* field = nullptr);
  void Skip(std::size_t count, const char* field = nullptr);
  // The next `count` bytes as they stand, valid while the buffer lives.
  const std::uint8_t* ReadBytes(std::size_t count, const char* field = nullptr);
  // `count` u32 values in a row, as the content holds them, valid while it does: one bounds
  // check, the count's against the bytes left before it is multiplied.
  std::span<const std::uint8_t> ReadU32Run(std::size_t count, const char* field = nullptr);
  // `count` u32 values in a row, appended to `out`: one bounds check and one copy.
  template <typename Container>
  void ReadU32Array(std::size_t count, Container& out, const char* field = nullptr);
  // `count` strings in a row, left where they stand: their bytes, each string's 0 byte
  // included, valid while the buffer lives. On a string without its end the cursor stays
  // where it was.
  std::span<const std::uint8_t> ReadStringRun(std::size_t count, const char* field = nullptr);

  // `count` items of `size` bytes each, skipped; the count is checked against the bytes
  // left before it is multiplied, so that no product can wrap.
  void SkipItems(std::uint64_t count, std::size_t size, const char* field = nullptr);

  // Raises ConversionError for the field at `offset`, in the parts being read, after
  // recording the place into the trace, if one is recording. `count` is the count or
  // ClassID read, `needed` the bytes the field needs, in 64 bits whatever the target's
  // size_t.
  [[noreturn]] void Fail(ReadProblem problem, const char* field, std::size_t offset,
                         std::int64_t count = 0, std::uint64_t needed = 0) const;

  // Writes: each appends its value at the end. The records put most of their fields with
  // the Put functions below; WritePair, WriteQuad and WriteF32 complete the primitives for
  // the tests and test writers.
  void WriteU8(std::uint8_t value) { bytes_.push_back(value); }
  void WriteU16(std::uint16_t value);
  void WriteU32(std::uint32_t value);
  void WriteF32(float value);
  // Room for `count` more bytes at the end, filled through the pointer with the Put functions
  // below: a record's run of fields grows the content once instead of once for each field.
  // The writer then hands the pointer, moved past what it put, to Extended.
  std::uint8_t* Extend(std::size_t count) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + count);
    return bytes_.data() + at;
  }
  // Checks, in builds with assertions, that the Put functions filled the room of the last
  // Extend exactly: a size counted by hand that disagrees with the fields is caught here.
  void Extended([[maybe_unused]] const std::uint8_t* at) const {
    assert(at == bytes_.data() + bytes_.size() &&
           "a record wrote other than the bytes it reserved");
  }
  void WritePair(const SavePair& value) { WriteBytes(value.data(), value.size()); }
  void WriteQuad(const SaveQuad& value) { WriteBytes(value.data(), value.size()); }
  void WriteString(const std::string& value);
  // `count` u32 values in a row, in one copy.
  void WriteU32Array(const std::uint32_t* values, std::size_t count);
  // Bytes as they stand.
  void WriteBytes(const std::uint8_t* data, std::size_t count) {
    bytes_.insert(bytes_.end(), data, data + count);
  }

  // What was written.
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  // Hands what was written over; the buffer is left empty.
  std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }
  // What is read.
  std::span<const std::uint8_t> Content() const { return {data_, size_}; }
  std::size_t Cursor() const { return cursor_; }
  std::size_t Remaining() const { return size_ - cursor_; }
  void Reserve(std::size_t size) { bytes_.reserve(size); }
  // Takes storage that served before (a file's content, read) as the room for this new,
  // empty buffer's writes.
  void ReuseStorage(std::vector<std::uint8_t> storage);

 private:
  // Throws unless `count` bytes remain after the cursor.
  void Require(std::size_t count, const char* field) const {
    if (Remaining() < count) Fail(ReadProblem::kPastEnd, field, cursor_, 0, count);
  }
  // The length of the string at the cursor, up to its 0 byte; throws if it has none.
  std::size_t StringLengthAtCursor(const char* field) const;
  std::uint32_t TakeU32(const char* field);

  std::vector<std::uint8_t> bytes_;     // written, or the content held for reading
  const std::uint8_t* data_ = nullptr;  // read
  std::size_t size_ = 0;
  std::size_t cursor_ = 0;
  std::uint32_t sourceVersion_ = kSaveVersion;
  ReadTrace* trace_ = nullptr;
  RecordMemory records_;
  bool viewsAllowed_ = false;
  std::size_t viewedBytes_ = 0;
  friend class ReadPart;
  const ReadPart* innermost_ = nullptr;  // the part being read, which holds the one it lies in
};

// A part of the save that a reader is reading, for the place of a failure and the trace that
// records the outline: opened by the constructor at the cursor, closed by the destructor.
// The parts being read make a chain on the stack, so that a failure names them without a
// second read; their names become texts only for a failure or a trace.
class ReadPart {
 public:
  // "VariableData"; "table entry 3", the part's number in its list.
  ReadPart(CSaveBuffer& buffer, const char* label) : ReadPart(buffer, label, kNoNumber) {}
  ReadPart(CSaveBuffer& buffer, const char* label, std::size_t number)
      : buffer_(buffer),
        trace_(buffer.Trace()),
        outer_(buffer.innermost_),
        label_(label),
        number_(number) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push  // the destructor takes the part's address back out
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    buffer.innermost_ = this;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    if (trace_) [[unlikely]]
      Open(*trace_);
  }
  ReadPart(const ReadPart&) = delete;
  ReadPart& operator=(const ReadPart&) = delete;
  ~ReadPart() {
    buffer_.innermost_ = outer_;
    if (trace_) [[unlikely]]
      Close(*trace_);
  }
  // Completes the part's name once it is read at its start: ", key 17", ", ClassID 1".
  void Detail(const char* label, std::int64_t value) {
    detailLabel_ = label;
    detail_ = value;
    if (trace_) [[unlikely]]
      Rename(*trace_);
  }
  // Notes one of the part's counts as read.
  void Count(const char* what, std::uint64_t count) const {
    if (trace_) [[unlikely]] {
      trace_->outline[index_].counts.emplace_back(what, count);
    }
  }
  // "table entry 3, key 17"
  std::string Name() const;
  // The names of this part and the ones it lies in, from the top down.
  std::vector<std::string> Path() const;

 private:
  static constexpr std::size_t kNoNumber = ~std::size_t{0};
  void Open(ReadTrace& trace);
  void Rename(ReadTrace& trace);
  void Close(ReadTrace& trace) noexcept;
  CSaveBuffer& buffer_;
  ReadTrace* const trace_;  // the buffer's, which stays the same while a part is read
  const ReadPart* outer_;
  const char* label_;
  std::size_t number_;
  const char* detailLabel_ = nullptr;
  std::int64_t detail_ = 0;
  std::size_t index_ = 0;  // in the trace's outline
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
  PutU32(at, QuietNanBits(portable::BitCast<std::uint32_t>(value)));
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
inline std::uint8_t CSaveBuffer::ReadU8(const char* field) {
  Require(1, field);
  return data_[cursor_++];
}

inline std::uint16_t CSaveBuffer::ReadU16(const char* field) {
  Require(2, field);
  const std::uint8_t* p = data_ + cursor_;
  cursor_ += 2;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t CSaveBuffer::TakeU32(const char* field) {
  Require(4, field);
  const std::uint8_t* p = data_ + cursor_;
  cursor_ += 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline std::uint32_t CSaveBuffer::ReadU32(const char* field) { return TakeU32(field); }

inline float CSaveBuffer::ReadF32(const char* field) {
  return portable::BitCast<float>(QuietNanBits(TakeU32(field)));
}

inline std::span<const std::uint8_t> CSaveBuffer::ReadU32Run(std::size_t count, const char* field) {
  if (count > Remaining() / 4) {
    Fail(ReadProblem::kCountPastEnd, field, cursor_, static_cast<std::int64_t>(count),
         std::uint64_t{count} * 4);
  }
  const std::span<const std::uint8_t> run(data_ + cursor_, count * 4);
  cursor_ += count * 4;
  return run;
}

template <typename Container>
void CSaveBuffer::ReadU32Array(std::size_t count, Container& out, const char* field) {
  const std::uint8_t* p = ReadU32Run(count, field).data();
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
}

inline std::size_t CSaveBuffer::StringLengthAtCursor(const char* field) const {
  const std::uint8_t* const begin = data_ + cursor_;
  const std::size_t remaining = size_ - cursor_;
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
  Fail(ReadProblem::kStringWithoutEnd, field, cursor_);
}

inline void CSaveBuffer::Skip(std::size_t count, const char* field) {
  Require(count, field);
  cursor_ += count;
}

inline std::string_view CSaveBuffer::ReadString(const char* field) {
  const std::size_t length = StringLengthAtCursor(field);
  const std::string_view value(reinterpret_cast<const char*>(data_ + cursor_), length);
  cursor_ += length + 1;
  return value;
}

inline std::span<const std::uint8_t> CSaveBuffer::ReadStringRun(std::size_t count,
                                                                const char* field) {
  const std::uint8_t* const run = data_ + cursor_;
  const std::size_t remaining = Remaining();
  std::size_t left = count, i = 0;  // strings whose end is still to be found; bytes looked at
  const auto take = [&](std::size_t length) {
    cursor_ += length;
    return std::span<const std::uint8_t>(run, length);
  };
  if (left == 0) return take(0);
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: in ~(((w & 0x7F...) + 0x7F...) | w | 0x7F...) bit 7 of a byte is
    // set exactly when the byte is 0, as no carry leaves a byte. The 0 bytes of a word are
    // counted at once, and looked at one by one only in the word that ends the run.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    for (; remaining - i >= 8; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, run + i, 8);
      std::uint64_t zeros = ~(((word & kLow7) + kLow7) | word | kLow7);
      // Each byte's bit 7, moved to its bit 0, summed into the top byte by the product.
      const std::size_t found = static_cast<std::size_t>((zeros >> 7) * kOnes >> 56);
      if (found >= left) {
        for (; left > 1; --left) zeros &= zeros - 1;
        return take(i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8 + 1);
      }
      left -= found;
    }
  }
  for (; i < remaining; ++i) {
    if (run[i] == 0 && --left == 0) return take(i + 1);
  }
  // The place of the string without its end: past the last 0 byte.
  std::size_t last = remaining;
  while (last > 0 && run[last - 1] != 0) --last;
  Fail(ReadProblem::kStringWithoutEnd, field, cursor_ + last);
}
