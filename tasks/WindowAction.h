// The window action interface: the effects that the game's runtime runs on a window task.
// Actions exist here only while a window is read from old save data; they read their own
// data, are held by their window (or dropped) and are never written back.
#pragma once

#include <array>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>

class CSaveBuffer;
class CTaskSRSWindow;

// The stream's marker for an empty action position.
constexpr std::uint8_t kWindowActionNone = 255;

class IWindowAction {
 public:
  explicit IWindowAction(CTaskSRSWindow& owner) : ownerWindow(&owner) {}
  IWindowAction(const IWindowAction&) = delete;
  IWindowAction& operator=(const IWindowAction&) = delete;
  virtual ~IWindowAction() = default;

  virtual bool QueryA() const = 0;               // the runtime's; never called here
  virtual bool QueryB() const { return false; }  // the runtime's; never called here
  // The action's own slot in its window; for the Wave, stored as 5 or 129, always 129.
  virtual int TypeId() const = 0;
  virtual bool IsCustomDraw() const { return false; }  // the runtime's; never called here
  // Consumes the action's own data (not its id) in the buffer's SourceVersion.
  virtual void Read(CSaveBuffer& buffer) = 0;
  virtual void Hook(std::uint32_t argument) = 0;  // the runtime's; never called here

  boost::shared_ptr<void> attachedObject;  // an object of the game's runtime; never set here
  CTaskSRSWindow* ownerWindow;             // the window whose reading made the action; not owned
};

// The actions that draw themselves.
class IWindowActionCustomDraw : public IWindowAction {
 public:
  using IWindowAction::IWindowAction;
  bool IsCustomDraw() const override { return true; }
  virtual void CustomDraw(std::uint32_t, std::uint32_t) {}  // the runtime's; never called here
};

// Reads one entry of a window's action list: its id byte and, when the id names an action
// class, that action's data. Returns an empty pointer for kWindowActionNone and for every id
// without a class, having read only the id byte: nothing else follows such an id. The
// factory of the action framework; the window reads through ReadWindowActionList, the
// tests of each action through this.
boost::shared_ptr<IWindowAction> CreateWindowAction(CTaskSRSWindow& owner, CSaveBuffer& buffer);
// The type id that each position of a window's action list keeps (its count is one byte):
// one type's own id, every one (kAnyWindowAction) or none (kNoWindowAction).
constexpr int kAnyWindowAction = -1;
constexpr int kNoWindowAction = -2;
using WindowActionKeeps = std::array<int, 256>;

// Reads the `count` entries of a window's action list, each as CreateWindowAction does. The
// action at a position is kept in the owner's slot of that position if its type id is the
// one `keeps` names there; any other one is read into a local object, with the same reads
// and checks, or passed in one step where its class stores no text, and dropped, so that it
// costs no allocation.
void ReadWindowActionList(CTaskSRSWindow& owner, CSaveBuffer& buffer, std::size_t count,
                          const WindowActionKeeps& keeps);
