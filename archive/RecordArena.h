// The memory of the records of one load: the records, their lists and the task objects
// come from one arena, which the reset before the next load releases in one step instead
// of freeing them one by one.
#pragma once

#include <cstddef>
#include <memory_resource>

// Small blocks are cut one after the other from large chunks; a small block given back is
// kept on a list by its size and handed out again within the same load, so that memory
// stays bounded by what the records hold at once. Large blocks come from the heap, each
// on its own, and go back to it as soon as they are given back. Not for use from more
// than one thread.
class CRecordArena final : public std::pmr::memory_resource {
 public:
  CRecordArena() = default;
  CRecordArena(const CRecordArena&) = delete;
  CRecordArena& operator=(const CRecordArena&) = delete;
  ~CRecordArena() override;

  // Takes back every block at once, unless a block is still held: then nothing is taken
  // back, so that no record is ever left on released memory.
  void Release() noexcept;
  // Blocks handed out and not given back.
  std::size_t BlocksHeld() const { return blocksHeld_; }

 private:
  static constexpr std::size_t kGrain = 8;               // sizes are rounded up to this
  static constexpr std::size_t kSmallLimit = 1024;       // larger blocks are not kept for reuse
  static constexpr std::size_t kLargeLimit = 16 * 1024;  // larger blocks come from the heap
  static constexpr std::size_t kChunkBytes = 1 << 20;
  static constexpr std::size_t kKeptChunks = 16;  // kept between two loads
  struct Chunk {
    Chunk* next;
  };
  struct LargeBlock {  // the header in front of a large block
    LargeBlock* previous;
    LargeBlock* next;
  };
  static constexpr std::size_t kChunkHeader = alignof(std::max_align_t);
  static constexpr std::size_t kLargeHeader = alignof(std::max_align_t) < sizeof(LargeBlock)
                                                  ? sizeof(LargeBlock)
                                                  : alignof(std::max_align_t);

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  void* Cut(std::size_t bytes, std::size_t alignment);
  void* AllocateLarge(std::size_t bytes);
  void FreeChunksAfter(Chunk* last) noexcept;

  Chunk* chunks_ = nullptr;   // every chunk held, the one being cut first
  Chunk* current_ = nullptr;  // the chunk being cut, or none
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  void* freeBlocks_[kSmallLimit / kGrain + 1] = {};  // given back, by size in grains
  LargeBlock* largeBlocks_ = nullptr;
  std::size_t blocksHeld_ = 0;
};

// The arena of the records being loaded. It is never destroyed, so that records in
// globals may give their memory back at exit.
CRecordArena& RecordArena();

// The allocator of the records' lists and of the task objects' shared pointers.
using RecordAllocator = std::pmr::polymorphic_allocator<std::byte>;
