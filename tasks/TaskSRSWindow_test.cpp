/*
 * Checks that a window is read from its stream byte for byte under the layouts of several save
 * versions, and that its actions end up in the right slots. Streams for old layouts are put
 * together from small pieces, while those for the current layout come from WindowStream and a
 * WindowModel. Each stream goes through a CSaveBuffer into the window's constructor, and the tests
 * then look at the fields, the slots and whether the buffer is at its end. Streams cut short must
 * raise ConversionError.
 */
#include "tasks/TaskSRSWindow.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <string>
#include <vector>

#include "archive/SaveBuffer.h"
#include "archive/SaveVersions.h"
#include "tasks/WindowActions.h"
#include "testsupport/SaveWriter.h"

namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::Concat;
using testsupport::WindowModel;
using testsupport::WindowStream;

// Pieces of the window layout that no version changes.
ByteWriter Head() {
  // The values are all different, 1 for valueA up to 9 for valueG, so that two fields read in the
  // wrong order show up as wrong numbers.
  return ByteWriter().U32(1).U8(2).U8(3).U32(4).U32(5).U32(6).U32(7).U32(8).U32(9);
}
ByteWriter Counters() { return ByteWriter().U32(10).U32(11).U32(12).U32(13); }
ByteWriter Tail() { return ByteWriter().U32(14).U32(15).Fill(4 * 4); }
// The window has no field for these, and -1 occurs nowhere else in the fixtures: if they were not
// skipped, valueJ and the fields after it would come out wrong.
ByteWriter ThreeOldReals() { return ByteWriter().F32(-1).F32(-1).F32(-1); }
// Stands between Tail and the action count before version 29. The constructor reads both parts and
// keeps neither.
ByteWriter OldTrailer() { return ByteWriter().String("old").U8(0x77); }

// One save version with its stream and the values that differ between versions; the test itself
// holds the values common to all of them.
struct VersionCase {
  std::uint32_t version;
  ByteWriter bytes;  // a whole window without actions
  float realA, realB;
  std::string textB;
};

// The versions lie on both sides of each layout change: 14 and 15 for realA and realB, 15 and 16
// for the three dropped floats, 28 and 29 for textB and the old trailer.
std::vector<VersionCase> VersionCases() {
  const ByteWriter realC = ByteWriter().F32(3.5f);
  const ByteWriter reals = ByteWriter().F32(1.5f).F32(2.5f).F32(3.5f);
  const ByteWriter textsBefore29 = ByteWriter().String("a").String("c");
  // The value between textA and textB is read and dropped; a reader that missed it would take its
  // bytes for the start of textB.
  const ByteWriter textsFrom29 = ByteWriter().String("a").U32(0xDDDDDDDD).String("b").String("c");
  // A count of 0 ends the window, so AtEnd depends on the window's own fields alone.
  const ByteWriter noActions = ByteWriter().U8(0);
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
    CSaveBuffer buffer = c.bytes.ReaderFor(c.version);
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
    EXPECT_EQ(std::string_view(window.textB), c.textB);
    EXPECT_EQ(window.textC, "c");
    EXPECT_EQ(window.valueH, 14u);
    EXPECT_EQ(window.valueI, 15u);
    // textA is "a" in every case, so the flags must stay at 0.
    EXPECT_EQ(window.flagA, 0u);
    EXPECT_EQ(window.flagB, 0u);
    EXPECT_EQ(window.actionSlots.size(), 17u);
    for (const auto& slot : window.actionSlots) EXPECT_FALSE(slot);

    // Tries every proper prefix, from the empty stream to the one that lacks only the action
    // count.
    for (std::size_t length = 0; length < c.bytes.size(); ++length) {
      CSaveBuffer cut = c.bytes.Reader(length, c.version);
      // The braces matter: with parentheses the statement would declare a variable named cut
      // instead of reading from the buffer.
      EXPECT_THROW(CTaskSRSWindow{cut}, ConversionError) << "cut at " << length;
    }
  }
}

// The second case shows that textB has no say: with "b" there and the other two empty, the flags
// are still 1.
TEST(TaskSRSWindow, FlagsAreSetOnlyWhenTextAAndTextCAreBothEmpty) {
  struct Case {
    const char *textA, *textB, *textC;
    std::uint32_t flags;
  } cases[] = {
      {"", "", "", 1}, {"", "b", "", 1}, {"a", "", "", 0}, {"", "", "c", 0}, {"a", "b", "c", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.textA) + "|" + c.textB + "|" + c.textC);
    WindowModel stored;
    stored.textA = c.textA;
    stored.textB = c.textB;
    stored.textC = c.textC;
    CSaveBuffer buffer(WindowStream(kSaveVersion, stored));
    const CTaskSRSWindow window(buffer);
    EXPECT_EQ(window.flagA, c.flags);
    EXPECT_EQ(window.flagB, c.flags);
  }
}

// Twenty positions: actions in their own slots, in the open slot, in foreign slots and
// beyond the last slot, with empty and unknown ids between them.
std::vector<Bytes> TwentyPositions() {
  // The fill after an id must be exactly as long as that action's data in the current layout. One
  // byte more or less would shift every later position, and the test would fail far from the
  // cause.
  auto id = [](std::uint8_t typeId) { return ByteWriter().U8(typeId); };
  return {
      id(0).Fill(36).bytes(),                            // 0: Move, kept
      id(129).Fill(17).bytes(),                          // 1: Wave, dropped
      id(3).Fill(28).bytes(),                            // 2: Rotate, dropped
      id(3).Fill(28).bytes(),                            // 3: Rotate, kept
      id(kWindowActionNone).bytes(),                     // 4: empty
      id(0).Fill(36).bytes(),                            // 5: Move, kept in the open slot
      id(6).Fill(44).bytes(),                            // 6: Scroll, kept
      id(200).bytes(),                                   // 7: unknown id, nothing after it
      id(8).Fill(17).String("v").Fill(8).bytes(),        // 8: Video, kept
      id(9).Fill(17).bytes(),                            // 9: Change, kept
      id(10).Fill(8).String("").bytes(),                 // 10: FrameAnim, kept
      id(11).Fill(52).bytes(),                           // 11: SrcMove, kept
      id(12).Fill(12).bytes(),                           // 12: ZMove, kept
      id(13).Fill(16).bytes(),                           // 13: Mozaic, kept
      id(14).Fill(25).bytes(),                           // 14: Spiral, kept
      id(131).bytes(),                                   // 15: Shutter, dropped
      id(1).Fill(16).bytes(),                            // 16: Alpha, dropped
      id(0).Fill(36).bytes(),                            // 17: Move, beyond the slots
      id(kWindowActionNone).bytes(),                     // 18: empty
      id(134).String("first").String("second").bytes(),  // 19: SimpleText, beyond the slots
  };
}

TEST(TaskSRSWindow, ActionsStayOnlyInTheSlotOfTheirTypeId) {
  CSaveBuffer buffer(WindowStream(kSaveVersion, {.actions = TwentyPositions()}));
  const CTaskSRSWindow window(buffer);
  EXPECT_TRUE(buffer.AtEnd());

  // No type id is negative, so -1 cannot be mistaken for an action.
  const int kEmpty = -1;
  // Slot 5 holds a Move, type id 0, because it is the open slot. Slot 2 is empty although a Rotate
  // was stored there, since 3 is not 2.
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

// The type ids from 129 on are larger than any slot number, so the open slot is the only place
// where those actions can stay. The first case stores the Wave under its old id 5 and expects 129
// back.
TEST(TaskSRSWindow, OpenSlotTakesAnActionOfAnyType) {
  struct Case {
    std::uint8_t id;
    ByteWriter data;
    int typeId;
  } cases[] = {{5, ByteWriter().Fill(17), 129},
               {129, ByteWriter().Fill(17), 129},
               {0, ByteWriter().Fill(36), 0},
               {7, ByteWriter().Fill(41), 7},
               {131, ByteWriter(), 131},
               {133, ByteWriter(), 133},
               {134, ByteWriter().String("").String(""), 134}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.id});
    // Five empty markers fill positions 0 to 4, which puts the action added next at position 5,
    // the open slot.
    WindowModel stored{.actions = std::vector<Bytes>(5, Bytes{kWindowActionNone})};
    stored.actions.push_back(ByteWriter().U8(c.id).Raw(c.data).bytes());
    CSaveBuffer buffer(WindowStream(kSaveVersion, stored));
    const CTaskSRSWindow window(buffer);
    EXPECT_TRUE(buffer.AtEnd());
    ASSERT_TRUE(window.actionSlots[kOpenActionSlot]);
    EXPECT_EQ(window.actionSlots[kOpenActionSlot]->TypeId(), c.typeId);
  }
}

TEST(TaskSRSWindow, ReleasingTheWindowReleasesItsActions) {
  // The buffer is declared first and so destroyed last: the actions take their memory from its
  // reads, and the weak pointer still refers to that memory after the window is gone.
  CSaveBuffer buffer(WindowStream(kSaveVersion, {.actions = TwentyPositions()}));
  boost::shared_ptr<CTaskSRSWindow> window = boost::make_shared<CTaskSRSWindow>(buffer);
  // A weak pointer watches the Move in slot 0 without keeping it alive. It expires only if the
  // window held the last owning pointer.
  const boost::weak_ptr<IWindowAction> action = window->actionSlots[0];
  ASSERT_FALSE(action.expired());
  window.reset();
  EXPECT_TRUE(action.expired());
}

// Cut anywhere, in a field or inside an action: the read fails and leaves nothing behind.
TEST(TaskSRSWindow, WindowCutShortRaisesConversionError) {
  const ByteWriter whole =
      ByteWriter().Raw(WindowStream(kSaveVersion, {.actions = TwentyPositions()}));
  // The cuts also fall inside positions 17 to 19 and inside actions in foreign slots, so actions
  // that are dropped must notice missing bytes just as kept ones do.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    CSaveBuffer cut = whole.Reader(length);
    EXPECT_THROW(CTaskSRSWindow{cut}, ConversionError) << "cut at " << length;
  }
}

}  // namespace
