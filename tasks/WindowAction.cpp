#include "tasks/WindowAction.h"

#include <boost/make_shared.hpp>

#include "archive/SaveBuffer.h"
#include "tasks/WindowActions.h"

namespace {

// The complete table of stored ids; every id not listed here makes no action.
boost::shared_ptr<IWindowAction> MakeWindowAction(std::uint8_t id, CTaskSRSWindow& owner) {
  // clang-format off
  switch (id) {
    case 0: return boost::make_shared<CWindowActionMove>(owner);
    case 1: return boost::make_shared<CWindowActionAlpha>(owner);
    case 2: return boost::make_shared<CWindowActionStretch>(owner);
    case 3: return boost::make_shared<CWindowActionRotate>(owner);
    case 4: return boost::make_shared<CWindowActionShake>(owner);
    case 5: return boost::make_shared<CWindowActionWave>(owner);  // the old id of the Wave
    case 6: return boost::make_shared<CWindowActionScroll>(owner);
    case 7: return boost::make_shared<CWindowActionFlash>(owner);
    case 8: return boost::make_shared<CWindowActionVideo>(owner);
    case 9: return boost::make_shared<CWindowActionChange>(owner);
    case 10: return boost::make_shared<CWindowActionFrameAnim>(owner);
    case 11: return boost::make_shared<CWindowActionSrcMove>(owner);
    case 12: return boost::make_shared<CWindowActionZMove>(owner);
    case 13: return boost::make_shared<CWindowActionMozaic>(owner);
    case 14: return boost::make_shared<CWindowActionSpiral>(owner);
    case 129: return boost::make_shared<CWindowActionWave>(owner);
    case 131: return boost::make_shared<CWindowActionShutter>(owner);
    case 133: return boost::make_shared<CWindowActionTriangle>(owner);
    case 134: return boost::make_shared<CWindowActionSimpleText>(owner);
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
