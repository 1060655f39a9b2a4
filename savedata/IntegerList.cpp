/*
 * Fills, grows and releases the bytes behind an integer list. A room_ of 0 means the list owns
 * none, being empty or a view, so the capacity checks make it allocate before a write. New bytes
 * are filled before Free drops the old ones.
 */
#include "savedata/IntegerList.h"

#include <cstring>

void IntegerList::push_back(std::uint32_t value) {
  const std::size_t size = StreamSize();
  if (room_ < size + 4) {  // a view is copied first, into room to grow
    // Four values fill the first 16 bytes; the fifth doubles them to 32.
    const std::size_t room = std::max<std::size_t>(2 * size, 16);
    std::uint8_t* grown = RecordAllocator<std::uint8_t>(memory_).allocate(room);
    if (size > 0) std::memcpy(grown, data_, size);
    Free();
    data_ = grown;
    room_ = static_cast<std::uint32_t>(room);
  }
  // Only bytes of its own are written, never those read.
  std::uint8_t* at = const_cast<std::uint8_t*>(data_) + size;
  PutU32(at, value);
  // Counted from size, since Free has zeroed count_ if the list grew.
  count_ = static_cast<std::uint32_t>(size / 4 + 1);
}

void IntegerList::Read(CSaveBuffer& buffer, std::size_t count) {
  const std::span<const std::uint8_t> run = buffer.ReadU32Run(count, "integers");
  if (run.size() >= kViewBytes && buffer.ViewsAllowed()) {
    Free();
    data_ = run.data();
    count_ = static_cast<std::uint32_t>(count);
    buffer.AddViewedBytes(run.size());
    return;
  }
  Assign(run.data(), run.size());
}

void IntegerList::Assign(const std::uint8_t* bytes, std::size_t size) {
  if (room_ < size) {
    std::uint8_t* own = RecordAllocator<std::uint8_t>(memory_).allocate(size);
    std::memcpy(own, bytes, size);
    Free();
    data_ = own;
    room_ = static_cast<std::uint32_t>(size);
  } else if (size > 0) {
    std::memmove(const_cast<std::uint8_t*>(data_), bytes, size);
  }
  // Assigning nothing to a view must drop its pointer, or IsView would stay true.
  if (room_ == 0) data_ = nullptr;  // nothing to hold
  count_ = static_cast<std::uint32_t>(size / 4);
}

void IntegerList::Free() noexcept {
  if (room_ > 0)
    RecordAllocator<std::uint8_t>(memory_).deallocate(const_cast<std::uint8_t*>(data_), room_);
  data_ = nullptr;
  count_ = room_ = 0;
}
