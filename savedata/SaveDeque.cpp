#include "savedata/SaveDeque.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

static_assert(kSaveDequeBlockBytes % alignof(std::max_align_t) == 0 &&
                  kSaveDequeMapBytes % alignof(std::max_align_t) == 0,
              "blocks cut from a slab one after the other must stay aligned");

constexpr std::size_t kBlocksPerSlab = 512;
// Slabs kept between two saves (8 MiB of blocks, 2 MiB of maps): enough for the deques of
// most saves, little beside the memory of one that needs many.
constexpr std::size_t kKeptSlabs = 128;

// Plain values only, zero before any code runs and never destroyed, so that the last
// deque may give its blocks back at exit. The blocks given back are kept in an array of
// their addresses rather than linked through themselves, so that neither giving a block
// back nor taking it again touches the block's own memory.
struct Pool {
  void** slabs;  // every slab held; the first slabsCut of them are being cut or used
  std::size_t slabCount;
  std::size_t slabsCut;
  std::size_t slabCapacity;
  void** freeBlocks;  // room for every block of every slab
  std::size_t freeCount;
  std::byte* slabNext;  // the uncut rest of the last slab
  std::byte* slabEnd;
  std::size_t blocksOut;  // taken and not given back
};

// One pool for the deques' blocks, one for the index maps of their smallest size.
Pool blockPool;
Pool mapPool;

template <std::size_t kBlockBytes>
void AddSlab(Pool& pool) {
  constexpr std::size_t kSlabBytes = kBlocksPerSlab * kBlockBytes;
  if (pool.slabsCut < pool.slabCount) {  // one kept from an earlier save
    pool.slabNext = static_cast<std::byte*>(pool.slabs[pool.slabsCut++]);
    pool.slabEnd = pool.slabNext + kSlabBytes;
    return;
  }
  // First the room to note the slab and to give back its every block, so that giving
  // back never allocates; doubled when it runs out.
  if (pool.slabCount == pool.slabCapacity) {
    const std::size_t capacity = pool.slabCapacity == 0 ? 16 : 2 * pool.slabCapacity;
    void* slabs = std::realloc(pool.slabs, capacity * sizeof(void*));
    if (slabs == nullptr) throw std::bad_alloc();
    pool.slabs = static_cast<void**>(slabs);
    void* freeBlocks = std::realloc(pool.freeBlocks, capacity * kBlocksPerSlab * sizeof(void*));
    if (freeBlocks == nullptr) throw std::bad_alloc();
    pool.freeBlocks = static_cast<void**>(freeBlocks);
    pool.slabCapacity = capacity;
  }
  pool.slabNext = static_cast<std::byte*>(::operator new(kSlabBytes));
  pool.slabEnd = pool.slabNext + kSlabBytes;
  pool.slabs[pool.slabCount++] = pool.slabNext;
  pool.slabsCut = pool.slabCount;
}

// Once every block is back, as after the reset between two saves, all but a few slabs go
// back to the heap, for whatever the next save needs most; the few are cut anew.
template <std::size_t kBlockBytes>
void ReleaseSlabs(Pool& pool) noexcept {
  for (std::size_t i = kKeptSlabs; i < pool.slabCount; ++i) ::operator delete(pool.slabs[i]);
  pool.slabCount = std::min(pool.slabCount, kKeptSlabs);
  pool.slabsCut = 0;
  pool.freeCount = 0;
  pool.slabNext = pool.slabEnd = nullptr;
}

template <std::size_t kBlockBytes>
void* Take(Pool& pool) {
  void* block;
  if (pool.freeCount > 0) {
    block = pool.freeBlocks[--pool.freeCount];
  } else {
    if (pool.slabNext == pool.slabEnd) AddSlab<kBlockBytes>(pool);
    block = pool.slabNext;
    pool.slabNext += kBlockBytes;
  }
  ++pool.blocksOut;
  return block;
}

template <std::size_t kBlockBytes>
void GiveBack(Pool& pool, void* block) noexcept {
  pool.freeBlocks[pool.freeCount++] = block;
  if (--pool.blocksOut == 0) ReleaseSlabs<kBlockBytes>(pool);
}

}  // namespace

void* TakeSaveDequeBlock() { return Take<kSaveDequeBlockBytes>(blockPool); }

void GiveBackSaveDequeBlock(void* block) noexcept {
  GiveBack<kSaveDequeBlockBytes>(blockPool, block);
}

void* TakeSaveDequeMap() { return Take<kSaveDequeMapBytes>(mapPool); }

void GiveBackSaveDequeMap(void* map) noexcept { GiveBack<kSaveDequeMapBytes>(mapPool, map); }
