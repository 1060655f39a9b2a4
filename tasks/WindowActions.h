// The window action classes. Each reads its data in its own layout; the members' meaning
// belongs to the game's runtime and is not interpreted here. Every member starts at zero
// (or empty), which is also its value when an old layout does not carry it and no other
// default applies.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "tasks/WindowAction.h"

class CWindowActionMove : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 0; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0, valueB = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0;
  std::uint32_t valueC = 0;
};

// Alpha (id 1) and Mozaic (id 13) share their members and layout.
template <int kTypeId>
class CWindowActionAlphaLayout : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return kTypeId; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0;
  std::uint32_t valueB = 0;
};
using CWindowActionAlpha = CWindowActionAlphaLayout<1>;
using CWindowActionMozaic = CWindowActionAlphaLayout<13>;

class CWindowActionStretch : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 2; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0;
  std::uint32_t valueB = 0, valueC = 0;
};

class CWindowActionRotate : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 3; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0;
};

class CWindowActionShake : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 4; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0;
};

// Made for id 5 and for id 129 alike; filed under 129.
class CWindowActionWave : public IWindowActionCustomDraw {
 public:
  using IWindowActionCustomDraw::IWindowActionCustomDraw;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 129; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}
  void CustomDraw(std::uint32_t, std::uint32_t) override {}

  float realA = 0, realB = 0, realC = 0, realD = 0;
  std::uint8_t byteA = 0;  // stays 0 before version 19, which does not store it
};

class CWindowActionScroll : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 6; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0;
  std::uint32_t valueA = 0;
  float realG = 0, realH = 0, realI = 0, realJ = 0;
};

class CWindowActionFlash : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 7; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0;
  std::uint32_t valueB = 0;
  std::uint8_t byteA = 0;
  std::uint32_t valueC = 0, valueD = 0, valueE = 0, valueF = 0;
};

class CWindowActionVideo : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 8; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0, valueB = 0, valueC = 0;
  std::uint8_t byteA = 0;
  std::uint32_t valueD = 0;
  std::string textA;
};

class CWindowActionChange : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 9; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0, valueB = 0, valueC = 0, valueD = 0;
  std::uint8_t byteA = 0;
};

class CWindowActionFrameAnim : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 10; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0;
  std::uint32_t valueB = 0, valueC = 0;  // stored before version 5 only; 0 from then on
  std::uint32_t valueD = 0;
};

class CWindowActionSrcMove : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 11; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0, valueB = 0, valueC = 0, valueD = 0;
  float realA = 0, realB = 0, realC = 0, realD = 0, realE = 0, realF = 0, realG = 0, realH = 0;
  std::uint32_t valueE = 0;
};

class CWindowActionZMove : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 12; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0;
};

class CWindowActionSpiral : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 14; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}

  std::uint32_t valueA = 0;
  float realA = 0, realB = 0, realC = 0;
  std::uint32_t valueB = 0, valueC = 0;
  std::uint8_t byteA = 0;
};

// Stores no data: the id byte stands alone.
class CWindowActionShutter : public IWindowActionCustomDraw {
 public:
  using IWindowActionCustomDraw::IWindowActionCustomDraw;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 131; }
  void Read(CSaveBuffer&) override {}
  void Hook(std::uint32_t) override {}
  void CustomDraw(std::uint32_t, std::uint32_t) override {}
};

// Stores no data: the id byte stands alone.
class CWindowActionTriangle : public IWindowActionCustomDraw {
 public:
  using IWindowActionCustomDraw::IWindowActionCustomDraw;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 133; }
  void Read(CSaveBuffer&) override {}
  void Hook(std::uint32_t) override {}
  void CustomDraw(std::uint32_t, std::uint32_t) override {}
  virtual bool QueryC() const { return false; }

  float realA = 0, realB = 0, realC = 0;
  std::vector<boost::shared_ptr<void>> linkedObjects;  // objects of the game's runtime
};

// Keeps nothing of its data: both of its texts are read and dropped.
class CWindowActionSimpleText : public IWindowActionCustomDraw {
 public:
  using IWindowActionCustomDraw::IWindowActionCustomDraw;
  bool QueryA() const override { return true; }
  int TypeId() const override { return 134; }
  void Read(CSaveBuffer& buffer) override;
  void Hook(std::uint32_t) override {}
  void CustomDraw(std::uint32_t, std::uint32_t) override {}
};
