// The string lists of VariableData: a sequence of byte strings held as the stream holds
// them, their bytes one after the other, each followed by its 0 byte, in one block. A run of
// strings is read and written with one copy, and a string costs its bytes alone: its end is
// its 0 byte, found again when the list is gone through.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"

class StringList {
 public:
  using allocator_type = RecordMemory;
  using value_type = std::string_view;
  using size_type = std::size_t;

  // Goes through the strings in their order, finding each one's end as it comes to it.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    const_iterator() = default;
    std::string_view operator*() const { return {at_, Length()}; }
    const_iterator& operator++() {
      at_ += Length() + 1;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }

   private:
    friend class StringList;
    explicit const_iterator(const char* at) : at_(at) {}
    std::size_t Length() const { return std::char_traits<char>::length(at_); }
    const char* at_ = nullptr;  // the string's first byte, or the end of the block
  };
  using iterator = const_iterator;

  StringList() = default;
  explicit StringList(const allocator_type& allocator) : bytes_(allocator) {}
  StringList(std::initializer_list<std::string_view> strings, const allocator_type& allocator = {})
      : StringList(allocator) {
    for (std::string_view text : strings) push_back(text);
  }
  StringList(const StringList&) = default;
  StringList(StringList&&) = default;
  // The forms that a list of lists uses to give each list its own memory.
  StringList(const StringList& other, const allocator_type& allocator)
      : bytes_(other.bytes_, allocator), count_(other.count_) {}
  StringList(StringList&& other, const allocator_type& allocator)
      : bytes_(std::move(other.bytes_), allocator), count_(other.count_) {}
  StringList& operator=(const StringList&) = default;
  StringList& operator=(StringList&&) = default;

  allocator_type get_allocator() const { return bytes_.get_allocator(); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Goes through the strings before it: for a look at one string, not a walk through all.
  std::string_view operator[](std::size_t index) const {
    return *std::next(begin(), static_cast<std::ptrdiff_t>(index));
  }
  // The end of the block is followed by the string's own 0, so that the last string's end
  // is found like every other one's.
  const_iterator begin() const { return const_iterator(bytes_.c_str()); }
  const_iterator end() const { return const_iterator(bytes_.c_str() + bytes_.size()); }

  // `text` holds no 0 byte, as no string of the stream does.
  void push_back(std::string_view text) {
    bytes_.append(text);
    bytes_.push_back('\0');
    ++count_;
  }
  void clear() {
    bytes_.clear();
    count_ = 0;
  }

  // Appends the `count` strings at the buffer's cursor. On a string without its end it
  // raises ConversionError, and neither the list nor the cursor has changed.
  void Read(CSaveBuffer& buffer, std::size_t count);
  // The strings as the stream holds them, each with its 0 byte.
  const char* StreamData() const { return bytes_.data(); }
  std::size_t StreamSize() const { return bytes_.size(); }

  friend bool operator==(const StringList& a, const StringList& b) {
    return a.count_ == b.count_ && a.bytes_ == b.bytes_;
  }

 private:
  RecordString bytes_;  // a string, for its copies in one step
  std::size_t count_ = 0;
};
