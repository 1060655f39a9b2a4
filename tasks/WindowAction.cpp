/*
 * Turns one entry of a window's action list into an object. The id byte is read first, and
 * WithWindowActionClass maps it to a class and calls the given lambda with that class as a type.
 * The lambda then creates the object and lets it read its own data from the same buffer. Both
 * factories share this table, so they agree on which ids carry data.
 */
#include "tasks/WindowAction.h"

#include <boost/make_shared.hpp>
#include <string>
#include <type_traits>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "tasks/TaskSRSWindow.h"
#include "tasks/WindowActions.h"

namespace {

// The complete table of stored ids: calls make(std::type_identity<T>{}) with the class that
// `id` makes, and returns `none` for every id not listed here.
template <typename Make, typename Result>
Result WithWindowActionClass(std::uint8_t id, Make make, Result none) {
  // clang-format off
  switch (id) {
    case 0: return make(std::type_identity<CWindowActionMove>{});
    case 1: return make(std::type_identity<CWindowActionAlpha>{});
    case 2: return make(std::type_identity<CWindowActionStretch>{});
    case 3: return make(std::type_identity<CWindowActionRotate>{});
    case 4: return make(std::type_identity<CWindowActionShake>{});
    case 5: return make(std::type_identity<CWindowActionWave>{});  // the old id of the Wave
    case 6: return make(std::type_identity<CWindowActionScroll>{});
    case 7: return make(std::type_identity<CWindowActionFlash>{});
    case 8: return make(std::type_identity<CWindowActionVideo>{});
    case 9: return make(std::type_identity<CWindowActionChange>{});
    case 10: return make(std::type_identity<CWindowActionFrameAnim>{});
    case 11: return make(std::type_identity<CWindowActionSrcMove>{});
    case 12: return make(std::type_identity<CWindowActionZMove>{});
    case 13: return make(std::type_identity<CWindowActionMozaic>{});
    case 14: return make(std::type_identity<CWindowActionSpiral>{});
    case 129: return make(std::type_identity<CWindowActionWave>{});
    case 131: return make(std::type_identity<CWindowActionShutter>{});
    case 133: return make(std::type_identity<CWindowActionTriangle>{});
    case 134: return make(std::type_identity<CWindowActionSimpleText>{});
    default: return none;  // kWindowActionNone, or an id without a class
  }
  // clang-format on
}

// Puts the action and its reference count into one block from the allocator of the owner's slots.
// That vector must therefore be constructed before the first action is read. If Read throws, the
// local pointer destroys the action on the way out.
template <typename T>
boost::shared_ptr<IWindowAction> ReadInArena(CTaskSRSWindow& owner, CSaveBuffer& buffer) {
  boost::shared_ptr<T> action =
      boost::allocate_shared<T>(RecordAllocator<T>(owner.actionSlots.get_allocator()), owner);
  action->Read(buffer);
  return action;
}

}  // namespace

boost::shared_ptr<IWindowAction> CreateWindowAction(CTaskSRSWindow& owner, CSaveBuffer& buffer) {
  const std::uint8_t id = buffer.ReadU8("action id");
  // An id without a class yields the empty pointer, and the lambda does not run, so the buffer
  // stays just behind the id.
  return WithWindowActionClass(
      id, [&]<typename T>(std::type_identity<T>) { return ReadInArena<T>(owner, buffer); },
      boost::shared_ptr<IWindowAction>());
}

boost::shared_ptr<IWindowAction> CreateWindowActionIf(CTaskSRSWindow& owner, CSaveBuffer& buffer,
                                                      std::size_t position,
                                                      bool (*keep)(int typeId,
                                                                   std::size_t position)) {
  ReadPart part(buffer, "action", position);
  const std::uint8_t id = buffer.ReadU8("action id");
  part.Detail("type id", id);
  // The lambda names its return type because its second path returns only braces, from which no
  // type could be deduced.
  return WithWindowActionClass(
      id,
      [&]<typename T>(std::type_identity<T>) -> boost::shared_ptr<IWindowAction> {
        // The type id comes from the class, not from the stream: a Wave stored as 5 is judged as
        // 129.
        if (keep(T::kType, position)) return ReadInArena<T>(owner, buffer);
        T dropped(owner);
        // The read is needed although its result is thrown away, since it moves the buffer to the
        // id of the next entry.
        dropped.Read(buffer);
        return {};
      },
      boost::shared_ptr<IWindowAction>());
}
