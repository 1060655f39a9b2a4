/*
 * Carries out the bulk reads and writes, reports failures and names the parts being read. A read
 * checks its bounds before it moves the cursor; a failed check ends in Fail, which collects the
 * path from the chain of open ReadPart objects, stores the place in the trace and throws. With a
 * trace set, a part enters the outline when opened and gets its length when closed, also while an
 * exception unwinds.
 */
#include "archive/SaveBuffer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

void CSaveBuffer::ReuseStorage(std::vector<std::uint8_t> storage) {
  bytes_ = std::move(storage);
  bytes_.clear();  // keeps the room
  // The read side must not point into storage that the writes will refill or move.
  data_ = nullptr;
  size_ = cursor_ = 0;
}

SavePair CSaveBuffer::ReadPair(const char* field) {
  Require(8, field);
  SavePair value;
  std::memcpy(value.data(), data_ + cursor_, value.size());
  cursor_ += value.size();
  return value;
}

SaveQuad CSaveBuffer::ReadQuad(const char* field) {
  Require(16, field);
  SaveQuad value;
  std::memcpy(value.data(), data_ + cursor_, value.size());
  cursor_ += value.size();
  return value;
}

void CSaveBuffer::SkipItems(std::uint64_t count, std::size_t size, const char* field) {
  // Dividing avoids the product: with 20 bytes left and items of 8, the limit is 2, so a count of
  // 3 fails, needing 24. The size must not be 0.
  if (count > Remaining() / size) {
    Fail(ReadProblem::kPastEnd, field, cursor_, 0,
         count * size);  // 64 bits: a u32 count times a small size cannot wrap
  }
  cursor_ += static_cast<std::size_t>(count) * size;
}

const std::uint8_t* CSaveBuffer::ReadBytes(std::size_t count, const char* field) {
  Require(count, field);
  const std::uint8_t* bytes = data_ + cursor_;
  cursor_ += count;
  return bytes;
}

void CSaveBuffer::WriteU32Array(const std::uint32_t* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    WriteBytes(reinterpret_cast<const std::uint8_t*>(values), count * 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) WriteU32(values[i]);
  }
}

void CSaveBuffer::WriteF32(float value) {
  // A signalling NaN such as 0x7F800001 is written as 0x7FC00001.
  WriteU32(QuietNanBits(portable::BitCast<std::uint32_t>(value)));
}

void CSaveBuffer::WriteString(const std::string& value) {
  // The terminating 0 of the string's own storage is the stream's end byte.
  WriteBytes(reinterpret_cast<const std::uint8_t*>(value.c_str()), value.size() + 1);
}

void CSaveBuffer::Fail(ReadProblem problem, const char* field, std::size_t offset,
                       std::int64_t count, std::uint64_t needed) const {
  ReadPlace place;
  place.field = field ? field : "";
  place.offset = offset;
  place.problem = problem;
  place.count = count;
  place.needed = needed;
  // The offset must not lie past the end, or this difference wraps.
  place.left = size_ - offset;
  // The path is taken before the throw, as unwinding takes the parts off the chain.
  if (innermost_) place.path = innermost_->Path();
  if (trace_) trace_->failure = place;
  throw ConversionError(std::move(place));
}

const char* ConversionError::what() const noexcept {
  if (message_.empty()) {
    try {
      message_ = DescribePlace(place_);
    } catch (...) {  // no memory for the words
      // Nothing may escape a noexcept function. The message stays empty, so a later call tries
      // again.
      return "the save is damaged";
    }
  }
  return message_.c_str();
}

void ReadPart::Rename(ReadTrace& trace) { trace.outline[index_].name = Name(); }

std::string ReadPart::Name() const {
  // Made in one piece, as a trace names every part it reads.
  std::string name;
  name.reserve(48);
  auto putNumber = [&](auto value) {
    char digits[24];  // any 64-bit value, its sign included
    name.push_back(' ');
    // No 0 byte follows the digits; the returned pointer marks their end.
    name.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  name.append(label_);
  if (number_ != kNoNumber) putNumber(number_);
  if (detailLabel_) {
    name.append(", ").append(detailLabel_);
    putNumber(detail_);
  }
  return name;
}

std::vector<std::string> ReadPart::Path() const {
  std::vector<std::string> path;
  for (const ReadPart* part = this; part; part = part->outer_) path.push_back(part->Name());
  std::reverse(path.begin(), path.end());
  return path;
}

void ReadPart::Open(ReadTrace& trace) {
  std::size_t depth = 0;
  for (const ReadPart* part = outer_; part; part = part->outer_) ++depth;
  // An index stays valid when parts opened inside this one make the vector move its elements.
  index_ = trace.outline.size();
  trace.outline.push_back({depth, Name(), buffer_.Cursor(), 0, {}});
  if (trace.sink) trace.sink->Open(trace);
}

void ReadPart::Close(ReadTrace& trace) noexcept {
  // After a failure the cursor stands where the last good read left it: a part opened at 100 that
  // fails at 187 gets length 87.
  trace.outline[index_].length = buffer_.Cursor() - trace.outline[index_].offset;
  if (trace.sink) {  // the parts nest: this one is the last
    trace.sink->Close(trace.outline.back());
    trace.outline.pop_back();
  }
}
