// Test support: stream fixtures built field by field, so that they read like the layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "archive/SaveBuffer.h"

namespace tasks_test {

// Appends each field in its stream encoding through the buffer's own writers.
class StreamBuilder {
 public:
  StreamBuilder& U8(std::uint8_t value) {
    out_.WriteU8(value);
    return *this;
  }
  StreamBuilder& U32(std::uint32_t value) {
    out_.WriteU32(value);
    return *this;
  }
  StreamBuilder& F32(float value) {
    out_.WriteF32(value);
    return *this;
  }
  StreamBuilder& Str(const std::string& value) {
    out_.WriteString(value);
    return *this;
  }
  // Fixed-size fields whose values do not matter; never 0, so no string can end inside them.
  StreamBuilder& Filler(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out_.WriteU8(0xA5);
    return *this;
  }
  StreamBuilder& Zeros(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out_.WriteU8(0);
    return *this;
  }
  StreamBuilder& Then(const StreamBuilder& more) {
    for (std::uint8_t byte : more.Bytes()) out_.WriteU8(byte);
    return *this;
  }

  const std::vector<std::uint8_t>& Bytes() const { return out_.Bytes(); }
  std::size_t Size() const { return out_.Bytes().size(); }
  // A buffer that reads the bytes built so far, or only the first `length` of them.
  CSaveBuffer Reader() const { return CSaveBuffer(out_.Bytes()); }
  CSaveBuffer Reader(std::size_t length) const {
    return CSaveBuffer(std::vector<std::uint8_t>(Bytes().begin(), Bytes().begin() + length));
  }

 private:
  CSaveBuffer out_;
};

// The parts one after the other.
inline StreamBuilder Concat(std::initializer_list<StreamBuilder> parts) {
  StreamBuilder whole;
  for (const StreamBuilder& part : parts) whole.Then(part);
  return whole;
}

// The values of a window fixture that tests vary.
struct WindowFixture {
  std::int32_t valueD = 6;
  std::string textA = "a";
  std::string textB = "b";
  std::string textC = "c";
};

// A window in the layout of version 29 and later, up to but not including its action count.
inline StreamBuilder CurrentWindowFields(const WindowFixture& window = {}) {
  StreamBuilder fields;
  fields.U32(1).U8(2).U8(3).U32(4).U32(5).U32(static_cast<std::uint32_t>(window.valueD));
  fields.U32(7).U32(8).U32(9);
  fields.F32(1.5f).F32(2.5f).F32(3.5f);
  fields.U32(10).U32(11).U32(12).U32(13);
  fields.Str(window.textA).U32(0xDDDDDDDD).Str(window.textB).Str(window.textC);
  fields.U32(14).U32(15).Filler(4 * 4);
  return fields;
}

}  // namespace tasks_test
