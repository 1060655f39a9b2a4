// The memory of one load: its records, their lists and strings and the task objects come
// from an arena that the load owns. The next load, or the end of the load's owner, takes it
// all back in one step, without running a destructor for each record: whatever is made in
// an arena holds nothing but memory of that arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define RECORD_ARENA_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECORD_ARENA_POISONS 1
#endif
#endif
#ifdef RECORD_ARENA_POISONS
#include <sanitizer/asan_interface.h>
#endif

// Small blocks are cut one after the other from large chunks; a small block given back is
// kept on a list by its size and handed out again within the same load, so that a list that
// grows reuses the room it leaves. Large blocks come from the heap, each on its own, and go
// back to it as soon as they are given back. Not for use from more than one thread.
class CRecordArena {
 public:
  CRecordArena() = default;
  CRecordArena(const CRecordArena&) = delete;
  CRecordArena& operator=(const CRecordArena&) = delete;
  ~CRecordArena();

  // Inline for the usual block, small and of the heap's alignment at most: one given back
  // of its size, or the next one cut from the chunk. The rest is AllocateOther's.
  void* Allocate(std::size_t bytes, std::size_t alignment) {
    const std::size_t size = RoundUp(bytes == 0 ? 1 : bytes, kGrain);
    if (alignment > kGrain || size > kSmallLimit) [[unlikely]]
      return AllocateOther(size, alignment);
    void*& list = freeBlocks_[size / kGrain];
    void* block = list;
    if (block != nullptr) {
      MarkUsed(block, size);
      list = *static_cast<void**>(block);
    } else if (static_cast<std::size_t>(end_ - next_) >= size) [[likely]] {
      block = next_;  // a multiple of kGrain, as every size cut is
      next_ += size;
      MarkUsed(block, size);
    } else {
      return AllocateOther(size, alignment);
    }
    ++blocksHeld_;
    return block;
  }
  // Inline for the usual block, which goes on the list of its size.
  void Deallocate(void* pointer, std::size_t bytes, std::size_t alignment) noexcept {
    const std::size_t size = RoundUp(bytes == 0 ? 1 : bytes, kGrain);
    if (alignment > kGrain || size > kSmallLimit) [[unlikely]]
      return DeallocateOther(pointer, size);
    --blocksHeld_;
    void*& list = freeBlocks_[size / kGrain];
    *static_cast<void**>(pointer) = list;
    list = pointer;
    MarkUnused(pointer, size);
  }
  // Takes back every block at once: what was made in the arena is gone, undestroyed. A few
  // chunks are kept for the next load.
  void Release() noexcept;
  // Blocks handed out and not given back, since the last release.
  std::size_t BlocksHeld() const { return blocksHeld_; }

 private:
  static constexpr std::size_t kGrain = 8;               // sizes are rounded up to this
  static constexpr std::size_t kSmallLimit = 1024;       // larger blocks are not kept for reuse
  static constexpr std::size_t kLargeLimit = 16 * 1024;  // larger blocks come from the heap
  // Chunks grow from the first size to the largest, each twice the one before: a small save
  // costs a small chunk, a large one few chunks.
  static constexpr std::size_t kFirstChunkBytes = 32 * 1024;
  static constexpr std::size_t kLargestChunkBytes = 1 << 20;
  static constexpr std::size_t kKeptBytes = 16 << 20;  // of chunks, kept between two loads
  struct Chunk {
    Chunk* next;
    std::size_t bytes;  // its size, header included
  };
  struct LargeBlock {  // the header in front of a large block
    LargeBlock* previous;
    LargeBlock* next;
  };
  static constexpr std::size_t kChunkHeader =
      alignof(std::max_align_t) < sizeof(Chunk) ? sizeof(Chunk) : alignof(std::max_align_t);
  static constexpr std::size_t kLargeHeader = alignof(std::max_align_t) < sizeof(LargeBlock)
                                                  ? sizeof(LargeBlock)
                                                  : alignof(std::max_align_t);
  // A chunk taken for a block is never smaller than the first one: every block cut fits it.
  static_assert(kChunkHeader + alignof(std::max_align_t) + kLargeLimit <= kFirstChunkBytes);

  static constexpr std::size_t RoundUp(std::size_t value, std::size_t grain) {
    return (value + grain - 1) / grain * grain;
  }
  // Under AddressSanitizer, memory of the arena that is not handed out is marked as such, so
  // that a record's read or write past its block is caught as on the heap.
  static void MarkUnused([[maybe_unused]] void* at, [[maybe_unused]] std::size_t size) {
#ifdef RECORD_ARENA_POISONS
    ASAN_POISON_MEMORY_REGION(at, size);
#endif
  }
  static void MarkUsed([[maybe_unused]] void* at, [[maybe_unused]] std::size_t size) {
#ifdef RECORD_ARENA_POISONS
    ASAN_UNPOISON_MEMORY_REGION(at, size);
#endif
  }

  // A block of `size` bytes, rounded already, that Allocate does not make inline.
  void* AllocateOther(std::size_t size, std::size_t alignment);
  // The same for a block that Deallocate does not take back inline.
  void DeallocateOther(void* pointer, std::size_t size) noexcept;
  void* Cut(std::size_t bytes, std::size_t alignment);
  void* AllocateLarge(std::size_t bytes);
  void FreeLarge(LargeBlock* block) noexcept;
  void FreeChunksAfter(Chunk* last) noexcept;

  Chunk* chunks_ = nullptr;   // every chunk held, the one being cut first
  Chunk* current_ = nullptr;  // the chunk being cut, or none
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  void* freeBlocks_[kSmallLimit / kGrain + 1] = {};  // given back, by size in grains
  LargeBlock* largeBlocks_ = nullptr;
  std::size_t blocksHeld_ = 0;
};

// The allocator of everything a load reads: from its arena, or, without one (a record made
// by a test, a copy), from the heap. A container keeps the allocator it was made with, and a
// copy of it goes to the heap, so that nothing outside a load is left on the load's arena.
// The lists inside a list take its allocator. A list or record moved out of a load takes
// the load's arena with it, as a move takes the allocator: keep a copy, never a moved one.
template <typename T>
class RecordAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;
  using is_always_equal = std::false_type;

  RecordAllocator() = default;
  explicit RecordAllocator(CRecordArena* arena) : arena_(arena) {}
  template <typename U>
  RecordAllocator(const RecordAllocator<U>& other) noexcept : arena_(other.Arena()) {}

  CRecordArena* Arena() const { return arena_; }

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (arena_ == nullptr) return std::allocator<T>().allocate(count);
    return static_cast<T*>(arena_->Allocate(count * sizeof(T), alignof(T)));
  }
  void deallocate(T* pointer, std::size_t count) noexcept {
    if (arena_ == nullptr) return std::allocator<T>().deallocate(pointer, count);
    arena_->Deallocate(pointer, count * sizeof(T), alignof(T));
  }
  // An element made without a value, of a type without a constructor (a list's u32 grown
  // by resize, to be filled at once), is left as the memory holds it: not zeroed first.
  template <typename U>
  requires std::is_trivially_default_constructible_v<U>
  void construct(U* at) { ::new (static_cast<void*>(at)) U; }
  // An element that takes an allocator is given this one, as its last argument.
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    if constexpr (std::uses_allocator_v<U, RecordAllocator> &&
                  std::is_constructible_v<U, Args..., const RecordAllocator&>) {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)..., *this);
    } else {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  }
  RecordAllocator select_on_container_copy_construction() const { return {}; }

  template <typename U>
  friend bool operator==(const RecordAllocator& a, const RecordAllocator<U>& b) {
    return a.arena_ == b.Arena();
  }

 private:
  CRecordArena* arena_ = nullptr;
};

template <typename T>
using RecordVector = std::vector<T, RecordAllocator<T>>;
using RecordString = std::basic_string<char, std::char_traits<char>, RecordAllocator<char>>;
template <typename Key, typename Value>
using RecordMap =
    std::map<Key, Value, std::less<Key>, RecordAllocator<std::pair<const Key, Value>>>;
// The allocator that a record is made with, whatever its elements.
using RecordMemory = RecordAllocator<std::byte>;

// A record held through a pointer, as a value: absent, or present and copied whole with the
// box. The record takes the box's allocator, and a copy of the box is on the heap, as the
// lists' copies are. What the file layout holds once, it holds through this, not through a
// shared owner.
template <typename T>
class RecordBox {
 public:
  using allocator_type = RecordMemory;
  RecordBox() = default;
  explicit RecordBox(const allocator_type& memory) : memory_(memory) {}
  RecordBox(std::nullptr_t) {}
  RecordBox(const RecordBox& other) : RecordBox(other, RecordMemory()) {}
  RecordBox(const RecordBox& other, const allocator_type& memory) : memory_(memory) {
    if (other) Emplace(*other);
  }
  RecordBox(RecordBox&& other) noexcept
      : memory_(other.memory_), value_(std::exchange(other.value_, nullptr)) {}
  RecordBox& operator=(const RecordBox& other) {
    if (this != &other) {
      Reset();
      if (other) Emplace(*other);
    }
    return *this;
  }
  RecordBox& operator=(RecordBox&& other) noexcept(false) {
    if (memory_ == other.memory_) {
      Reset();
      value_ = std::exchange(other.value_, nullptr);
    } else {
      *this = static_cast<const RecordBox&>(other);
    }
    return *this;
  }
  RecordBox& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  ~RecordBox() { Reset(); }

  // A new record in the box, made from `args` and, if it takes one, the box's allocator.
  template <typename... Args>
  T& Emplace(Args&&... args) {
    Reset();
    RecordAllocator<T> allocator(memory_);
    T* const at = allocator.allocate(1);
    try {
      allocator.construct(at, std::forward<Args>(args)...);
    } catch (...) {
      allocator.deallocate(at, 1);
      throw;
    }
    return *(value_ = at);
  }
  // Empties the box. A record in an arena is left there undestroyed, as everything it holds
  // is in the arena too: the arena takes it back with the rest of the load.
  void Reset() noexcept {
    if (value_ == nullptr) return;
    if (memory_.Arena() == nullptr) {
      value_->~T();
      RecordAllocator<T>(memory_).deallocate(value_, 1);
    }
    value_ = nullptr;
  }

  explicit operator bool() const { return value_ != nullptr; }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  T* get() const { return value_; }

 private:
  RecordMemory memory_;
  T* value_ = nullptr;
};
