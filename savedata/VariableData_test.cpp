/*
 * Tests how saved variable records, and the packed booleans, string lists and integer lists in
 * them, are read and written. Streams are built by hand or with the test writers and read through
 * a CSaveBuffer; the results are compared as values, cursor positions or bytes written back. Reads
 * that must fail expect ConversionError, and the tests of single sequences also check that the
 * target is left as it was. Whole records go through RoundTrip, or through an explicit read and
 * write where the memory of the read matters.
 */
#include "savedata/VariableData.h"

#include <gtest/gtest.h>

#include <random>

#include "archive/SaveVersions.h"
#include "tasks/SRSClass.h"
#include "testsupport/SaveWriter.h"

namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;

BoolSequence Bools(std::initializer_list<int> values) {
  BoolSequence bools;
  for (int value : values) bools.push_back(value != 0);
  return bools;
}

Bytes Written(const BoolSequence& bools) {
  CSaveBuffer buffer;
  WritePackedBools(buffer, bools);
  return buffer.Bytes();
}

TEST(PackedBools, WriteAndRead) {
  // Bits fill each byte from the lowest up, after a u16 count with its low byte first: 1, 0, 1, 1
  // sets bits 0, 2 and 3, which is 0x0D, and the ninth flag opens a second byte as 0x01. Without
  // flags nothing follows the count.
  struct Case {
    BoolSequence bools;
    Bytes bytes;
  } cases[] = {
      {Bools({1, 0, 1, 1, 0, 0, 0, 0, 1}), {0x09, 0x00, 0x0D, 0x01}},
      {Bools({1, 1, 1, 1, 1, 1, 1, 1}), {0x08, 0x00, 0xFF}},
      {Bools({}), {0x00, 0x00}},
      {Bools({0}), {0x01, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written(c.bools), c.bytes);
    CSaveBuffer buffer(c.bytes);
    BoolSequence read;
    ReadPackedBools(buffer, read);
    EXPECT_EQ(read, c.bools);
    EXPECT_TRUE(buffer.AtEnd());
  }
}

TEST(PackedBools, PaddingBitsAreIgnoredAndWrittenAsZero) {
  CSaveBuffer buffer(Bytes{0x03, 0x00, 0xFF});
  BoolSequence read;
  ReadPackedBools(buffer, read);
  EXPECT_EQ(read, Bools({1, 1, 1}));
  EXPECT_EQ(Written(read), (Bytes{0x03, 0x00, 0x07}));
}

TEST(PackedBools, ShortDataRaisesBeforeAllocating) {
  CSaveBuffer buffer(Bytes{0xFF, 0xFF, 0x01});  // 65535 booleans announced, one byte present
  BoolSequence read;
  EXPECT_THROW(ReadPackedBools(buffer, read), ConversionError);
  EXPECT_TRUE(read.empty());
}

// Reads one record in the layout of `version` and returns it as written to a buffer that is given
// no version. `consumed` receives the cursor right after the read, so that a caller can tell input
// left unread from a difference in the bytes written.
Bytes RoundTrip(const Bytes& bytes, std::size_t* consumed = nullptr,
                std::uint32_t version = kSaveVersion) {
  CSaveBuffer in(bytes, version);
  VariableData record;
  ReadVariableData(in, record);
  if (consumed != nullptr) *consumed = in.Cursor();
  CSaveBuffer out;
  WriteVariableData(out, record);
  return out.Bytes();
}

// A record is seven parts, each opening with a u16 count: integers, strings, booleans, integer
// lists, string lists, boolean lists and task objects. An empty one is therefore 14 zero bytes.
// The Fill calls supply the counts of the parts left empty: after one empty string five remain,
// hence 10 bytes.
TEST(VariableData, SmallRecordsComeBackUnchanged) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty record", Bytes(14, 0)},
      {"one empty string", ByteWriter().U16(0).U16(1).U8(0).Fill(10, 0).bytes()},
      {"one empty integer list",
       ByteWriter().U16(0).U16(0).U16(0).U16(1).U16(0).Fill(6, 0).bytes()},
      {"values of every kind", ByteWriter()
                                   .U16(2)
                                   .U32(7)
                                   .U32(0xFFFFFFFF)
                                   .U16(2)
                                   .String("ab")
                                   .String("")
                                   .U16(3)
                                   .U8(5)
                                   .U16(2)
                                   .U16(1)
                                   .U32(9)
                                   .U16(0)
                                   .U16(1)
                                   .U16(2)
                                   .String("x")
                                   .String("yz")
                                   .U16(2)
                                   .U16(9)
                                   .U8(0xFF)
                                   .U8(0x01)
                                   .U16(0)
                                   .U16(0)
                                   .bytes()},
  };
  for (const auto& c : cases) {
    std::size_t consumed = 0;
    EXPECT_EQ(RoundTrip(c.bytes, &consumed), c.bytes) << c.what;
    EXPECT_EQ(consumed, c.bytes.size()) << c.what;
  }
}

// Task objects are read to get past them; the written record carries none.
TEST(VariableData, TaskObjectsAreConsumedAndDropped) {
  for (std::uint32_t version :
       {0u, 4u, 10u, 14u, 15u, 16u, 18u, 19u, 20u, 28u, 29u, 30u, 31u, 32u, 33u, 35u}) {
    testsupport::WindowModel window;
    // Ids 5 and 129 both make the Wave action, while 255 and 40 make none and have no bytes after
    // the id. Id 8 stands at position 5, the open slot, so it is kept whatever its type.
    for (std::uint8_t id : {0, 3, 5, 129, 6, 8, 10, 134, 131, 255, 40}) {
      window.actions.push_back(testsupport::WindowActionStream(id, version, "txt"));
    }
    ByteWriter record;
    record.U16(1).U32(42).Fill(10, 0);  // one integer, then empty lists up to the objects
    record.U16(3)
        .Raw(testsupport::NullObject(version, 7))
        .Raw(testsupport::WindowTemplateObject(version, 1234, window))
        .Raw(testsupport::EmptyTemplateObject(version, 99));
    record.U8(0xEE);  // the next field of the file
    // Read as a load reads, in memory of its own, and as a test reads, on the heap, which
    // LeakSanitizer watches.
    CRecordArena arena;
    for (CRecordArena* memory : {&arena, static_cast<CRecordArena*>(nullptr)}) {
      CSaveBuffer in(record.bytes(), version);
      in.SetRecords(RecordMemory(memory));
      VariableData read(in.Records());
      ReadVariableData(in, read);
      // The marker comes out only if the read stopped exactly behind the last object, whatever the
      // version's layout.
      EXPECT_EQ(in.ReadU8(), 0xEE) << "version " << version;
      CSaveBuffer out;
      WriteVariableData(out, read);
      EXPECT_EQ(out.Bytes(), ByteWriter().U16(1).U32(42).Fill(12, 0).bytes())
          << "version " << version;
      if (memory) {
        // the record's lists and the objects read past, all in the arena: nothing to destroy
        EXPECT_GT(arena.BlocksHeld(), 0u);
        // Starts an empty record in place of the old one without running the old one's destructor,
        // since the arena holds that memory. The destructor at the end of the scope then meets the
        // empty record.
        std::construct_at(&read, RecordMemory());
      }
    }
  }
}

TEST(VariableData, CutShortAnywhereRaises) {
  testsupport::WindowModel window;
  window.actions.push_back(testsupport::WindowActionStream(7, 20));
  const Bytes full = ByteWriter()
                         .U16(1)
                         .U32(1)
                         .U16(1)
                         .String("s")
                         .U16(9)
                         .U8(1)
                         .U8(1)
                         .U16(1)
                         .U16(1)
                         .U32(5)
                         .U16(1)
                         .U16(1)
                         .String("t")
                         .U16(1)
                         .U16(1)
                         .U8(1)
                         .U16(1)
                         .Raw(testsupport::WindowTemplateObject(20, 5, window))
                         .bytes();
  // The whole record has to read first; otherwise a throw below could come from the record itself
  // rather than from the cut.
  ASSERT_NO_THROW(RoundTrip(full, nullptr, 20));
  for (std::size_t size = 0; size < full.size(); ++size) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(RoundTrip(cut, nullptr, 20), ConversionError) << "cut at " << size;
  }
}

}  // namespace

namespace {

// Strings of every length up to past two words, of any byte but 0, from every position
// relative to the start and to the end of the content: read as they stand and written back.
TEST(StringList, ReadsRunsAtEveryLengthAndPlace) {
  StringList strings;
  Bytes stream;
  for (std::size_t length = 0; length <= 20; ++length) {
    std::string text(length, ' ');
    // The remainder is 0 to 254, so adding 1 gives a byte from 1 to 255 and never the 0 that ends
    // a string. For length 2 and i = 1 it is 1 + 175 = 176.
    for (std::size_t i = 0; i < length; ++i)
      text[i] = static_cast<char>(1 + (length * 37 + i * 101) % 255);
    strings.push_back(text);
    stream.insert(stream.end(), text.begin(), text.end());
    stream.push_back(0);
  }
  for (std::size_t lead = 0; lead < 9; ++lead) {
    for (std::size_t count = 0; count <= strings.size(); ++count) {
      Bytes bytes(lead, 0);
      bytes.insert(bytes.end(), stream.begin(), stream.end());
      CSaveBuffer in(bytes);
      in.Skip(lead);
      StringList read;
      read.Read(in, count);
      ASSERT_EQ(read.size(), count);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(read[i], strings[i]) << lead << " " << i;
      // The stream size counts each string's ending 0: the first three strings, of lengths 0, 1
      // and 2, take 6 bytes.
      EXPECT_EQ(read.StreamSize(), in.Cursor() - lead);
    }
  }
  CSaveBuffer in(stream);
  StringList read;
  read.Read(in, strings.size());
  EXPECT_EQ(read, strings);
  EXPECT_TRUE(in.AtEnd());
}

TEST(StringList, StringWithoutItsEndChangesNothing) {
  CSaveBuffer in(Bytes{'a', 0, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'});
  StringList read{"x"};
  // The first string is whole but the second has no ending 0, so neither is kept and the cursor
  // stays.
  EXPECT_THROW(read.Read(in, 2), ConversionError);
  EXPECT_EQ(read, (StringList{"x"}));
  EXPECT_EQ(in.Cursor(), 0u);
  // A successful read appends, so "x" stays in front of the new "a". IntegerList::Read replaces
  // the old values instead.
  read.Read(in, 1);
  EXPECT_EQ(read, (StringList{"x", "a"}));
  EXPECT_EQ(in.Cursor(), 2u);
}

// A list read is the values of the stream, whether it is left in the bytes read (long, and
// allowed) or copied; a copy, a change or a call to Own gives it bytes of its own.
TEST(IntegerList, ReadsLongListsAsViewsOnlyWhereAllowed) {
  // The shortest list, in u32 values, that may stay a view; kLong - 1 below is the longest that is
  // copied even where views are allowed.
  constexpr std::size_t kLong = IntegerList::kViewBytes / 4;
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kLong - 1, kLong, kLong + 3}) {
    Bytes stream = {0xAB};  // a byte before the list, so that the values stand unaligned
    for (std::size_t i = 0; i < count; ++i) {
      // The cast keeps the low 32 bits of the product, which spreads the values over all four
      // bytes: i = 1 gives 0x9E3779B1, stored as B1 79 37 9E.
      const auto value = static_cast<std::uint32_t>(i * 2654435761u);
      for (int shift = 0; shift < 32; shift += 8) stream.push_back(value >> shift & 0xFF);
    }
    for (const bool allowed : {false, true}) {
      CSaveBuffer in(stream);
      in.AllowViews(allowed);
      in.Skip(1);
      IntegerList list{7, 8};
      list.Read(in, count);
      EXPECT_TRUE(in.AtEnd());
      EXPECT_EQ(list.IsView(), allowed && count >= kLong) << count;
      EXPECT_EQ(in.ViewedBytes(), list.IsView() ? count * 4 : 0);
      ASSERT_EQ(list.size(), count);
      EXPECT_TRUE(std::equal(list.StreamData(), list.StreamData() + list.StreamSize(),
                             stream.begin() + 1, stream.end()));
      for (std::size_t i = 0; i < count; i += 97) {
        EXPECT_EQ(list[i], static_cast<std::uint32_t>(i * 2654435761u));
      }
      // A copy of a view is not a view itself, and its null arena means that its bytes do not
      // depend on a load's memory.
      const IntegerList copy = list;
      EXPECT_FALSE(copy.IsView());
      EXPECT_EQ(copy.get_allocator().Arena(), nullptr);
      EXPECT_EQ(copy, list);
      IntegerList grown = list;
      grown = list;
      grown.push_back(5);
      EXPECT_FALSE(grown.IsView());
      EXPECT_EQ(grown.size(), count + 1);
      EXPECT_EQ(grown[count], 5u);
      IntegerList owned = list;
      list.Own();
      EXPECT_FALSE(list.IsView());
      EXPECT_EQ(list, owned);
    }
  }
}

TEST(IntegerList, CountPastTheEndChangesNothing) {
  // Seven bytes hold one whole value and three bytes of a second. Two values need eight, so that
  // read raises with list and cursor unchanged, and one value then reads from the same place.
  CSaveBuffer in(Bytes{1, 0, 0, 0, 2, 0, 0});
  in.AllowViews(true);
  IntegerList list{9};
  EXPECT_THROW(list.Read(in, 2), ConversionError);
  EXPECT_EQ(list, (IntegerList{9}));
  EXPECT_EQ(in.Cursor(), 0u);
  list.Read(in, 1);
  EXPECT_EQ(list, (IntegerList{1}));
  const IntegerList moved = std::move(list);
  EXPECT_EQ(moved, (IntegerList{1}));
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): a moved list is left empty
}

TEST(StringList, IsASequenceOfByteStrings) {
  const StringList list{"", "abc", std::string_view("\xFF\x01", 2)};
  const std::vector<std::string_view> seen(list.begin(), list.end());
  EXPECT_EQ(seen, (std::vector<std::string_view>{"", "abc", "\xFF\x01"}));
  CSaveBuffer out;
  // The stream form is the strings one after the other, each with its ending 0: 1 + 4 + 3 = 8
  // bytes.
  out.WriteBytes(reinterpret_cast<const std::uint8_t*>(list.StreamData()), list.StreamSize());
  EXPECT_EQ(out.Bytes(), (Bytes{0, 'a', 'b', 'c', 0, 0xFF, 0x01, 0}));
}

}  // namespace

namespace {

// The packed form, bit by bit, as the layout gives it: a u16 count, then the bits.
Bytes PackedForm(const std::vector<bool>& values) {
  Bytes bytes = {static_cast<std::uint8_t>(values.size()),
                 static_cast<std::uint8_t>(values.size() >> 8)};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % 8 == 0) bytes.push_back(0);
    if (values[i]) bytes.back() |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  return bytes;
}

TEST(VariableData, PackedBoolsOfEveryLength) {
  // Sizes on both sides of 8, 128 and 256 flags, up to 65535, the most that a u16 count can hold.
  for (std::size_t size : {0, 1, 7, 8, 9, 127, 128, 129, 255, 256, 300, 1000, 65535}) {
    std::mt19937 random(static_cast<std::uint32_t>(size));
    std::vector<bool> values(size);
    BoolSequence sequence;
    for (std::size_t i = 0; i < size; ++i) {
      values[i] = (random() & 1) != 0;
      sequence.push_back(static_cast<bool>(values[i]));
    }
    const Bytes packed = PackedForm(values);
    CSaveBuffer out;
    WritePackedBools(out, sequence);
    EXPECT_EQ(out.Bytes(), packed) << size;

    // Read into a sequence that held other flags: it holds exactly the ones read.
    BoolSequence read;
    // These flags would show in the comparison if the read appended to them or left some in place;
    // with size 0 they must all go.
    for (int i = 0; i < 13; ++i) read.push_back(true);
    CSaveBuffer in(packed);
    ReadPackedBools(in, read);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(read, sequence) << size;
  }
}

}  // namespace
