/*
 * Serves the block requests that the header's inline path declines and takes the memory back at
 * the end of a load. Blocks above 16 KiB come singly from the heap and sit on a doubly linked
 * list; smaller ones are cut front to back from a chain of growing chunks. Release rewinds cutting
 * to the first chunk, so every pointer handed out before it becomes invalid.
 */
#include "archive/RecordArena.h"

#include <algorithm>
#include <cstdint>
#include <new>

CRecordArena::~CRecordArena() {
  while (largeBlocks_ != nullptr) {
    LargeBlock* const block = largeBlocks_;
    largeBlocks_ = block->next;
    ::operator delete(block);
  }
  while (chunks_ != nullptr) {
    Chunk* const chunk = chunks_;
    chunks_ = chunk->next;
    // The heap must not get back memory that is still marked unused, so the whole chunk is
    // unmarked first.
    MarkUsed(chunk, chunk->bytes);
    ::operator delete(chunk);
  }
}

void CRecordArena::Release() noexcept {
  while (largeBlocks_ != nullptr) FreeLarge(largeBlocks_);
  // Of the chunks, the first ones up to kKeptBytes are kept for the next load, which then
  // starts cutting at the first.
  Chunk* last = chunks_;
  // The first chunk stays whatever its size. With chunks of 32, 64, 128, 256 and 512 KiB and then
  // 1 MiB each, twenty stay, 16,352 KiB together; one more would pass 16 MiB.
  for (std::size_t kept = last != nullptr ? last->bytes : 0;
       last != nullptr && last->next != nullptr && kept + last->next->bytes <= kKeptBytes;
       last = last->next) {
    kept += last->next->bytes;
  }
  if (last != nullptr) FreeChunksAfter(last);
  for (Chunk* chunk = chunks_; chunk != nullptr; chunk = chunk->next) {
    MarkUnused(reinterpret_cast<std::byte*>(chunk) + kChunkHeader, chunk->bytes - kChunkHeader);
  }
  current_ = nullptr;
  // With both null the inline path finds no room, and the first request goes through Cut, which
  // starts at chunks_.
  next_ = end_ = nullptr;
  // The lists run through the chunks themselves. A head left here would hand out memory that is
  // also cut anew.
  for (void*& list : freeBlocks_) list = nullptr;
  blocksHeld_ = 0;
}

void CRecordArena::FreeLarge(LargeBlock* block) noexcept {
  (block->previous != nullptr ? block->previous->next : largeBlocks_) = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  ::operator delete(block);
}

void CRecordArena::FreeChunksAfter(Chunk* last) noexcept {
  Chunk* chunk = last->next;
  last->next = nullptr;
  while (chunk != nullptr) {
    Chunk* const next = chunk->next;
    MarkUsed(chunk, chunk->bytes);
    ::operator delete(chunk);
    chunk = next;
  }
}

void* CRecordArena::AllocateOther(std::size_t size, std::size_t alignment) {
  // Records are never aligned beyond the heap's alignment, which large blocks keep.
  if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();
  void* block;
  if (size > kLargeLimit) {
    block = AllocateLarge(size);
  } else if (alignment <= kGrain && size <= kSmallLimit && freeBlocks_[size / kGrain] != nullptr) {
    void*& list = freeBlocks_[size / kGrain];
    block = list;
    MarkUsed(block, size);
    list = *static_cast<void**>(block);
  } else {
    block = Cut(size, alignment);
    MarkUsed(block, size);
  }
  // Counted last, so that a throw from the heap leaves the count as it was.
  ++blocksHeld_;
  return block;
}

void CRecordArena::DeallocateOther(void* pointer, std::size_t size) noexcept {
  --blocksHeld_;
  if (size > kLargeLimit) {
    // The size alone tells a large block from a cut one, so the caller must pass the size it asked
    // for.
    FreeLarge(reinterpret_cast<LargeBlock*>(static_cast<std::byte*>(pointer) - kLargeHeader));
  } else {
    MarkUnused(pointer, size);  // unused until the arena is released
  }
}

void* CRecordArena::Cut(std::size_t size, std::size_t alignment) {
  auto aligned = [&] {
    const auto at = reinterpret_cast<std::uintptr_t>(next_);
    return reinterpret_cast<std::byte*>(RoundUp(at, alignment));
  };
  // With next_ at 0x1008 and an alignment of 16, the block starts at 0x1010 and eight bytes are
  // skipped.
  std::byte* block = aligned();
  if (next_ == nullptr || end_ - block < static_cast<std::ptrdiff_t>(size)) {
    // On to the next chunk: one kept from an earlier load, or a new one.
    Chunk* next = current_ == nullptr ? chunks_ : current_->next;
    if (next == nullptr) {
      const std::size_t bytes = current_ == nullptr
                                    ? kFirstChunkBytes
                                    : std::min(2 * current_->bytes, kLargestChunkBytes);
      next = static_cast<Chunk*>(::operator new(bytes));
      next->next = nullptr;
      next->bytes = bytes;
      MarkUnused(reinterpret_cast<std::byte*>(next) + kChunkHeader, bytes - kChunkHeader);
      (current_ == nullptr ? chunks_ : current_->next) = next;
    }
    // Cutting never goes back: what is left of the former chunk stays idle until the release.
    current_ = next;
    next_ = reinterpret_cast<std::byte*>(next) + kChunkHeader;
    end_ = reinterpret_cast<std::byte*>(next) + next->bytes;
    block = aligned();
  }
  next_ = block + size;
  return block;
}

void* CRecordArena::AllocateLarge(std::size_t size) {
  auto* const block = static_cast<LargeBlock*>(::operator new(kLargeHeader + size));
  block->previous = nullptr;
  block->next = largeBlocks_;
  if (largeBlocks_ != nullptr) largeBlocks_->previous = block;
  largeBlocks_ = block;
  return reinterpret_cast<std::byte*>(block) + kLargeHeader;
}
