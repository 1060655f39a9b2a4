// The double-ended queue that holds the records' boolean sequences and value lists.
// It allocates nothing while empty and small blocks when not, so a save full of empty or
// short sequences cannot make the tool allocate far more than the file's size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include <boost/container/deque.hpp>
#include <boost/container/options.hpp>

inline constexpr std::size_t kSaveDequeBlockBytes = 128;
// The index map a deque first takes: eight block pointers.
inline constexpr std::size_t kSaveDequeMapBytes = 8 * sizeof(void*);

// The blocks of every SaveDeque: a block given back is kept on a list and handed out
// again, and new ones are cut from large slabs, so that the million blocks of a large save
// cost neither a heap call nor a heap header each. Memory taken for blocks is kept for
// later blocks until the tool ends. Not for use from more than one thread.
void* TakeSaveDequeBlock();
void GiveBackSaveDequeBlock(void* block) noexcept;
// The same for index maps of kSaveDequeMapBytes, which nearly every deque has: a heap call
// and a heap header each would cost about as much as the deque's data.
void* TakeSaveDequeMap();
void GiveBackSaveDequeMap(void* map) noexcept;

template <typename T>
struct SaveDequeAllocator {
  using value_type = T;
  SaveDequeAllocator() = default;
  template <typename U>
  SaveDequeAllocator(const SaveDequeAllocator<U>&) noexcept {}

  static constexpr bool IsBlock(std::size_t count) {
    return count * sizeof(T) == kSaveDequeBlockBytes;
  }
  static constexpr bool IsMap(std::size_t count) {
    return !IsBlock(count) && count * sizeof(T) == kSaveDequeMapBytes;
  }
  T* allocate(std::size_t count) {
    if (IsBlock(count)) return static_cast<T*>(TakeSaveDequeBlock());
    if (IsMap(count)) return static_cast<T*>(TakeSaveDequeMap());
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* pointer, std::size_t count) noexcept {
    if (IsBlock(count)) return GiveBackSaveDequeBlock(pointer);
    if (IsMap(count)) return GiveBackSaveDequeMap(pointer);
    std::allocator<T>().deallocate(pointer, count);
  }
  friend bool operator==(const SaveDequeAllocator&, const SaveDequeAllocator&) { return true; }
};

template <typename T>
using SaveDeque = boost::container::deque<
    T, SaveDequeAllocator<T>,
    boost::container::deque_options_t<boost::container::block_bytes<kSaveDequeBlockBytes>>>;

// Calls visit(first, count) for runs of elements that lie side by side in memory, in
// order, covering the whole deque: bulk copies in and out go run by run.
template <typename Deque, typename Visit>
void ForEachRun(Deque& deque, Visit visit) {
  // A block holds this many elements; a run of at most this length spans at most two
  // blocks, so it lies side by side in memory exactly when its two ends do.
  constexpr std::size_t kBlock =
      std::max<std::size_t>(1, kSaveDequeBlockBytes / sizeof(typename Deque::value_type));
  auto it = deque.begin();
  std::size_t left = deque.size();
  while (left > 0) {
    auto* const first = &*it;
    const auto adjoins = [&](std::size_t length) {
      return &*(it + static_cast<std::ptrdiff_t>(length - 1)) == first + (length - 1);
    };
    std::size_t length = std::min(left, kBlock);
    if (!adjoins(length)) {  // a block ends inside: find where (adjoins(low), !adjoins(high))
      std::size_t low = 1, high = length;
      while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (adjoins(middle) ? low : high) = middle;
      }
      length = low;
    }
    visit(first, length);
    // To the run's last element, then one step on: an iterator crosses into the next
    // block cheaply one step at a time, but not by a jump.
    it += static_cast<std::ptrdiff_t>(length - 1);
    ++it;
    left -= length;
  }
}
