// The window action classes. Each reads its data in its own layout; the members' meaning
// belongs to the game's runtime and is not interpreted here. Every member starts at zero
// (or empty), which is also its value when an old layout does not carry it and no other
// default applies.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/WindowAction.h"

// What every action class shares: its type id, and the same answers to the runtime's calls.
template <int kTypeId, typename Interface = IWindowAction>
class CWindowActionBase : public Interface {
 public:
  static constexpr int kType = kTypeId;  // TypeId(), known before the action is made
  using Interface::Interface;
  bool QueryA() const override { return true; }
  int TypeId() const override { return kTypeId; }
  void Hook(std::uint32_t) override {}
};

class CWindowActionMove : public CWindowActionBase<0> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0, valueB = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0;
  std::uint32_t valueC = 0;
};

// Alpha (id 1) and Mozaic (id 13) share their members and layout.
template <int kTypeId>
class CWindowActionAlphaLayout : public CWindowActionBase<kTypeId> {
 public:
  using CWindowActionBase<kTypeId>::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0;
  std::uint32_t valueB = 0;
};
using CWindowActionAlpha = CWindowActionAlphaLayout<1>;
using CWindowActionMozaic = CWindowActionAlphaLayout<13>;

class CWindowActionStretch : public CWindowActionBase<2> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0;
  std::uint32_t valueB = 0, valueC = 0;
};

class CWindowActionRotate : public CWindowActionBase<3> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0;
};

class CWindowActionShake : public CWindowActionBase<4> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0;
};

// Made for id 5 and for id 129 alike; its own slot is 129.
class CWindowActionWave : public CWindowActionBase<129, IWindowActionCustomDraw> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  float realA = 0, realB = 0, realC = 0, realD = 0;
  std::uint8_t byteA = 0;  // stays 0 before version 19, which does not store it
};

class CWindowActionScroll : public CWindowActionBase<6> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0;
  std::uint32_t valueA = 0;
  float realG = 0, realH = 0, realI = 0, realJ = 0;
};

class CWindowActionFlash : public CWindowActionBase<7> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0;
  std::uint32_t valueB = 0;
  std::uint8_t byteA = 0;
  std::uint32_t valueC = 0, valueD = 0, valueE = 0, valueF = 0;
};

class CWindowActionVideo : public CWindowActionBase<8> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0, valueB = 0, valueC = 0;
  std::uint8_t byteA = 0;
  std::uint32_t valueD = 0;
  std::string_view textA;  // where the buffer's content holds it, as the window's texts
};

class CWindowActionChange : public CWindowActionBase<9> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0, valueB = 0, valueC = 0, valueD = 0;
  std::uint8_t byteA = 0;
};

class CWindowActionFrameAnim : public CWindowActionBase<10> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0;
  std::uint32_t valueB = 0, valueC = 0;  // stored before version 5 only; 0 from then on
  std::uint32_t valueD = 0;
};

class CWindowActionSrcMove : public CWindowActionBase<11> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0, valueB = 0, valueC = 0, valueD = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0, realG = 0, realH = 0;
  std::uint32_t valueE = 0;
};

class CWindowActionZMove : public CWindowActionBase<12> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0;
};

class CWindowActionSpiral : public CWindowActionBase<14> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0, realC = 0;
  std::uint32_t valueB = 0, valueC = 0;
  std::uint8_t byteA = 0;
};

class CWindowActionShutter : public CWindowActionBase<131, IWindowActionCustomDraw> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer&) override {}  // nothing follows its id
};

class CWindowActionTriangle : public CWindowActionBase<133, IWindowActionCustomDraw> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer&) override {}            // nothing follows its id
  virtual bool QueryC() const { return false; }  // the runtime's; never called here

  float realA = 0, realB = 0, realC = 0;               // the runtime's; never stored
  std::vector<boost::shared_ptr<void>> linkedObjects;  // objects of the runtime; never set here
};

// Keeps nothing of its data: both of its texts are read and dropped.
class CWindowActionSimpleText : public CWindowActionBase<134, IWindowActionCustomDraw> {
 public:
  using CWindowActionBase::CWindowActionBase;
  void Read(CSaveBuffer& buffer) override;
};
