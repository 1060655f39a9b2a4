#include "tasks/WindowAction.h"

#include <boost/make_shared.hpp>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "tasks/WindowActions.h"

namespace {

// The complete table of stored ids; every id not listed here makes no action.
boost::shared_ptr<IWindowAction> MakeWindowAction(std::uint8_t id, CTaskSRSWindow& owner) {
  const RecordAllocator arena(&RecordArena());
  // clang-format off
  switch (id) {
    case 0: return boost::allocate_shared<CWindowActionMove>(arena, owner);
    case 1: return boost::allocate_shared<CWindowActionAlpha>(arena, owner);
    case 2: return boost::allocate_shared<CWindowActionStretch>(arena, owner);
    case 3: return boost::allocate_shared<CWindowActionRotate>(arena, owner);
    case 4: return boost::allocate_shared<CWindowActionShake>(arena, owner);
    case 5: return boost::allocate_shared<CWindowActionWave>(arena, owner);  // the old id of the Wave
    case 6: return boost::allocate_shared<CWindowActionScroll>(arena, owner);
    case 7: return boost::allocate_shared<CWindowActionFlash>(arena, owner);
    case 8: return boost::allocate_shared<CWindowActionVideo>(arena, owner);
    case 9: return boost::allocate_shared<CWindowActionChange>(arena, owner);
    case 10: return boost::allocate_shared<CWindowActionFrameAnim>(arena, owner);
    case 11: return boost::allocate_shared<CWindowActionSrcMove>(arena, owner);
    case 12: return boost::allocate_shared<CWindowActionZMove>(arena, owner);
    case 13: return boost::allocate_shared<CWindowActionMozaic>(arena, owner);
    case 14: return boost::allocate_shared<CWindowActionSpiral>(arena, owner);
    case 129: return boost::allocate_shared<CWindowActionWave>(arena, owner);
    case 131: return boost::allocate_shared<CWindowActionShutter>(arena, owner);
    case 133: return boost::allocate_shared<CWindowActionTriangle>(arena, owner);
    case 134: return boost::allocate_shared<CWindowActionSimpleText>(arena, owner);
    default: return {};  // kWindowActionNone, or an id without a class
  }
  // clang-format on
}

}  // namespace

boost::shared_ptr<IWindowAction> CreateWindowAction(CTaskSRSWindow& owner, CSaveBuffer& buffer) {
  const std::uint8_t id = buffer.ReadU8();
  boost::shared_ptr<IWindowAction> action = MakeWindowAction(id, owner);
  if (action) action->Read(buffer);
  return action;
}
