#include "archive/SaveBuffer.h"

#include <algorithm>
#include <cstring>

void CSaveBuffer::ReuseStorage(std::vector<std::uint8_t> storage) {
  bytes_ = std::move(storage);
  bytes_.clear();  // keeps the room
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

std::string_view CSaveBuffer::ReadString(const char* field) {
  const std::size_t length = StringLengthAtCursor(field);
  const std::string_view value(reinterpret_cast<const char*>(data_ + cursor_), length);
  cursor_ += length + 1;
  return value;
}

void CSaveBuffer::Skip(std::size_t count, const char* field) {
  Require(count, field);
  cursor_ += count;
}

void CSaveBuffer::SkipItems(std::uint64_t count, std::size_t size, const char* field) {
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
  place.left = size_ - offset;
  if (trace_) {
    for (const std::size_t part : trace_->open) place.path.push_back(trace_->outline[part].name);
    trace_->failure = place;
  }
  throw ConversionError(DescribePlace(place));
}

void ReadPart::Open(ReadTrace& trace, std::string name) {
  index_ = trace.outline.size();
  trace.outline.push_back({trace.open.size(), std::move(name), buffer_.Cursor(), 0, {}});
  trace.open.push_back(index_);
}

void ReadPart::Close(ReadTrace& trace) {
  trace.outline[index_].length = buffer_.Cursor() - trace.outline[index_].offset;
  trace.open.pop_back();
}
