// The flag lists of VariableData, held as the stream packs them: eight to a byte, the first
// in bit 0, the bits past the last flag 0. A list is read and written with one copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "savedata/IndexIterator.h"

class FlagList {
 public:
  using allocator_type = RecordMemory;
  using value_type = bool;
  using size_type = std::size_t;

  using const_iterator = IndexIterator<FlagList, bool>;
  using iterator = const_iterator;

  FlagList() = default;
  explicit FlagList(const allocator_type& allocator) : bytes_(allocator) {}
  FlagList(const FlagList&) = default;
  FlagList(FlagList&&) = default;
  // The forms that a list of lists uses to give each list its own memory.
  FlagList(const FlagList& other, const allocator_type& allocator)
      : bytes_(other.bytes_, allocator), count_(other.count_) {}
  FlagList(FlagList&& other, const allocator_type& allocator)
      : bytes_(std::move(other.bytes_), allocator), count_(other.count_) {}
  FlagList& operator=(const FlagList&) = default;
  FlagList& operator=(FlagList&&) = default;

  allocator_type get_allocator() const { return bytes_.get_allocator(); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool operator[](std::size_t index) const { return (bytes_[index / 8] >> (index % 8)) & 1; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  void push_back(bool value) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (value) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 1u << (count_ % 8));
    ++count_;
  }
  void clear() {
    bytes_.clear();
    count_ = 0;
  }

  // Replaces the list with `count` flags packed at the buffer's cursor; the bits past the
  // last one are dropped. On too few bytes it raises ConversionError, and neither the list
  // nor the cursor has changed.
  void Read(CSaveBuffer& buffer, std::size_t count) {
    const std::uint8_t* packed = buffer.ReadBytes((count + 7) / 8, "flags");
    bytes_.assign(packed, packed + (count + 7) / 8);
    if (count % 8 != 0) bytes_.back() &= static_cast<std::uint8_t>((1u << (count % 8)) - 1);
    count_ = count;
  }
  // The flags as the stream packs them.
  const std::uint8_t* StreamData() const { return bytes_.data(); }
  std::size_t StreamSize() const { return bytes_.size(); }

  friend bool operator==(const FlagList& a, const FlagList& b) {
    return a.count_ == b.count_ && a.bytes_ == b.bytes_;
  }

 private:
  RecordVector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
};
