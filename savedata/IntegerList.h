// The integer lists of VariableData, held as the stream holds them: each value in four bytes,
// least significant first, whatever the machine's byte order, so that a list is read and
// written with one copy. A long list read by a load that keeps its bytes is not copied at
// all: it is left where it stands in those bytes, as a view, until it is written. A list
// made, copied or grown has bytes of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "savedata/IndexIterator.h"

class IntegerList {
 public:
  using allocator_type = RecordMemory;
  using value_type = std::uint32_t;
  using size_type = std::size_t;

  using const_iterator = IndexIterator<IntegerList, std::uint32_t>;
  using iterator = const_iterator;

  // A list read of at least this many bytes is left in the bytes read, when the buffer
  // allows it: shorter ones are cheaper to copy than to keep the load's bytes for.
  static constexpr std::size_t kViewBytes = 4096;

  IntegerList() = default;
  explicit IntegerList(const allocator_type& allocator) : bytes_(allocator) {}
  IntegerList(std::initializer_list<std::uint32_t> values, const allocator_type& allocator = {})
      : IntegerList(allocator) {
    for (std::uint32_t value : values) push_back(value);
  }
  // A copy has bytes of its own, on the heap unless given other memory, as every list's copy.
  IntegerList(const IntegerList& other) : IntegerList(other, allocator_type()) {}
  IntegerList(const IntegerList& other, const allocator_type& allocator)
      : bytes_(other.Stream().begin(), other.Stream().end(), allocator), count_(other.count_) {}
  IntegerList(IntegerList&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        view_(std::exchange(other.view_, nullptr)),
        count_(std::exchange(other.count_, 0)) {}
  IntegerList(IntegerList&& other, const allocator_type& allocator)
      : bytes_(std::move(other.bytes_), allocator),
        view_(std::exchange(other.view_, nullptr)),
        count_(std::exchange(other.count_, 0)) {
    other.bytes_.clear();  // memory of another kind leaves its bytes there, copied
  }
  IntegerList& operator=(const IntegerList& other) {
    if (this != &other) {
      bytes_.assign(other.Stream().begin(), other.Stream().end());
      view_ = nullptr;
      count_ = other.count_;
    }
    return *this;
  }
  IntegerList& operator=(IntegerList&& other) {
    if (this != &other) {
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
      view_ = std::exchange(other.view_, nullptr);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }

  allocator_type get_allocator() const { return bytes_.get_allocator(); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::uint32_t operator[](std::size_t index) const {
    const std::uint8_t* p = StreamData() + index * 4;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  void push_back(std::uint32_t value) {
    Own();
    const std::uint8_t le[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    bytes_.insert(bytes_.end(), le, le + 4);
    ++count_;
  }
  void clear() {
    bytes_.clear();
    view_ = nullptr;
    count_ = 0;
  }

  // Replaces the list with the `count` values at the buffer's cursor: a long list is left
  // there if the buffer allows views of its content, and counted in its viewed bytes. On too
  // few bytes it raises ConversionError, and neither the list nor the cursor has changed.
  void Read(CSaveBuffer& buffer, std::size_t count);
  // Whether the list is left in the bytes it was read from.
  bool IsView() const { return view_ != nullptr; }
  // Copies a list left in the bytes read into bytes of its own, in its memory.
  void Own() {
    if (view_ == nullptr) return;
    bytes_.assign(view_, view_ + count_ * 4);
    view_ = nullptr;
  }

  // The values as the stream holds them.
  const std::uint8_t* StreamData() const { return view_ ? view_ : bytes_.data(); }
  std::size_t StreamSize() const { return count_ * 4; }

  friend bool operator==(const IntegerList& a, const IntegerList& b) {
    return a.count_ == b.count_ && std::ranges::equal(a.Stream(), b.Stream());
  }

 private:
  std::span<const std::uint8_t> Stream() const { return {StreamData(), StreamSize()}; }

  RecordVector<std::uint8_t> bytes_;    // the list's own bytes, unless it is a view
  const std::uint8_t* view_ = nullptr;  // the list's bytes in the bytes read, when a view
  std::size_t count_ = 0;
};
