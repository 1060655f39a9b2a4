#include "archive/SaveBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Platform.h"

void CSaveBuffer::ReadFromFile(const std::string& path) {
  bytes_.clear();
  cursor_ = 0;
  platform::InputFile file;
  if (platform::OpenInputFile(path, file)) ReadRestOfFile(file);
}

bool CSaveBuffer::ReadRestOfFile(platform::InputFile& file) {
  const std::size_t had = bytes_.size();
  if (platform::ReadUpTo(file, bytes_, static_cast<std::size_t>(-1))) return true;
  bytes_.resize(had);
  return false;
}

platform::Status CSaveBuffer::WriteToFile(const std::string& path,
                                          const platform::FileIdentity* original) const {
  return platform::ReplaceFileContent(path, bytes_.data(), bytes_.size(), original);
}

platform::Status CSaveBuffer::StageToFile(const std::string& path, platform::WriteBack& writeBack,
                                          const platform::FileIdentity* original) const {
  return writeBack.Stage(path, bytes_.data(), bytes_.size(), original);
}

std::vector<std::uint8_t> CSaveBuffer::ReleaseStorage() {
  cursor_ = 0;
  return std::move(bytes_);
}

void CSaveBuffer::ReuseStorage(std::vector<std::uint8_t> storage) {
  bytes_ = std::move(storage);
  bytes_.clear();  // keeps the room
  cursor_ = 0;
}

SavePair CSaveBuffer::ReadPair(const char* field) {
  Require(8, field);
  SavePair value;
  std::memcpy(value.data(), bytes_.data() + cursor_, value.size());
  cursor_ += value.size();
  return value;
}

SaveQuad CSaveBuffer::ReadQuad(const char* field) {
  Require(16, field);
  SaveQuad value;
  std::memcpy(value.data(), bytes_.data() + cursor_, value.size());
  cursor_ += value.size();
  return value;
}

std::string CSaveBuffer::ReadString(const char* field) {
  const std::size_t length = StringLengthAtCursor(field);
  std::string value(reinterpret_cast<const char*>(bytes_.data() + cursor_), length);
  cursor_ += length + 1;
  return value;
}

void CSaveBuffer::Skip(std::size_t count, const char* field) {
  Require(count, field);
  cursor_ += count;
}

const std::uint8_t* CSaveBuffer::ReadBytes(std::size_t count, const char* field) {
  Require(count, field);
  const std::uint8_t* bytes = bytes_.data() + cursor_;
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
  WriteU32(QuietNanBits(std::bit_cast<std::uint32_t>(value)));
}

void CSaveBuffer::WriteString(const std::string& value) {
  // The terminating 0 of the string's own storage is the stream's end byte.
  WriteBytes(reinterpret_cast<const std::uint8_t*>(value.c_str()), value.size() + 1);
}

void CSaveBuffer::Fail(ReadProblem problem, const char* field, std::size_t offset,
                       std::int64_t count, std::size_t needed) const {
  ReadPlace place;
  place.field = field ? field : "";
  place.offset = offset;
  place.problem = problem;
  place.count = count;
  place.needed = needed;
  place.left = bytes_.size() - offset;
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
  if (trace.sink) trace.sink->Open(trace);
}

void ReadPart::Close(ReadTrace& trace) noexcept {
  trace.outline[index_].length = buffer_.Cursor() - trace.outline[index_].offset;
  trace.open.pop_back();
  if (trace.sink) {  // the parts nest: this one is the last
    trace.sink->Close(trace.outline.back());
    trace.outline.pop_back();
  }
}
