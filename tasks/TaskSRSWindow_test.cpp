#include "tasks/TaskSRSWindow.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <string>
#include <vector>

#include "archive/SaveBuffer.h"
#include "archive/SourceVersion.h"
#include "tasks/StreamBuilder_test.h"
#include "tasks/WindowActions.h"

namespace {

using tasks_test::Concat;
using tasks_test::CurrentWindowFields;
using tasks_test::StreamBuilder;
using tasks_test::WindowFixture;

// Pieces of the window layout that no version changes.
StreamBuilder Head() {
  return StreamBuilder().U32(1).U8(2).U8(3).U32(4).U32(5).U32(6).U32(7).U32(8).U32(9);
}
StreamBuilder Counters() { return StreamBuilder().U32(10).U32(11).U32(12).U32(13); }
StreamBuilder Tail() { return StreamBuilder().U32(14).U32(15).Filler(4 * 4); }
StreamBuilder ThreeOldReals() { return StreamBuilder().F32(-1).F32(-1).F32(-1); }
StreamBuilder OldTrailer() { return StreamBuilder().Str("old").U8(0x77); }

struct VersionCase {
  std::uint32_t version;
  StreamBuilder bytes;  // a whole window without actions
  float realA, realB;
  std::string textB;
};

std::vector<VersionCase> VersionCases() {
  const StreamBuilder realC = StreamBuilder().F32(3.5f);
  const StreamBuilder reals = StreamBuilder().F32(1.5f).F32(2.5f).F32(3.5f);
  const StreamBuilder textsBefore29 = StreamBuilder().Str("a").Str("c");
  const StreamBuilder textsFrom29 = StreamBuilder().Str("a").U32(0xDDDDDDDD).Str("b").Str("c");
  const StreamBuilder noActions = StreamBuilder().U8(0);
  // clang-format off
  return {
      {14, Concat({Head(), realC, ThreeOldReals(), Counters(), textsBefore29, Tail(), OldTrailer(), noActions}),
       0.0f, 0.0f, ""},
      {15, Concat({Head(), reals, ThreeOldReals(), Counters(), textsBefore29, Tail(), OldTrailer(), noActions}),
       1.5f, 2.5f, ""},
      {16, Concat({Head(), reals, Counters(), textsBefore29, Tail(), OldTrailer(), noActions}),
       1.5f, 2.5f, ""},
      {28, Concat({Head(), reals, Counters(), textsBefore29, Tail(), OldTrailer(), noActions}),
       1.5f, 2.5f, ""},
      {29, Concat({Head(), reals, Counters(), textsFrom29, Tail(), noActions}),
       1.5f, 2.5f, "b"},
  };
  // clang-format on
}

TEST(TaskSRSWindow, ReadsEachVersionLayoutExactly) {
  for (const VersionCase& c : VersionCases()) {
    SCOPED_TRACE(c.version);
    SourceVersion = c.version;
    CSaveBuffer buffer = c.bytes.Reader();
    const CTaskSRSWindow window(buffer);
    EXPECT_TRUE(buffer.AtEnd());
    EXPECT_EQ(window.valueA, 1u);
    EXPECT_EQ(window.byteA, 2);
    EXPECT_EQ(window.byteB, 3);
    EXPECT_EQ(window.valueB, 4u);
    EXPECT_EQ(window.valueC, 5u);
    EXPECT_EQ(window.valueD, 6);
    EXPECT_EQ(window.valueE, 7u);
    EXPECT_EQ(window.valueF, 8u);
    EXPECT_EQ(window.valueG, 9u);
    EXPECT_EQ(window.realA, c.realA);
    EXPECT_EQ(window.realB, c.realB);
    EXPECT_EQ(window.realC, 3.5f);
    EXPECT_EQ(window.valueJ, 10u);
    EXPECT_EQ(window.valueK, 11u);
    EXPECT_EQ(window.valueL, 12u);
    EXPECT_EQ(window.valueM, 13u);
    EXPECT_EQ(window.textA, "a");
    EXPECT_EQ(window.textB, c.textB);
    EXPECT_EQ(window.textC, "c");
    EXPECT_EQ(window.valueH, 14u);
    EXPECT_EQ(window.valueI, 15u);
    EXPECT_EQ(window.flagA, 0u);
    EXPECT_EQ(window.flagB, 0u);
    EXPECT_EQ(window.actionSlots, std::pmr::vector<boost::shared_ptr<IWindowAction>>(17));

    for (std::size_t length = 0; length < c.bytes.Size(); ++length) {
      CSaveBuffer cut = c.bytes.Reader(length);
      EXPECT_THROW(CTaskSRSWindow{cut}, ConversionError) << "cut at " << length;
    }
  }
}

TEST(TaskSRSWindow, FlagsAreSetOnlyWhenTextAAndTextCAreBothEmpty) {
  struct Case {
    const char *textA, *textB, *textC;
    std::uint32_t flags;
  } cases[] = {
      {"", "", "", 1}, {"", "b", "", 1}, {"a", "", "", 0}, {"", "", "c", 0}, {"a", "b", "c", 0}};
  SourceVersion = kSaveVersion;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.textA) + "|" + c.textB + "|" + c.textC);
    CSaveBuffer buffer =
        CurrentWindowFields(WindowFixture{.textA = c.textA, .textB = c.textB, .textC = c.textC})
            .U8(0)
            .Reader();
    const CTaskSRSWindow window(buffer);
    EXPECT_EQ(window.flagA, c.flags);
    EXPECT_EQ(window.flagB, c.flags);
  }
}

// Twenty positions: actions in their own slots, in the open slot, in foreign slots and
// beyond the last slot, with empty and unknown ids between them.
StreamBuilder TwentyPositions() {
  StreamBuilder positions;
  positions.U8(20);
  positions.U8(0).Filler(36);                     // 0: Move, kept
  positions.U8(129).Filler(17);                   // 1: Wave, dropped
  positions.U8(3).Filler(28);                     // 2: Rotate, dropped
  positions.U8(3).Filler(28);                     // 3: Rotate, kept
  positions.U8(kWindowActionNone);                // 4: empty
  positions.U8(0).Filler(36);                     // 5: Move, kept in the open slot
  positions.U8(6).Filler(44);                     // 6: Scroll, kept
  positions.U8(200);                              // 7: unknown id, nothing after it
  positions.U8(8).Filler(17).Str("v").Filler(8);  // 8: Video, kept
  positions.U8(9).Filler(17);                     // 9: Change, kept
  positions.U8(10).Filler(8).Str("");             // 10: FrameAnim, kept
  positions.U8(11).Filler(52);                    // 11: SrcMove, kept
  positions.U8(12).Filler(12);                    // 12: ZMove, kept
  positions.U8(13).Filler(16);                    // 13: Mozaic, kept
  positions.U8(14).Filler(25);                    // 14: Spiral, kept
  positions.U8(131);                              // 15: Shutter, dropped
  positions.U8(1).Filler(16);                     // 16: Alpha, dropped
  positions.U8(0).Filler(36);                     // 17: Move, beyond the slots
  positions.U8(kWindowActionNone);                // 18: empty
  positions.U8(134).Str("first").Str("second");   // 19: SimpleText, beyond the slots
  return positions;
}

TEST(TaskSRSWindow, ActionsStayOnlyInTheSlotOfTheirTypeId) {
  SourceVersion = kSaveVersion;
  CSaveBuffer buffer = CurrentWindowFields().Then(TwentyPositions()).Reader();
  const CTaskSRSWindow window(buffer);
  EXPECT_TRUE(buffer.AtEnd());

  const int kEmpty = -1;
  const int expected[17] = {0, kEmpty, kEmpty, 3,  kEmpty, 0,  6,      kEmpty, 8,
                            9, 10,     11,     12, 13,     14, kEmpty, kEmpty};
  ASSERT_EQ(window.actionSlots.size(), 17u);
  for (std::size_t slot = 0; slot < 17; ++slot) {
    SCOPED_TRACE(slot);
    const boost::shared_ptr<IWindowAction>& action = window.actionSlots[slot];
    EXPECT_EQ(action ? action->TypeId() : kEmpty, expected[slot]);
    if (action) {
      EXPECT_EQ(action->ownerWindow, &window);
    }
  }
}

TEST(TaskSRSWindow, OpenSlotTakesAnActionOfAnyType) {
  struct Case {
    std::uint8_t id;
    StreamBuilder data;
    int typeId;
  } cases[] = {{5, StreamBuilder().Filler(17), 129},
               {129, StreamBuilder().Filler(17), 129},
               {0, StreamBuilder().Filler(36), 0},
               {7, StreamBuilder().Filler(41), 7},
               {131, StreamBuilder(), 131},
               {133, StreamBuilder(), 133},
               {134, StreamBuilder().Str("").Str(""), 134}};
  SourceVersion = kSaveVersion;
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.id});
    StreamBuilder positions = StreamBuilder().U8(6);
    for (int i = 0; i < 5; ++i) positions.U8(kWindowActionNone);
    positions.U8(c.id).Then(c.data);
    CSaveBuffer buffer = CurrentWindowFields().Then(positions).Reader();
    const CTaskSRSWindow window(buffer);
    EXPECT_TRUE(buffer.AtEnd());
    ASSERT_TRUE(window.actionSlots[kOpenActionSlot]);
    EXPECT_EQ(window.actionSlots[kOpenActionSlot]->TypeId(), c.typeId);
  }
}

TEST(TaskSRSWindow, ReleasingTheWindowReleasesItsActions) {
  SourceVersion = kSaveVersion;
  CSaveBuffer buffer = CurrentWindowFields().Then(TwentyPositions()).Reader();
  boost::shared_ptr<CTaskSRSWindow> window = boost::make_shared<CTaskSRSWindow>(buffer);
  const boost::weak_ptr<IWindowAction> action = window->actionSlots[0];
  ASSERT_FALSE(action.expired());
  window.reset();
  EXPECT_TRUE(action.expired());
}

// Cut anywhere, in a field or inside an action: the read fails and leaves nothing behind.
TEST(TaskSRSWindow, WindowCutShortRaisesConversionError) {
  SourceVersion = kSaveVersion;
  const StreamBuilder whole = CurrentWindowFields().Then(TwentyPositions());
  for (std::size_t length = 0; length < whole.Size(); ++length) {
    CSaveBuffer cut = whole.Reader(length);
    EXPECT_THROW(CTaskSRSWindow{cut}, ConversionError) << "cut at " << length;
  }
}

}  // namespace
