#include "savedata/SaveDeque.h"

#include <cstdlib>
#include <new>

namespace {

static_assert(kSaveDequeBlockBytes % alignof(std::max_align_t) == 0,
              "blocks cut from a slab one after the other must stay aligned");

constexpr std::size_t kSlabBytes = 512 * kSaveDequeBlockBytes;

// Plain pointers only, so that nothing here is destroyed before the last deque at exit.
// Slabs are never given back: their blocks serve again. The blocks given back are kept in
// an array of their addresses rather than linked through themselves, so that neither
// giving a block back nor taking it again touches the block's own memory.
void** freeBlocks = nullptr;
std::size_t freeCount = 0;
std::size_t freeCapacity = 0;
std::byte* slabNext = nullptr;
std::byte* slabEnd = nullptr;

}  // namespace

void* TakeSaveDequeBlock() {
  if (freeCount > 0) return freeBlocks[--freeCount];
  if (slabNext == slabEnd) {
    // First room to give back every block of the new slab too, so that giving back
    // never allocates.
    const std::size_t capacity = freeCapacity + kSlabBytes / kSaveDequeBlockBytes;
    void* grown = std::realloc(freeBlocks, capacity * sizeof(void*));
    if (grown == nullptr) throw std::bad_alloc();
    freeBlocks = static_cast<void**>(grown);
    freeCapacity = capacity;
    slabNext = static_cast<std::byte*>(::operator new(kSlabBytes));
    slabEnd = slabNext + kSlabBytes;
  }
  void* block = slabNext;
  slabNext += kSaveDequeBlockBytes;
  return block;
}

void GiveBackSaveDequeBlock(void* block) noexcept { freeBlocks[freeCount++] = block; }
