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
  static constexpr std::size_t kViewBytes = 1024;

  IntegerList() = default;
  explicit IntegerList(const allocator_type& allocator) : memory_(allocator) {}
  IntegerList(std::initializer_list<std::uint32_t> values, const allocator_type& allocator = {})
      : IntegerList(allocator) {
    for (std::uint32_t value : values) push_back(value);
  }
  // A copy has bytes of its own, on the heap unless given other memory, as every list's copy.
  IntegerList(const IntegerList& other) : IntegerList(other, allocator_type()) {}
  IntegerList(const IntegerList& other, const allocator_type& allocator) : memory_(allocator) {
    Assign(other.data_, other.StreamSize());
  }
  IntegerList(IntegerList&& other) noexcept
      : memory_(other.memory_),
        data_(std::exchange(other.data_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        room_(std::exchange(other.room_, 0)) {}
  // Into other memory, a list is copied.
  IntegerList(IntegerList&& other, const allocator_type& allocator) : memory_(allocator) {
    if (memory_ == other.memory_) {
      Take(other);
    } else {
      Assign(other.data_, other.StreamSize());
    }
  }
  IntegerList& operator=(const IntegerList& other) {
    if (this != &other) Assign(other.data_, other.StreamSize());
    return *this;
  }
  IntegerList& operator=(IntegerList&& other) {
    if (this == &other) return *this;
    if (memory_ == other.memory_) {
      Free();
      Take(other);
    } else {
      Assign(other.data_, other.StreamSize());
    }
    return *this;
  }
  // In a load's memory a list is never destroyed: the arena takes its bytes back with the rest.
  ~IntegerList() { Free(); }

  allocator_type get_allocator() const { return memory_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::uint32_t operator[](std::size_t index) const {
    const std::uint8_t* p = data_ + index * 4;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  void push_back(std::uint32_t value);
  void clear() {
    if (room_ == 0) data_ = nullptr;  // a view is let go; bytes of its own are kept for reuse
    count_ = 0;
  }

  // Replaces the list with the `count` values at the buffer's cursor: a long list is left
  // there if the buffer allows views of its content, and counted in its viewed bytes. On too
  // few bytes it raises ConversionError, and neither the list nor the cursor has changed.
  void Read(CSaveBuffer& buffer, std::size_t count);
  // Whether the list is left in the bytes it was read from.
  bool IsView() const { return room_ == 0 && data_ != nullptr; }
  // Copies a list left in the bytes read into bytes of its own, in its memory.
  void Own() {
    if (IsView()) Assign(data_, StreamSize());
  }

  // The values as the stream holds them.
  const std::uint8_t* StreamData() const { return data_; }
  std::size_t StreamSize() const { return std::size_t{count_} * 4; }

  friend bool operator==(const IntegerList& a, const IntegerList& b) {
    return a.count_ == b.count_ &&
           std::equal(a.Stream().begin(), a.Stream().end(), b.Stream().begin());
  }

 private:
  std::span<const std::uint8_t> Stream() const { return {data_, StreamSize()}; }
  // Makes the list the `size` bytes at `bytes`, copied into bytes of its own.
  void Assign(const std::uint8_t* bytes, std::size_t size);
  // Takes the other list's bytes, and leaves it empty.
  void Take(IntegerList& other) {
    data_ = std::exchange(other.data_, nullptr);
    count_ = std::exchange(other.count_, 0);
    room_ = std::exchange(other.room_, 0);
  }
  // Gives its own bytes back; the list is then empty.
  void Free() noexcept;

  // Held in 24 bytes (on a 64-bit target), as a save can hold millions of lists, most empty.
  RecordMemory memory_;
  const std::uint8_t* data_ = nullptr;  // its own bytes, those read that it views, or none
  std::uint32_t count_ = 0;
  std::uint32_t room_ = 0;  // the bytes of its own at data_; none for a view
};
