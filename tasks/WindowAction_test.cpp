/*
 * Checks how window actions are read from save bytes, both through the factory and through the
 * list reader. Each test composes bytes with the test writer, reads them under a chosen version,
 * and then looks at the resulting object, at where the cursor stopped, or at the error raised. A
 * shared table of cases gives the exact data length for ids and versions; it drives the length
 * test and also the comparison of kept with dropped actions. The later tests use distinct numbers
 * to pin which stored value ends up in which member. Each test makes its owner window first,
 * because an action holds a plain pointer to it and must not outlive it.
 */
#include "tasks/WindowAction.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "archive/SaveVersions.h"
#include "tasks/TaskSRSWindow.h"
#include "tasks/WindowActions.h"
#include "testsupport/SaveWriter.h"

namespace {

using testsupport::ByteWriter;

// A window to own the actions under test: the factory always has one.
boost::shared_ptr<CTaskSRSWindow> NewOwner() {
  CSaveBuffer buffer(testsupport::WindowStream(kSaveVersion, {}));
  return boost::make_shared<CTaskSRSWindow>(buffer);
}

// Reads one action position (its id, then `data`) under `version` and expects all of it
// to be consumed by an action of class T.
template <typename T>
boost::shared_ptr<T> ReadWhole(CTaskSRSWindow& owner, std::uint8_t id, std::uint32_t version,
                               const ByteWriter& data) {
  // The buffer holds nothing beyond the one entry, so AtEnd below fails if Read takes too few
  // bytes, and a read past the end raises an error.
  CSaveBuffer buffer = ByteWriter().U8(id).Raw(data).ReaderFor(version);
  // The cast gives an empty pointer both when the factory made nothing and when it made another
  // class, so one check covers both. The checks here are EXPECT because ASSERT cannot be used in a
  // function that returns a value; callers therefore assert the result before they dereference it.
  boost::shared_ptr<T> action = boost::dynamic_pointer_cast<T>(CreateWindowAction(owner, buffer));
  EXPECT_TRUE(action) << "id " << int{id};
  EXPECT_TRUE(buffer.AtEnd()) << "id " << int{id};
  return action;
}

// One layout of one action. A layout that changes with the version needs one case on each side of
// the change, such as Rotate at 14 (12 bytes) and at 15 (28 bytes).
struct ConsumptionCase {
  const char* name;
  std::uint8_t id;
  std::uint32_t version;
  ByteWriter data;  // exactly the bytes the action's Read must consume
  // What TypeId() must return, which is not always the id in the stream: a Wave stored as 5
  // reports 129.
  int typeId;
};

// The sizes are the sums of the stored fields, including those that no member keeps. Flash, for
// example, is ten 4-byte values and one byte, 41 in all, though two of the values are dropped. A
// new layout needs its cases here, and the dropped-action test then picks them up as well.
std::vector<ConsumptionCase> ConsumptionCases() {
  auto filler = [](std::size_t n) { return ByteWriter().Fill(n); };
  return {
      {"Move", 0, 35, filler(36), 0},
      {"Alpha", 1, 0, filler(16), 1},
      {"Stretch", 2, 35, filler(28), 2},
      {"Rotate before 15", 3, 14, filler(12), 3},
      {"Rotate from 15", 3, 15, filler(28), 3},
      {"Shake", 4, 35, filler(28), 4},
      {"Wave id 5 at 0", 5, 0, filler(4), 129},
      {"Wave id 5 before 16", 5, 15, filler(4), 129},
      {"Wave id 5 from 16", 5, 16, filler(16), 129},
      {"Wave id 5 before 19", 5, 18, filler(16), 129},
      {"Wave id 5 from 19", 5, 19, filler(17), 129},
      {"Wave before 16", 129, 15, filler(4), 129},
      {"Wave from 16", 129, 16, filler(16), 129},
      {"Wave before 19", 129, 18, filler(16), 129},
      {"Wave from 19", 129, 19, filler(17), 129},
      {"Scroll before 11", 6, 10, filler(28), 6},
      {"Scroll from 11", 6, 11, filler(44), 6},
      {"Flash", 7, 35, filler(41), 7},
      {"Video", 8, 35, filler(17).String("clip").Fill(8), 8},
      {"Video without text", 8, 35, filler(17).String("").Fill(8), 8},
      {"Change", 9, 35, filler(17), 9},
      {"FrameAnim at 0", 10, 0, filler(25), 10},
      {"FrameAnim before 5", 10, 4, filler(25), 10},
      {"FrameAnim from 5", 10, 5, filler(8).String("anim"), 10},
      {"FrameAnim without name", 10, 35, filler(8).String(""), 10},
      {"SrcMove", 11, 35, filler(52), 11},
      {"ZMove", 12, 35, filler(12), 12},
      {"Mozaic", 13, 35, filler(16), 13},
      {"Spiral", 14, 35, filler(25), 14},
      {"Shutter", 131, 35, ByteWriter(), 131},
      {"Triangle", 133, 35, ByteWriter(), 133},
      // The old text style holds zero bytes, so it cannot pass for a string.
      {"SimpleText at 0", 134, 0, ByteWriter().Fill(72, 0).String("second"), 134},
      {"SimpleText before 20", 134, 19, ByteWriter().Fill(72, 0).String("second"), 134},
      {"SimpleText from 20", 134, 20, ByteWriter().String("first").String("second"), 134},
      {"SimpleText without texts", 134, 35, ByteWriter().String("").String(""), 134},
  };
}

TEST(WindowAction, EachClassConsumesExactlyItsBytesUnderEveryLayout) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  for (const ConsumptionCase& c : ConsumptionCases()) {
    SCOPED_TRACE(c.name);
    const ByteWriter position = ByteWriter().U8(c.id).Raw(c.data);

    CSaveBuffer whole = position.ReaderFor(c.version);
    const boost::shared_ptr<IWindowAction> action = CreateWindowAction(*owner, whole);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->TypeId(), c.typeId);
    EXPECT_EQ(action->ownerWindow, owner.get());
    EXPECT_TRUE(whole.AtEnd());

    // Shutter and Triangle have no data, so cutting a byte there would remove the id itself. Where
    // the data ends in a string, the byte cut off is its closing 0, so an unterminated text must
    // fail too.
    if (c.data.size() > 0) {  // one byte short: the action's last field is missing
      CSaveBuffer cut = position.Reader(position.size() - 1, c.version);
      EXPECT_THROW(CreateWindowAction(*owner, cut), ConversionError);
    }
  }
}

// Every id byte: the listed ones make their class, every other one makes nothing and
// leaves the byte after it for the caller.
TEST(WindowAction, FactoryTableIsCompleteAndOtherIdsConsumeOnlyTheirByte) {
  const std::map<int, int> typeIdOf = {{0, 0},     {1, 1},     {2, 2},     {3, 3},    {4, 4},
                                       {5, 129},   {6, 6},     {7, 7},     {8, 8},    {9, 9},
                                       {10, 10},   {11, 11},   {12, 12},   {13, 13},  {14, 14},
                                       {129, 129}, {131, 131}, {133, 133}, {134, 134}};
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  for (int id = 0; id <= 255; ++id) {
    SCOPED_TRACE(id);
    // Zero bytes after the id are valid data for every class (strings read as empty).
    std::vector<std::uint8_t> bytes(1 + 64, 0);
    // The 64 bytes behind the id are enough: the longest data in the case table is SrcMove's 52
    // bytes, apart from SimpleText's old layouts with their 72-byte block.
    bytes[0] = static_cast<std::uint8_t>(id);
    CSaveBuffer buffer(bytes);

    const boost::shared_ptr<IWindowAction> action = CreateWindowAction(*owner, buffer);
    const auto listed = typeIdOf.find(id);
    if (listed == typeIdOf.end()) {
      EXPECT_FALSE(action);
      EXPECT_EQ(buffer.Cursor(), 1u);
      continue;
    }
    ASSERT_TRUE(action);
    EXPECT_EQ(action->TypeId(), listed->second);
    // The classes that draw themselves are exactly those with type ids 129, 131, 133 and 134. Id 5
    // belongs with them because the comparison uses the type id, not the stored byte.
    EXPECT_EQ(action->IsCustomDraw(), listed->second >= 129);
    EXPECT_TRUE(action->QueryA());
    EXPECT_FALSE(action->QueryB());
    EXPECT_EQ(action->ownerWindow, owner.get());
    EXPECT_FALSE(action->attachedObject);
  }
}

// An action that its position drops is passed without being kept, in one step where its
// class stores no text: it must consume what the kept one consumes, whole or cut at any
// length, and fail at the same place, under every version.
TEST(WindowAction, DroppedActionConsumesAndFailsAsTheKeptOne) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  // The result of one read: where the cursor stopped, or where the read failed.
  const auto read = [&](const ByteWriter& entry, std::size_t length, std::uint32_t version,
                        int keptTypeId) -> std::variant<std::size_t, ReadPlace> {
    // A length of 0 leaves out even the id byte, so a missing id is compared too.
    CSaveBuffer buffer = entry.Reader(length, version);
    WindowActionKeeps keeps;
    // The same value at all 256 positions makes the choice independent of the position:
    // kAnyWindowAction keeps whatever is read, kNoWindowAction drops it.
    keeps.fill(keptTypeId);
    try {
      ReadWindowActionList(*owner, buffer, 1, keeps);
    } catch (const ConversionError& error) {
      return error.Place();
    }
    // The variant also compares which alternative it holds, so a successful read can never equal a
    // failed one.
    return buffer.Cursor();
  };
  std::vector<std::pair<ByteWriter, std::uint32_t>> entries;
  for (const ConsumptionCase& c : ConsumptionCases()) {
    // The data is right only for the case's own version. Under the others it may be too short or
    // too long, which does no harm, as the test compares two reads with each other and not with an
    // expected length.
    for (std::uint32_t version = 0; version <= kSaveVersion; ++version) {
      entries.emplace_back(ByteWriter().U8(c.id).Raw(c.data), version);
    }
  }
  for (int id = 0; id <= 255; ++id) {  // every id, over data that holds a 0 byte here and there
    // The 0 at offset 41 lets a string end in the middle of the entry. A Video's text, for
    // instance, starts at offset 18 and ends there, with its last 8 bytes taken from the second
    // filler.
    ByteWriter entry = ByteWriter().U8(static_cast<std::uint32_t>(id)).Fill(40).U8(0).Fill(40);
    // The remainder spreads the ids over the versions from 0 to kSaveVersion; id 7, for example,
    // is read under version 7.
    entries.emplace_back(entry.U8(0), static_cast<std::uint32_t>(id) % (kSaveVersion + 1));
  }
  for (const auto& [entry, version] : entries) {
    SCOPED_TRACE("id " + std::to_string(entry.bytes()[0]) + ", version " + std::to_string(version));
    // The last length is the whole entry, so the uncut read is compared as well.
    for (std::size_t length = 0; length <= entry.size(); ++length) {
      EXPECT_EQ(read(entry, length, version, kNoWindowAction),
                read(entry, length, version, kAnyWindowAction))
          << "cut at " << length;
    }
  }
}

TEST(WindowAction, WaveKeepsItsOldDefaultsAndStreamOrder) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();

  // Before version 16 only realA is stored. realB and realC then become 10, not 0, so the members'
  // initial zeros are not enough for this class.
  auto before16 = ReadWhole<CWindowActionWave>(*owner, 129, 15, ByteWriter().F32(7.5f));
  ASSERT_TRUE(before16);
  EXPECT_EQ(before16->realA, 7.5f);
  EXPECT_EQ(before16->realB, 10.0f);
  EXPECT_EQ(before16->realC, 10.0f);
  EXPECT_EQ(before16->realD, 0.0f);
  EXPECT_EQ(before16->byteA, 0);

  // The stream order is realB, realC, realD, realA: the values 1, 2, 3, 4 must put 4 in realA.
  const ByteWriter fourReals = ByteWriter().F32(1).F32(2).F32(3).F32(4);
  auto before19 = ReadWhole<CWindowActionWave>(*owner, 129, 18, fourReals);
  ASSERT_TRUE(before19);
  EXPECT_EQ(before19->realB, 1.0f);
  EXPECT_EQ(before19->realC, 2.0f);
  EXPECT_EQ(before19->realD, 3.0f);
  EXPECT_EQ(before19->realA, 4.0f);
  EXPECT_EQ(before19->byteA, 0);

  // The byte is appended to a copy, so fourReals itself stays at 16 bytes.
  const ByteWriter full = ByteWriter(fourReals).U8(9);
  auto oldId = ReadWhole<CWindowActionWave>(*owner, 5, 19, full);
  auto newId = ReadWhole<CWindowActionWave>(*owner, 129, 19, full);
  ASSERT_TRUE(oldId && newId);
  for (const auto& wave : {oldId, newId}) {
    EXPECT_EQ(wave->realA, 4.0f);
    EXPECT_EQ(wave->realB, 1.0f);
    EXPECT_EQ(wave->realD, 3.0f);
    EXPECT_EQ(wave->byteA, 9);
  }
}

TEST(WindowAction, RotateAndScrollDefaultTheirLaterRealsToZero) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();

  // The two reals of the old layout are realE and realF, the last two members, not the first two.
  // A reader that filled the members from realA on would put 5 in the wrong place.
  auto oldRotate = ReadWhole<CWindowActionRotate>(*owner, 3, 14, ByteWriter().U32(1).F32(5).F32(6));
  ASSERT_TRUE(oldRotate);
  EXPECT_EQ(oldRotate->valueA, 1u);
  EXPECT_EQ(oldRotate->realA, 0.0f);
  EXPECT_EQ(oldRotate->realD, 0.0f);
  EXPECT_EQ(oldRotate->realE, 5.0f);
  EXPECT_EQ(oldRotate->realF, 6.0f);

  auto rotate = ReadWhole<CWindowActionRotate>(
      *owner, 3, 15, ByteWriter().U32(1).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6));
  ASSERT_TRUE(rotate);
  EXPECT_EQ(rotate->realA, 1.0f);
  EXPECT_EQ(rotate->realD, 4.0f);
  EXPECT_EQ(rotate->realF, 6.0f);

  // The old Scroll layout is a prefix of the new one: version 11 only adds four reals behind
  // valueA.
  const ByteWriter head = ByteWriter().F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).U32(7);
  auto oldScroll = ReadWhole<CWindowActionScroll>(*owner, 6, 10, head);
  ASSERT_TRUE(oldScroll);
  EXPECT_EQ(oldScroll->realF, 6.0f);
  EXPECT_EQ(oldScroll->valueA, 7u);
  EXPECT_EQ(oldScroll->realG, 0.0f);
  EXPECT_EQ(oldScroll->realJ, 0.0f);

  auto scroll =
      ReadWhole<CWindowActionScroll>(*owner, 6, 11, ByteWriter(head).F32(8).F32(9).F32(10).F32(11));
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->realG, 8.0f);
  EXPECT_EQ(scroll->realJ, 11.0f);
}

TEST(WindowAction, FlashKeepsTheTenthValueInValueDAndDropsTheSeventhAndEighth) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  ByteWriter data;
  data.U32(1).F32(2).F32(3).U32(4).U8(5).U32(6);
  data.U32(7).U32(8);  // dropped
  // Stream order and member order differ here: the ninth value goes to valueE and the tenth to
  // valueD.
  data.U32(9).U32(10).U32(11);
  auto flash = ReadWhole<CWindowActionFlash>(*owner, 7, 35, data);
  ASSERT_TRUE(flash);
  EXPECT_EQ(flash->valueB, 4u);
  EXPECT_EQ(flash->byteA, 5);
  EXPECT_EQ(flash->valueC, 6u);
  EXPECT_EQ(flash->valueE, 9u);
  EXPECT_EQ(flash->valueD, 10u);
  EXPECT_EQ(flash->valueF, 11u);
}

TEST(WindowAction, FrameAnimOldAndNewLayouts) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  // The 5, the 6 and the last byte have no member, but they must still be consumed or the next
  // entry would start too early.
  auto old = ReadWhole<CWindowActionFrameAnim>(
      *owner, 10, 4, ByteWriter().U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U8(7));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->valueA, 1u);
  EXPECT_EQ(old->valueB, 2u);
  EXPECT_EQ(old->valueC, 3u);
  EXPECT_EQ(old->valueD, 4u);

  // The second stored number is valueD here, not valueB as in the old layout. The name after it is
  // read and not kept.
  auto current =
      ReadWhole<CWindowActionFrameAnim>(*owner, 10, 5, ByteWriter().U32(1).U32(4).String("anim"));
  ASSERT_TRUE(current);
  EXPECT_EQ(current->valueA, 1u);
  EXPECT_EQ(current->valueB, 0u);
  EXPECT_EQ(current->valueC, 0u);
  EXPECT_EQ(current->valueD, 4u);
}

TEST(WindowAction, VideoKeepsItsText) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  // The 6 and 7 behind the text have no member either; ReadWhole still checks that they are
  // consumed.
  auto video = ReadWhole<CWindowActionVideo>(
      *owner, 8, 35, ByteWriter().U32(1).U32(2).U32(3).U8(4).U32(5).String("op.mpg").U32(6).U32(7));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->byteA, 4);
  EXPECT_EQ(video->valueD, 5u);
  EXPECT_EQ(video->textA, "op.mpg");
}

TEST(WindowAction, ConstructionDefaults) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  const CWindowActionStretch stretch(*owner);
  EXPECT_EQ(stretch.valueA, 0u);
  EXPECT_EQ(stretch.ownerWindow, owner.get());
  EXPECT_FALSE(stretch.attachedObject);
  EXPECT_EQ(CWindowActionFlash(*owner).valueC, 0u);
  EXPECT_TRUE(CWindowActionVideo(*owner).textA.empty());
  // Reading a Triangle sets nothing, so these values are also what a loaded one holds.
  const CWindowActionTriangle triangle(*owner);
  EXPECT_EQ(triangle.realA, 0.0f);
  EXPECT_EQ(triangle.realB, 0.0f);
  EXPECT_EQ(triangle.realC, 0.0f);
  EXPECT_TRUE(triangle.linkedObjects.empty());
  EXPECT_FALSE(triangle.QueryC());
}

// The old text style is bounds-checked as a whole before any of it is taken.
TEST(WindowAction, SimpleTextWithItsOldBlockCutShortConsumesNothingOfIt) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  // Version 19 is the last with the 72-byte block, and 71 bytes leave it one short. The cursor
  // must then stand at 1, just behind the id.
  CSaveBuffer buffer = ByteWriter().U8(134).Fill(71).ReaderFor(19);
  EXPECT_THROW(CreateWindowAction(*owner, buffer), ConversionError);
  EXPECT_EQ(buffer.Cursor(), 1u);
}

TEST(WindowAction, MoveCutShortRaisesConversionError) {
  const boost::shared_ptr<CTaskSRSWindow> owner = NewOwner();
  // Move's data is nine 4-byte fields, 36 bytes, so these lengths cut it both between fields and
  // inside one. The 0 written first is Move's id and does not count towards the length.
  for (std::size_t length = 0; length < 36; ++length) {
    SCOPED_TRACE(length);
    CSaveBuffer buffer = ByteWriter().U8(0).Fill(length).Reader();
    EXPECT_THROW(CreateWindowAction(*owner, buffer), ConversionError);
  }
}

}  // namespace
