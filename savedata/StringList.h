// The string lists of VariableData: a sequence of byte strings held as the stream holds
// them, their bytes one after the other, each followed by its 0 byte, in one block, with the
// offset past each one's 0 byte. A run of strings is read and written with one copy, and a
// short string costs its bytes and one offset instead of a string object of its own.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "savedata/IndexIterator.h"

class StringList {
 public:
  using allocator_type = RecordMemory;
  using value_type = std::string_view;
  using size_type = std::size_t;

  using const_iterator = IndexIterator<StringList, std::string_view>;
  using iterator = const_iterator;

  StringList() = default;
  explicit StringList(const allocator_type& allocator) : bytes_(allocator), ends_(allocator) {}
  StringList(std::initializer_list<std::string_view> strings, const allocator_type& allocator = {})
      : StringList(allocator) {
    for (std::string_view text : strings) push_back(text);
  }
  StringList(const StringList&) = default;
  StringList(StringList&&) = default;
  // The forms that a list of lists uses to give each list its own memory.
  StringList(const StringList& other, const allocator_type& allocator)
      : bytes_(other.bytes_, allocator), ends_(other.ends_, allocator) {}
  StringList(StringList&& other, const allocator_type& allocator)
      : bytes_(std::move(other.bytes_), allocator), ends_(std::move(other.ends_), allocator) {}
  StringList& operator=(const StringList&) = default;
  StringList& operator=(StringList&&) = default;

  allocator_type get_allocator() const { return bytes_.get_allocator(); }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return {bytes_.data() + begin, ends_[index] - 1 - begin};
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  void push_back(std::string_view text) {
    bytes_.append(text);
    bytes_.push_back('\0');
    ends_.push_back(bytes_.size());
  }
  void clear() {
    bytes_.clear();
    ends_.clear();
  }

  // Appends the `count` strings at the buffer's cursor. On a string without its end it
  // raises ConversionError, and neither the list nor the cursor has changed.
  void Read(CSaveBuffer& buffer, std::size_t count);
  // The strings as the stream holds them, each with its 0 byte.
  const char* StreamData() const { return bytes_.data(); }
  std::size_t StreamSize() const { return bytes_.size(); }

  friend bool operator==(const StringList& a, const StringList& b) {
    return a.ends_ == b.ends_ && a.bytes_ == b.bytes_;
  }

 private:
  RecordString bytes_;  // a string, for its copies in one step
  RecordVector<std::size_t> ends_;
};
