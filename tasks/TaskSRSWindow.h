// The window task of the game's runtime as old save data carries it: its settings, three
// texts and up to seventeen window actions. It is read only to get past its bytes and is
// never written.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/RecordArena.h"
#include "tasks/WindowAction.h"

class CSaveBuffer;

constexpr std::size_t kWindowActionSlotCount = 17;
constexpr std::size_t kOpenActionSlot = 5;  // takes an action of any type

class CTaskSRSWindow {
 public:
  // Reads the whole window, its actions included, at the buffer's read position.
  // Its actions take the memory of the buffer's reads (CSaveBuffer::Records).
  explicit CTaskSRSWindow(CSaveBuffer& buffer);
  // Its actions point back to it.
  CTaskSRSWindow(const CTaskSRSWindow&) = delete;
  CTaskSRSWindow& operator=(const CTaskSRSWindow&) = delete;
  virtual ~CTaskSRSWindow() = default;

  std::uint32_t assignedId = 0;  // not stored; set by the CSRSClassTemplate that holds it
  std::uint32_t valueA = 0;
  std::uint8_t byteA = 0;
  std::uint8_t byteB = 0;
  std::uint32_t valueB = 0;
  std::uint32_t valueC = 0;
  std::int32_t valueD = 0;
  std::uint32_t valueE = 0;
  std::uint32_t valueF = 0;
  std::uint32_t valueG = 0;
  std::uint32_t flagA = 0;  // 1 when textA and textC are both empty, else left at 0
  std::uint32_t flagB = 0;  // as flagA
  float realA = 0;
  float realB = 0;
  float realC = 0;
  // The texts where the buffer's content holds them, valid while it is: a window is read
  // only to get past it.
  std::string_view textA;
  std::string_view textB;
  std::string_view textC;
  std::uint32_t valueH = 0;
  std::uint32_t valueI = 0;
  std::uint32_t valueJ = 0;
  std::uint32_t valueK = 0;
  std::uint32_t valueL = 0;
  std::uint32_t valueM = 0;
  // Exactly kWindowActionSlotCount slots; an empty pointer is an empty slot.
  RecordVector<boost::shared_ptr<IWindowAction>> actionSlots;

 private:
  void ReadActions(CSaveBuffer& buffer);
};
