#include "savedata/SaveDeque.h"

#include <cstdlib>
#include <new>

namespace {

static_assert(kSaveDequeBlockBytes % alignof(std::max_align_t) == 0,
              "blocks cut from a slab one after the other must stay aligned");

constexpr std::size_t kBlocksPerSlab = 512;
constexpr std::size_t kSlabBytes = kBlocksPerSlab * kSaveDequeBlockBytes;

// Plain values only, zero before any code runs and never destroyed, so that the last
// deque may give its blocks back at exit. The blocks given back are kept in an array of
// their addresses rather than linked through themselves, so that neither giving a block
// back nor taking it again touches the block's own memory.
struct Pool {
  void** slabs;  // every slab cut so far
  std::size_t slabCount;
  std::size_t slabCapacity;
  void** freeBlocks;  // room for every block of every slab
  std::size_t freeCount;
  std::byte* slabNext;  // the uncut rest of the last slab
  std::byte* slabEnd;
  std::size_t blocksOut;  // taken and not given back
} pool;

void AddSlab() {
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
}

// Once every block is back, as after the reset between two saves, the slabs go back to
// the heap, for whatever the next save needs most.
void ReleaseSlabs() noexcept {
  for (std::size_t i = 0; i < pool.slabCount; ++i) ::operator delete(pool.slabs[i]);
  std::free(pool.slabs);
  std::free(pool.freeBlocks);
  pool = Pool{};
}

}  // namespace

void* TakeSaveDequeBlock() {
  void* block;
  if (pool.freeCount > 0) {
    block = pool.freeBlocks[--pool.freeCount];
  } else {
    if (pool.slabNext == pool.slabEnd) AddSlab();
    block = pool.slabNext;
    pool.slabNext += kSaveDequeBlockBytes;
  }
  ++pool.blocksOut;
  return block;
}

void GiveBackSaveDequeBlock(void* block) noexcept {
  pool.freeBlocks[pool.freeCount++] = block;
  if (--pool.blocksOut == 0) ReleaseSlabs();
}
