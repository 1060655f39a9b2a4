#include "archive/RecordArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

TEST(RecordArena, BlocksAreAlignedAndApart) {
  CRecordArena arena;
  std::vector<std::pair<std::byte*, std::size_t>> blocks;
  for (std::size_t size : {1u, 8u, 24u, 100u, 1000u, 5000u, 20000u, 3u}) {
    auto* block = static_cast<std::byte*>(arena.Allocate(size, alignof(std::max_align_t)));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    std::memset(block, static_cast<int>(size), size);
    blocks.emplace_back(block, size);
  }
  for (const auto& [block, size] : blocks) {
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], std::byte(size & 0xFF)) << size;
  }
  EXPECT_EQ(arena.BlocksHeld(), blocks.size());
  for (const auto& [block, size] : blocks) arena.Deallocate(block, size, alignof(std::max_align_t));
  EXPECT_EQ(arena.BlocksHeld(), 0u);
}

TEST(RecordArena, SmallBlockGivenBackIsHandedOutAgain) {
  CRecordArena arena;
  void* first = arena.Allocate(40, 8);
  arena.Deallocate(first, 40, 8);
  EXPECT_EQ(arena.Allocate(40, 8), first);
  EXPECT_NE(arena.Allocate(40, 8), first);
}

// Whatever was held goes with the release, large blocks too: the next load starts over in
// the same memory, and nothing of the last one is left behind.
TEST(RecordArena, ReleaseTakesBackWhatIsStillHeld) {
  CRecordArena arena;
  void* held = arena.Allocate(32, 8);
  arena.Allocate(100000, 16);  // from the heap: LeakSanitizer sees it if it is not freed
  EXPECT_EQ(arena.BlocksHeld(), 2u);
  arena.Release();
  EXPECT_EQ(arena.BlocksHeld(), 0u);
  EXPECT_EQ(arena.Allocate(32, 8), held);
}

// A list grows, a record is copied, a list of lists takes the outer list's memory; a copy
// made outside the load is on the heap and outlives its arena.
TEST(RecordArena, ContainersTakeTheArenaAndCopiesLeaveIt) {
  auto arena = std::make_unique<CRecordArena>();
  const RecordMemory records(arena.get());
  RecordVector<RecordVector<std::uint32_t>> copy;
  RecordString textCopy;
  {
    RecordVector<RecordVector<std::uint32_t>> lists(records);
    for (std::uint32_t i = 0; i < 100; ++i) lists.emplace_back().assign(i, i);
    EXPECT_EQ(lists[50].get_allocator().Arena(), arena.get());
    const RecordString text("a string longer than any short-string buffer", records);
    EXPECT_EQ(text.get_allocator().Arena(), arena.get());
    RecordVector<RecordVector<std::uint32_t>>(lists).swap(copy);
    RecordString(text).swap(textCopy);
  }
  EXPECT_EQ(copy.get_allocator().Arena(), nullptr);
  EXPECT_EQ(copy[50].get_allocator().Arena(), nullptr);
  arena.reset();
  EXPECT_EQ(copy[99], RecordVector<std::uint32_t>(99, 99));
  EXPECT_EQ(textCopy, "a string longer than any short-string buffer");
}

TEST(RecordArena, ReleaseStartsOverInTheSameMemory) {
  CRecordArena arena;
  void* first = arena.Allocate(32, 8);
  arena.Deallocate(first, 32, 8);
  arena.Release();
  EXPECT_EQ(arena.BlocksHeld(), 0u);
  EXPECT_EQ(arena.Allocate(32, 8), first);
}

TEST(RecordArena, ManyChunksAndLargeBlocks) {
  CRecordArena arena;
  for (int round = 0; round < 3; ++round) {
    std::vector<void*> small, large;
    for (int i = 0; i < 100000; ++i) small.push_back(arena.Allocate(200, 8));  // some 20 chunks
    for (int i = 0; i < 10; ++i) large.push_back(arena.Allocate(100000, 16));
    for (void* block : large) arena.Deallocate(block, 100000, 16);
    for (void* block : small) arena.Deallocate(block, 200, 8);
    arena.Release();
  }
  EXPECT_EQ(arena.BlocksHeld(), 0u);
}

TEST(RecordArena, OverAlignedBlocksAreRefused) {
  CRecordArena arena;
  EXPECT_THROW(arena.Allocate(100, 2 * alignof(std::max_align_t)), std::bad_alloc);
}

}  // namespace
