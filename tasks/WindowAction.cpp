#include "tasks/WindowAction.h"

#include <array>
#include <boost/make_shared.hpp>
#include <cstring>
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

// How a dropped action of a stored id is passed under one version. Every class stores
// `before` bytes, then `texts` strings one after the other, then `after` bytes, the same
// numbers whatever its values: with that many bytes left and an end for each text, the
// action is passed in place; else it is read field by field, for the place of its failure.
struct PassRule {
  bool passable = false;  // the class's layout is of that form
  std::uint8_t before = 0, texts = 0, after = 0;
  int typeId = kNoWindowAction;  // of the class the id makes; kNoWindowAction for none
};
using PassRules = std::array<std::array<PassRule, 256>, kSaveVersion + 1>;

// Each class's layout under each version, measured once by its own Read over filler bytes
// without a 0 byte, where a text finds no end: its read fails at the text's start, which
// is then made an empty text, until the read completes. The read stays the one place that
// knows the layout. A class whose stored size came to depend on its values (other than by
// a text) would have to leave this table.
[[gnu::noinline]] PassRules MeasurePassRules(CTaskSRSWindow& owner) {
  PassRules rules{};
  for (std::uint32_t version = 0; version <= kSaveVersion; ++version) {
    for (int id = 0; id < 256; ++id) {
      rules[version][static_cast<std::size_t>(id)] = WithWindowActionClass(
          static_cast<std::uint8_t>(id),
          [&]<typename T>(std::type_identity<T>) {
            PassRule rule{false, 0, 0, 0, T::kType};
            std::array<std::uint8_t, 256> filler;
            std::memset(filler.data(), 0xA5, filler.size());
            for (;;) {
              CSaveBuffer in(std::span<const std::uint8_t>(filler), version);
              T measured(owner);
              try {
                measured.Read(in);
              } catch (const ConversionError& error) {  // at a text
                if (error.Place().problem != ReadProblem::kStringWithoutEnd) return rule;
                const std::size_t at = error.Place().offset;
                if (rule.texts == 0) rule.before = static_cast<std::uint8_t>(at);
                if (at != rule.before + rule.texts || at + 1 >= filler.size()) return rule;
                filler[at] = 0;
                ++rule.texts;
                continue;
              }
              rule.after = static_cast<std::uint8_t>(in.Cursor() - rule.before - rule.texts);
              if (rule.texts == 0) rule.before = 0;
              rule.passable = true;
              return rule;
            }
          },
          PassRule{true, 0, 0, 0, kNoWindowAction});  // nothing follows an id without a class
    }
  }
  return rules;
}

// Passes the entry at the cursor, its id byte and its action, if its position drops that
// action, its rule passes it in place and the bytes left hold all of it: nothing of it can
// fail then.
bool PassEntryInPlace(CSaveBuffer& buffer, const std::array<PassRule, 256>& rules, int kept) {
  const std::span<const std::uint8_t> left = buffer.Content().subspan(buffer.Cursor());
  if (left.empty()) return false;
  const PassRule& rule = rules[left[0]];
  if (rule.typeId == kept || !rule.passable) return false;
  std::size_t length = 1 + rule.before;
  if (left.size() < length) return false;
  for (std::size_t text = 0; text < rule.texts; ++text) {
    const void* end = std::memchr(left.data() + length, 0, left.size() - length);
    if (end == nullptr) return false;
    length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - left.data()) + 1;
  }
  if (left.size() - length < rule.after) return false;
  buffer.Skip(length + rule.after, "action");
  return true;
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

namespace {

// An entry of ReadWindowActionList not passed in place, after its id byte.
[[gnu::noinline]] boost::shared_ptr<IWindowAction> ReadActionIf(CTaskSRSWindow& owner,
                                                                CSaveBuffer& buffer,
                                                                std::uint8_t id, int keptTypeId) {
  return WithWindowActionClass(
      id,
      [&]<typename T>(std::type_identity<T>) -> boost::shared_ptr<IWindowAction> {
        if (keptTypeId == T::kType || keptTypeId == kAnyWindowAction) {
          return ReadInArena<T>(owner, buffer);
        }
        T dropped(owner);
        dropped.Read(buffer);
        return {};
      },
      boost::shared_ptr<IWindowAction>());
}

}  // namespace

void ReadWindowActionList(CTaskSRSWindow& owner, CSaveBuffer& buffer, std::size_t count,
                          const WindowActionKeeps& keeps) {
  const std::uint32_t version = buffer.SourceVersion();
  // Without a trace to take each entry's part, an entry passed in place needs none: its
  // reads cannot fail.
  const std::array<PassRule, 256>* rules = nullptr;
  if (count > 0 && version <= kSaveVersion && buffer.Trace() == nullptr) {
    static const PassRules measured = MeasurePassRules(owner);
    rules = &measured[version];
  }
  for (std::size_t position = 0; position < count; ++position) {
    const int kept = keeps[position];
    if (rules && kept != kAnyWindowAction && PassEntryInPlace(buffer, *rules, kept)) continue;
    ReadPart part(buffer, "action", position);
    const std::uint8_t id = buffer.ReadU8("action id");
    part.Detail("type id", id);
    boost::shared_ptr<IWindowAction> action = ReadActionIf(owner, buffer, id, kept);
    if (action) owner.actionSlots[position] = std::move(action);
  }
}
