/*
 * Builds event streams from a sample record, reads them back under chosen versions, and compares
 * the members, the bytes consumed and the bytes written again. The streams come from EventStream
 * rather than from WriteEventData, so reader and writer are each held against a separate account
 * of the layout. ReadOver and Written carry the successful round trips; the tests that expect a
 * ConversionError fill a CSaveBuffer themselves. Several tests edit the end of a stream by hand,
 * which works only because the value list and then the value map close the record.
 */
#include "savedata/EventData.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/SaveVersions.h"
#include "testsupport/SaveWriter.h"

namespace {

using testsupport::ByteWriter;
using testsupport::CharaStream;
using testsupport::EventStream;
using testsupport::Filled;

using ByteVector = std::vector<std::uint8_t>;

// Which of the fields with a default a version's stream carries; the save writer gives the
// rest of each layout.
struct Layout {
  std::uint32_t version;
  // False means ReadEventData must supply the default: 0 here, 1 for flagA and flagD, and a result
  // taken from `kind` for flagB and flagC.
  bool valueF;
  bool flagA;
  bool flagB;
  bool flagC;
  bool flagD;
  // False means the stream ends with the value list, and the map must come out empty.
  bool map;
};

// Every version on either side of a layout change.
// version, valueF, flagA, flagB, flagC, flagD, map
constexpr Layout kLayouts[] = {
    {0, false, false, false, false, false, false}, {2, false, false, false, false, false, false},
    {3, false, true, false, false, false, false},  {9, false, true, false, false, false, false},
    {10, false, true, true, false, false, false},  {11, false, true, true, false, false, false},
    {12, false, true, true, false, false, true},   {20, false, true, true, false, false, true},
    {21, false, true, true, false, true, true},    {22, false, true, true, true, true, true},
    {23, false, true, true, true, true, true},     {24, true, true, true, true, true, true},
    {25, true, true, true, true, true, true},      {26, true, true, true, true, true, true},
    {34, true, true, true, true, true, true},      {35, true, true, true, true, true, true},
};

// Every member different from its neighbours and from its default; kind 1, so that
// the derived defaults of flagB and flagC (1) differ from the stored flags.
EventData Sample() {
  EventData e;
  e.valueA = 0x0A0A0A01;
  e.kind = 1;
  e.valueB = 0x0B0B0B02;
  e.realA = 7.5f;
  e.valueC = 0x0C0C0C03;
  e.valueD = 0x0D0D0D04;
  e.pairA = Filled<8>(0x10);
  e.pairB = Filled<8>(0x20);
  e.pairC = Filled<8>(0x30);
  e.pairD = Filled<8>(0x40);
  e.pairE = Filled<8>(0x50);
  e.valueE = 0x0E0E0E05;
  e.valueF = 0x0F0F0F06;
  e.valueG = 0x10101007;
  e.valueH = 0x11111108;
  e.valueI = 0x12121209;
  e.valueJ = 0x1313130A;
  e.byteA = 0xA1;
  e.byteB = 0xB2;
  e.byteC = 0xC3;
  e.byteD = 0xD4;
  e.byteE = 0xE5;
  // The four flags avoid 0 and 1, the only defaults the reader gives, so a stored flag can't be
  // mistaken for a derived one.
  e.flagA = 5;
  e.flagB = 6;
  e.flagC = 7;
  e.flagD = 8;
  e.hasChara = 0;
  e.valueList = {0xA1A1A1A1, 0xA2A2A2A2};
  // The negative key is first only in signed order; as unsigned, -5 would come after 9.
  e.valueMap = {{-5, 50}, {9, 90}};
  return e;
}

// Holds references into `e`, so the record must outlive the comparison. The list, the map and the
// CharaData are left out and need checks of their own.
auto Scalars(const EventData& e) {
  return std::tie(e.valueA, e.kind, e.valueB, e.realA, e.valueC, e.valueD, e.pairA, e.pairB,
                  e.pairC, e.pairD, e.pairE, e.valueE, e.valueF, e.valueG, e.valueH, e.valueI,
                  e.valueJ, e.byteA, e.byteB, e.byteC, e.byteD, e.byteE, e.flagA, e.flagB, e.flagC,
                  e.flagD, e.hasChara);
}

// Copies into a plain vector, so that a list in a RecordVector can be compared with a literal one.
std::vector<std::uint32_t> List(const EventData& e) {
  return {e.valueList.begin(), e.valueList.end()};
}

constexpr std::uint8_t kTrailer = 0xCC;  // a byte after the record that must stay unread

// Reads `bytes` followed by the trailer under `version` into `record`, checking that
// exactly the record's bytes were consumed.
void ReadOver(std::uint32_t version, const ByteVector& bytes, EventData& record) {
  ByteVector input = bytes;
  // With the trailer, a reader that takes one byte too many doesn't run out of data; it ends with
  // the cursor one past the record, and the check below shows it.
  input.push_back(kTrailer);
  CSaveBuffer buffer(input, version);
  ReadEventData(buffer, record);
  EXPECT_EQ(buffer.Cursor(), bytes.size()) << "version " << version;
}

// Starts from a fresh record, for tests where earlier contents don't matter.
EventData ReadOver(std::uint32_t version, const ByteVector& bytes) {
  EventData record;
  ReadOver(version, bytes, record);
  return record;
}

// The result is in the version-35 layout whatever version the record was read from, since a record
// doesn't remember its source.
ByteVector Written(const EventData& record) {
  CSaveBuffer out;
  WriteEventData(out, record);
  return out.Bytes();
}

TEST(EventData, EveryVersionReadsItsLayoutAndWritesVersion35) {
  const EventData sample = Sample();
  for (const Layout& layout : kLayouts) {
    EventData expected = Sample();
    // The defaults expected for absent fields. For version 9, valueF becomes 0, flagB, flagC and
    // flagD become 1 and the map is emptied, while flagA keeps its stored 5.
    if (!layout.valueF) expected.valueF = 0;
    if (!layout.flagA) expected.flagA = 1;
    if (!layout.flagB) expected.flagB = 1;  // kind is 1
    if (!layout.flagC) expected.flagC = 1;
    if (!layout.flagD) expected.flagD = 1;
    if (!layout.map) expected.valueMap.clear();

    const EventData record = ReadOver(layout.version, EventStream(layout.version, sample));
    EXPECT_EQ(Scalars(record), Scalars(expected)) << "version " << layout.version;
    EXPECT_EQ(List(record), List(expected)) << "version " << layout.version;
    EXPECT_EQ(record.valueMap, expected.valueMap) << "version " << layout.version;
    EXPECT_FALSE(record.chara);
    // Derived defaults are written as ordinary stored values, so the output must equal a
    // version-35 stream of `expected`, not of `sample`.
    EXPECT_EQ(Written(record), EventStream(kSaveVersion, expected)) << "version " << layout.version;
  }
}

// The stored flags are 6 and 7, so a 0 or 1 in the result can only be derived. Kind 0x101 has a
// low byte of 1 and would wrongly match if the comparison looked at that byte alone.
TEST(EventData, OldVersionsDeriveFlagBAndFlagCFromKind) {
  const struct Case {
    std::uint32_t version, kind;
    std::uint8_t flagB, flagC;
  } cases[] = {
      {9, 1, 1, 1},  {9, 2, 0, 0},  {9, 0, 0, 0},  {9, 0x101, 0, 0},  // only exactly 1 counts
      {10, 1, 6, 1}, {10, 2, 6, 0},  // flagB from the stream, flagC still derived
      {21, 1, 6, 1}, {21, 3, 6, 0}, {22, 2, 6, 7},
  };
  for (const Case& c : cases) {
    EventData stored = Sample();
    stored.kind = c.kind;
    const std::uint32_t v = c.version;
    const EventData record = ReadOver(v, EventStream(v, stored));
    EXPECT_EQ(record.flagB, c.flagB) << "version " << v << ", kind " << c.kind;
    EXPECT_EQ(record.flagC, c.flagC) << "version " << v << ", kind " << c.kind;
  }
}

TEST(EventData, NonzeroHasCharaCarriesTheCharaData) {
  CharaData chara;
  chara.valueA = 0x12345678;
  chara.mode = 2;
  chara.text = "name";
  chara.valueW = 0x9ABCDEF0;

  EventData stored = Sample();
  // A value other than 1 shows that the test is for nonzero, and that the byte is carried through
  // unchanged instead of being reduced to 1.
  stored.hasChara = 2;
  stored.chara.Emplace(chara);
  const ByteVector bytes = EventStream(kSaveVersion, stored);
  const EventData record = ReadOver(kSaveVersion, bytes);
  EXPECT_EQ(record.hasChara, 2);
  ASSERT_TRUE(record.chara);
  EXPECT_EQ(record.chara->valueA, 0x12345678u);
  EXPECT_EQ(record.chara->text, "name");
  EXPECT_EQ(record.chara->valueW, 0x9ABCDEF0u);
  EXPECT_EQ(List(record), List(stored));  // the list comes after the CharaData
  EXPECT_EQ(Written(record), bytes);
}

TEST(EventData, CharaDataIsReadUnderTheSameVersion) {
  // A version-0 CharaData: no valueF, none of the three blocks, valueP to valueR as f32.
  CharaData chara;
  chara.realF = 2.0f;  // version 0 does not store it: reads as 16
  chara.valueM = 5;    // nor this: reads as 1
  chara.text = "x";
  chara.valueW = 15;
  EventData stored = Sample();
  stored.hasChara = 1;
  // The three floats stand for valueP to valueR. The fraction is cut toward zero, so -9.5 gives -9
  // and 10.9 gives 10; 3e9 is above the largest int32, 2147483647, and is expected as the int32
  // minimum.
  const ByteVector charaStream = CharaStream(0, chara, {{-9.5f, 10.9f, 3e9f}});
  const EventData record = ReadOver(0, EventStream(0, stored, charaStream));
  ASSERT_TRUE(record.chara);
  EXPECT_EQ(record.chara->realF, 16.0f);
  EXPECT_EQ(record.chara->valueM, 1u);
  EXPECT_EQ(record.chara->valueP, -9);
  EXPECT_EQ(record.chara->valueQ, 10);
  EXPECT_EQ(record.chara->valueR, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(record.chara->valueW, 15u);
  EXPECT_EQ(List(record), List(stored));
}

TEST(EventData, MapIsOrderedBySignedKeyAndTheLastValueWins) {
  EventData stored = Sample();
  stored.valueMap.clear();
  const ByteVector head = EventStream(kSaveVersion, stored);
  // A count of 3, then the entries (3, 30), (-1, 10) and (3, 31). The repeated key leaves two
  // entries, with 31 replacing 30.
  const ByteVector mapEntries =
      ByteWriter().U32(3).U32(3).U32(30).U32(0xFFFFFFFF).U32(10).U32(3).U32(31).bytes();
  ByteVector bytes(head.begin(), head.end() - 4);  // replaces the empty map's count
  bytes.insert(bytes.end(), mapEntries.begin(), mapEntries.end());

  const EventData record = ReadOver(kSaveVersion, bytes);
  EXPECT_EQ(record.valueMap, (ValueMap{{-1, 10}, {3, 31}}));
  const ByteVector written = Written(record);
  // The last 20 bytes are the map: 4 for the count and 8 for each of two entries. The count
  // written is that of the map, 2, not the 3 that was read.
  EXPECT_EQ(ByteVector(written.end() - 20, written.end()),
            ByteWriter().U32(2).U32(0xFFFFFFFF).U32(10).U32(3).U32(31).bytes());
}

TEST(EventData, ZeroAndNegativeCountsReadNothingAndWriteZero) {
  // The last two are negative as int32: the minimum and -1.
  const std::uint32_t counts[] = {0, 0x80000000, 0xFFFFFFFF};
  for (const std::uint32_t count : counts) {
    EventData stored = Sample();
    stored.valueList.clear();
    stored.valueMap.clear();
    const ByteVector empty = EventStream(kSaveVersion, stored);
    // The same record with the list and map counts replaced.
    ByteVector bytes(empty.begin(), empty.end() - 8);
    // With both containers empty, the final eight bytes are just the two counts, so these replace
    // them exactly.
    const ByteVector counted = ByteWriter().U32(count).U32(count).bytes();
    bytes.insert(bytes.end(), counted.begin(), counted.end());

    const EventData record = ReadOver(kSaveVersion, bytes);
    EXPECT_TRUE(record.valueList.empty()) << count;
    EXPECT_TRUE(record.valueMap.empty()) << count;
    EXPECT_EQ(Written(record), empty) << count;
  }
}

TEST(EventData, CountsBeyondTheDataFail) {
  EventData stored = Sample();
  stored.valueList.clear();
  stored.valueMap.clear();
  const ByteVector empty = EventStream(kSaveVersion, stored);
  const ByteVector head(empty.begin(), empty.end() - 8);
  // In the second tail three values need 12 bytes and 8 are left. In the last, 12 bytes are left
  // for two map entries; 12 / 8 is 1, less than 2, so the count is refused before an entry is
  // read.
  const ByteVector tails[] = {
      ByteWriter().U32(0x7FFFFFFF).U32(0).U32(0).bytes(),         // list count
      ByteWriter().U32(3).U32(1).U32(2).bytes(),                  // one value short
      ByteWriter().U32(0).U32(0x7FFFFFFF).U32(1).U32(2).bytes(),  // map count
      ByteWriter().U32(0).U32(2).U32(1).U32(2).U32(3).bytes(),    // half an entry short
  };
  for (const ByteVector& tail : tails) {
    ByteVector bytes = head;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    CSaveBuffer buffer(bytes);
    EventData record;
    EXPECT_THROW(ReadEventData(buffer, record), ConversionError);
  }
}

TEST(EventData, EveryTruncationRaisesConversionError) {
  EventData stored = Sample();
  stored.hasChara = 1;  // without a CharaData: the writer gives one in its construction state
  const ByteVector bytes = EventStream(34, stored);
  // Stops one short of the full size, which would read successfully. The sample's list and map
  // aren't empty, so the cuts also fall inside the CharaData, the list values and the map entries.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    CSaveBuffer buffer(ByteVector(bytes.begin(), bytes.begin() + size), 34);
    EventData record;
    EXPECT_THROW(ReadEventData(buffer, record), ConversionError) << size << " bytes";
  }
}

TEST(EventData, ReadReplacesTheListMapAndCharaDataItHeld) {
  EventData record = Sample();
  // Sample leaves this empty, so it is filled here to give the read something to drop. The stored
  // hasChara is 0, and the old CharaData must go even though no new one is read.
  record.chara.Emplace();
  EventData stored = Sample();
  stored.valueList = {7};
  stored.valueMap = {{1, 2}};
  ReadOver(kSaveVersion, EventStream(kSaveVersion, stored), record);
  EXPECT_EQ(List(record), (std::vector<std::uint32_t>{7}));
  // The map is filled by inserting, so without a clear first the old keys -5 and 9 would remain
  // beside 1.
  EXPECT_EQ(record.valueMap, (ValueMap{{1, 2}}));
  EXPECT_FALSE(record.chara);
}

TEST(EventData, HasCharaWithoutCharaDataStillWritesAReadableRecord) {
  EventData record = Sample();
  // Sets the byte but leaves `chara` empty, the case where WriteEventData must not dereference it
  // and writes a default CharaData instead.
  record.hasChara = 1;
  const ByteVector written = Written(record);
  EXPECT_EQ(written,
            EventStream(kSaveVersion, record));  // with a CharaData in its construction state
}

}  // namespace
