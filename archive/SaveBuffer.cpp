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

void CSaveBuffer::WriteToFile(const std::string& path,
                              const platform::FileIdentity* original) const {
  platform::WriteBack writeBack;
  StageToFile(path, writeBack, original);
  if (!writeBack.Commit()) {
    throw ConversionError("the converted save could not be put in place: " + path);
  }
}

void CSaveBuffer::StageToFile(const std::string& path, platform::WriteBack& writeBack,
                              const platform::FileIdentity* original) const {
  if (!writeBack.Stage(path, bytes_.data(), bytes_.size(), original)) {
    throw ConversionError("the converted save could not be written: " + path);
  }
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
  const std::size_t length = StringLengthAtCursor();
  std::string value(reinterpret_cast<const char*>(bytes_.data() + cursor_), length);
  cursor_ += length + 1;
  return value;
}

void CSaveBuffer::Skip(std::size_t count) {
  Require(count);
  cursor_ += count;
}

const std::uint8_t* CSaveBuffer::ReadBytes(std::size_t count) {
  Require(count);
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

void CSaveBuffer::WriteStringArray(const std::string* values, std::size_t count) {
  // A few dozen strings at a time: sized first, then copied while they are still in cache.
  constexpr std::size_t kGroup = 64;
  for (std::size_t first = 0; first < count; first += kGroup) {
    const std::size_t last = std::min(count, first + kGroup);
    std::size_t total = 0;
    for (std::size_t i = first; i < last; ++i) total += values[i].size() + 1;
    const std::size_t at = bytes_.size();
    bytes_.resize(at + total);
    std::uint8_t* out = bytes_.data() + at;
    const std::uint8_t* const end = out + total;
    for (std::size_t i = first; i < last; ++i) {
      const std::string& value = values[i];
      const std::size_t length = value.size();
      // Most strings are short, and copying sixteen bytes whatever the length costs less
      // than copying the exact length, whose branches the lengths' changes defeat. The
      // sixteen bytes lie in the string's storage when its capacity is 15 or more; those
      // past its end are overwritten by its end byte and the next string.
      if (length < 16 && value.capacity() >= 15 && end - out >= 16) {
        std::memcpy(out, value.data(), 16);
      } else {
        std::memcpy(out, value.data(), length);
      }
      out[length] = 0;
      out += length + 1;
    }
  }
}

void CSaveBuffer::ThrowReadPastEnd() {
  throw ConversionError("read past the end of the save data");
}
