#include "archive/RecordArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(RecordArena, BlocksAreAlignedAndApart) {
  CRecordArena arena;
  std::vector<std::pair<std::byte*, std::size_t>> blocks;
  for (std::size_t size : {1u, 8u, 24u, 100u, 1000u, 5000u, 20000u, 3u}) {
    auto* block = static_cast<std::byte*>(arena.allocate(size, alignof(std::max_align_t)));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    std::memset(block, static_cast<int>(size), size);
    blocks.emplace_back(block, size);
  }
  for (const auto& [block, size] : blocks) {
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], std::byte(size & 0xFF)) << size;
  }
  EXPECT_EQ(arena.BlocksHeld(), blocks.size());
  for (const auto& [block, size] : blocks) arena.deallocate(block, size, alignof(std::max_align_t));
  EXPECT_EQ(arena.BlocksHeld(), 0u);
}

TEST(RecordArena, SmallBlockGivenBackIsHandedOutAgain) {
  CRecordArena arena;
  void* first = arena.allocate(40, 8);
  arena.deallocate(first, 40, 8);
  EXPECT_EQ(arena.allocate(40, 8), first);
  EXPECT_NE(arena.allocate(40, 8), first);
}

TEST(RecordArena, ReleaseWhileABlockIsHeldKeepsEveryBlock) {
  CRecordArena arena;
  auto* held = static_cast<std::uint32_t*>(arena.allocate(4, 4));
  *held = 0x12345678;
  void* dropped = arena.allocate(64, 8);
  arena.deallocate(dropped, 64, 8);
  arena.Release();
  // Nothing was taken back: new blocks lie apart from the one still held.
  for (int i = 0; i < 1000; ++i) EXPECT_NE(arena.allocate(4, 4), held);
  EXPECT_EQ(*held, 0x12345678u);
}

TEST(RecordArena, ReleaseStartsOverInTheSameMemory) {
  CRecordArena arena;
  void* first = arena.allocate(32, 8);
  arena.deallocate(first, 32, 8);
  arena.Release();
  EXPECT_EQ(arena.BlocksHeld(), 0u);
  EXPECT_EQ(arena.allocate(32, 8), first);
}

TEST(RecordArena, ManyChunksAndLargeBlocks) {
  CRecordArena arena;
  for (int round = 0; round < 3; ++round) {
    std::vector<void*> small, large;
    for (int i = 0; i < 100000; ++i) small.push_back(arena.allocate(200, 8));  // some 20 chunks
    for (int i = 0; i < 10; ++i) large.push_back(arena.allocate(100000, 16));
    for (void* block : large) arena.deallocate(block, 100000, 16);
    for (void* block : small) arena.deallocate(block, 200, 8);
    arena.Release();
  }
  EXPECT_EQ(arena.BlocksHeld(), 0u);
}

TEST(RecordArena, OverAlignedBlocks) {
  CRecordArena arena;
  void* block = arena.allocate(100, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
  arena.deallocate(block, 100, 64);
}

}  // namespace
