#include "archive/SaveBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cstdio>
#include <deque>
#include <filesystem>

namespace {

using Bytes = std::vector<std::uint8_t>;

CSaveBuffer Over(Bytes bytes) { return CSaveBuffer(std::move(bytes)); }

TEST(SaveBuffer, NewBufferIsEmpty) {
  CSaveBuffer buffer;
  EXPECT_TRUE(buffer.AtEnd());
  EXPECT_EQ(buffer.Cursor(), 0u);
  EXPECT_TRUE(buffer.Bytes().empty());
}

TEST(SaveBuffer, ReadsHeaderLittleEndian) {
  CSaveBuffer buffer = Over({0x05, 0x00, 0x23, 0x00, 0x00, 0x00});
  EXPECT_EQ(buffer.ReadU16(), 5);
  EXPECT_EQ(buffer.ReadU32(), 35u);
  EXPECT_TRUE(buffer.AtEnd());
}

TEST(SaveBuffer, WritesHeaderLittleEndian) {
  CSaveBuffer buffer;
  buffer.WriteU16(5);
  buffer.WriteU32(35);
  EXPECT_EQ(buffer.Bytes(), (Bytes{0x05, 0x00, 0x23, 0x00, 0x00, 0x00}));
  // Writing does not move the read cursor, even though six bytes have been appended.
  EXPECT_EQ(buffer.Cursor(), 0u);
}

TEST(SaveBuffer, IntegersOfEveryWidthRoundTrip) {
  CSaveBuffer out;
  out.WriteU8(0xAB);
  out.WriteU16(0xBEEF);
  out.WriteU32(0xDEADBEEF);
  EXPECT_EQ(out.Bytes(), (Bytes{0xAB, 0xEF, 0xBE, 0xEF, 0xBE, 0xAD, 0xDE}));
  CSaveBuffer in = Over(out.Bytes());
  EXPECT_EQ(in.ReadU8(), 0xAB);
  EXPECT_EQ(in.ReadU16(), 0xBEEF);
  EXPECT_EQ(in.ReadU32(), 0xDEADBEEFu);
  EXPECT_TRUE(in.AtEnd());
}

// f32 bit patterns read and written back: only a signalling NaN changes (it is quieted).
TEST(SaveBuffer, F32PatternsPassThroughAndSignallingNanIsQuieted) {
  // Quieting sets bit 22, the top bit of the mantissa, and keeps sign and payload: 0x7F800001 |
  // 0x00400000 gives 0x7FC00001.
  struct Case {
    std::uint32_t in, out;
  } cases[] = {
      {0x3F800000, 0x3F800000},  // 1.0
      {0x80000000, 0x80000000},  // negative zero
      {0x00000001, 0x00000001},  // smallest subnormal
      {0x807FFFFF, 0x807FFFFF},  // negative subnormal
      {0x7F800000, 0x7F800000},  // infinity
      {0xFF800000, 0xFF800000},  // negative infinity
      {0x7F800001, 0x7FC00001},  // signalling NaN, payload 1
      {0xFFA00000, 0xFFE00000},  // negative signalling NaN with payload
      {0x7FC12345, 0x7FC12345},  // quiet NaN with payload
      {0xFFFFFFFF, 0xFFFFFFFF},  // quiet NaN, all bits
  };
  for (const Case& c : cases) {
    // The pattern is laid out low byte first by hand, so the input does not depend on WriteU32.
    CSaveBuffer in =
        Over({static_cast<std::uint8_t>(c.in), static_cast<std::uint8_t>(c.in >> 8),
              static_cast<std::uint8_t>(c.in >> 16), static_cast<std::uint8_t>(c.in >> 24)});
    CSaveBuffer out;
    out.WriteF32(in.ReadF32());
    CSaveBuffer back = Over(out.Bytes());
    // Compared as an integer, because a NaN is unequal even to itself and -0.0 equals 0.0 as
    // floats.
    EXPECT_EQ(back.ReadU32(), c.out) << std::hex << c.in;
  }
}

TEST(SaveBuffer, WriteF32OfOneAndOfASignallingNan) {
  CSaveBuffer out;
  out.WriteF32(1.0f);
  out.WriteF32(portable::BitCast<float>(0x7F800001u));
  EXPECT_EQ(out.Bytes(), (Bytes{0x00, 0x00, 0x80, 0x3F, 0x01, 0x00, 0xC0, 0x7F}));
}

TEST(SaveBuffer, StringsEndWithOneZeroByte) {
  CSaveBuffer out;
  out.WriteString("abc");
  out.WriteString("");
  out.WriteString("\x83\x5C");  // a Shift-JIS character whose second byte is a backslash
  EXPECT_EQ(out.Bytes(), (Bytes{0x61, 0x62, 0x63, 0x00, 0x00, 0x83, 0x5C, 0x00}));
  CSaveBuffer in = Over(out.Bytes());
  EXPECT_EQ(in.ReadString(), "abc");
  // Three characters and the zero are consumed; the empty string then takes just its zero, moving
  // the cursor from 4 to 5.
  EXPECT_EQ(in.Cursor(), 4u);
  EXPECT_EQ(in.ReadString(), "");
  EXPECT_EQ(in.Cursor(), 5u);
  EXPECT_EQ(in.ReadString(), "\x83\x5C");
  EXPECT_TRUE(in.AtEnd());
}

TEST(SaveBuffer, PairsAndQuadsAreCarriedByteForByte) {
  Bytes bytes;
  // 24 bytes fill one pair (8) and one quad (16). As 37 is odd, the low bytes all differ (0xF0,
  // 0xD5, ...), so swapped or misplaced bytes cannot go unnoticed.
  for (int i = 0; i < 24; ++i) bytes.push_back(static_cast<std::uint8_t>(0xF0 ^ (i * 37)));
  CSaveBuffer in = Over(bytes);
  const SavePair pair = in.ReadPair();
  const SaveQuad quad = in.ReadQuad();
  EXPECT_TRUE(in.AtEnd());
  CSaveBuffer out;
  out.WritePair(pair);
  out.WriteQuad(quad);
  EXPECT_EQ(out.Bytes(), bytes);
}

// Every read with too few bytes left raises ConversionError and leaves the cursor alone.
TEST(SaveBuffer, ShortReadsRaiseAndKeepTheCursor) {
  struct Case {
    const char* what;
    std::size_t available;
    void (*read)(CSaveBuffer&);
  } cases[] = {
      {"u8 with none left", 0, [](CSaveBuffer& b) { b.ReadU8(); }},
      {"u16 with one left", 1, [](CSaveBuffer& b) { b.ReadU16(); }},
      {"u32 with three left", 3, [](CSaveBuffer& b) { b.ReadU32(); }},
      {"f32 with three left", 3, [](CSaveBuffer& b) { b.ReadF32(); }},
      {"pair with seven left", 7, [](CSaveBuffer& b) { b.ReadPair(); }},
      {"quad with fifteen left", 15, [](CSaveBuffer& b) { b.ReadQuad(); }},
      {"string without its zero", 2, [](CSaveBuffer& b) { b.ReadString(); }},
      {"string at the end", 0, [](CSaveBuffer& b) { b.ReadString(); }},
      {"skip past the end", 71, [](CSaveBuffer& b) { b.Skip(72); }},
  };
  for (const Case& c : cases) {
    Bytes bytes{0x07};  // one byte consumed first, so the cursor is not at 0
    // The filler is non-zero, so the string cases find no terminator in it.
    bytes.insert(bytes.end(), c.available, 0x61);
    CSaveBuffer buffer = Over(bytes);
    buffer.ReadU8();
    EXPECT_THROW(c.read(buffer), ConversionError) << c.what;
    EXPECT_EQ(buffer.Cursor(), 1u) << c.what;
  }
}

TEST(SaveBuffer, U32ArrayReadsInOneStepOrNotAtAll) {
  // Eleven bytes hold two whole values and three bytes of a third, so asking for three must fail
  // without appending the two that fit.
  CSaveBuffer buffer = Over({1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  std::vector<std::uint32_t> values;
  EXPECT_THROW(buffer.ReadU32Array(3, values), ConversionError);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(buffer.Cursor(), 0u);
  buffer.ReadU32Array(2, values);
  EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(buffer.Cursor(), 8u);
  // Four times this count does not fit in size_t, so the bounds check has to hold even where the
  // byte count would wrap.
  EXPECT_THROW(buffer.ReadU32Array(SIZE_MAX / 2, values), ConversionError);
}

TEST(SaveBuffer, U32ArraysWriteLittleEndianAndReadIntoAnyList) {
  const std::uint32_t values[] = {0x04030201, 0xFFFFFFFF, 0};
  CSaveBuffer out;
  out.WriteU32Array(values, 3);
  EXPECT_EQ(out.Bytes(), (Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  CSaveBuffer in = Over(out.Bytes());
  std::deque<std::uint32_t> list{7};  // appended to, and read value by value
  in.ReadU32Array(3, list);
  EXPECT_EQ(list, (std::deque<std::uint32_t>{7, 0x04030201, 0xFFFFFFFF, 0}));
}

TEST(SaveBuffer, RawBytesAreBoundsChecked) {
  CSaveBuffer buffer = Over({1, 2, 3});
  EXPECT_THROW(buffer.ReadBytes(4), ConversionError);
  EXPECT_EQ(buffer.Cursor(), 0u);
  const std::uint8_t* bytes = buffer.ReadBytes(2);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(buffer.Cursor(), 2u);
  CSaveBuffer out;
  out.WriteBytes(bytes, 2);
  EXPECT_EQ(out.Bytes(), (Bytes{1, 2}));
}

// Strings of every length up to well past sixteen bytes, of any byte but 0 (those with the
// high bit set too), at every position relative to the start and to the end of the content.
TEST(SaveBuffer, StringRunsAreFoundAtEveryLengthAndPlace) {
  std::vector<std::string> strings;
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
      text[i] = static_cast<char>(1 + (length * 37 + i * 101) % 255);  // 0x01 to 0xFF
    }
    strings.push_back(text);
  }
  Bytes stream;
  for (const std::string& text : strings) {
    stream.insert(stream.end(), text.begin(), text.end());
    stream.push_back(0);
  }
  for (std::size_t lead = 0; lead < 16; ++lead) {
    Bytes bytes(lead, 0xEE);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    CSaveBuffer in = Over(bytes);
    in.Skip(lead);
    const std::span<const std::uint8_t> run = in.ReadStringRun(strings.size());
    std::vector<std::string> read;
    for (std::size_t begin = 0, i = 0; i < run.size(); ++i) {
      if (run[i] != 0) continue;
      read.emplace_back(reinterpret_cast<const char*>(run.data()) + begin, i - begin);
      begin = i + 1;
    }
    EXPECT_EQ(run.back(), 0) << lead;
    EXPECT_EQ(read, strings) << lead;
    EXPECT_TRUE(in.AtEnd()) << lead;
  }
}

// A run with fewer ends than strings fails at the string without its end, past the last 0
// byte, found in the word that holds it or byte by byte at the end.
TEST(SaveBuffer, StringRunWithoutItsLastEndKeepsTheCursor) {
  for (const std::size_t size : {4, 9, 17, 30}) {
    for (std::size_t last = 0; last < size; last += 3) {
      Bytes bytes(size, 'x');
      for (std::size_t zero = last % 4; zero <= last; zero += 4) bytes[zero] = 0;
      const auto ends = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), 0));
      bytes.insert(bytes.begin(), 0);  // a byte before the run
      CSaveBuffer in = Over(bytes);
      in.Skip(1);
      EXPECT_EQ(in.ReadStringRun(ends).size(), last + 1) << size << " " << last;
      in = Over(bytes);
      in.Skip(1);
      try {
        in.ReadStringRun(ends + 1);
        ADD_FAILURE() << size << " " << last;
      } catch (const ConversionError& error) {
        EXPECT_EQ(error.Place().offset, 1 + last + 1) << size << " " << last;
        EXPECT_EQ(error.Place().problem, ReadProblem::kStringWithoutEnd);
      }
      EXPECT_EQ(in.Cursor(), 1u);
    }
  }
}

TEST(SaveBuffer, StorageServesAnotherBuffer) {
  Bytes storage(1000, 7);
  CSaveBuffer out;
  // The old content is discarded and only the allocation is kept, so the next write starts at
  // offset 0.
  out.ReuseStorage(std::move(storage));
  EXPECT_TRUE(out.Bytes().empty());
  EXPECT_TRUE(out.AtEnd());
  EXPECT_GE(out.Bytes().capacity(), 1000u);
  out.WriteU16(5);
  EXPECT_EQ(out.Bytes(), (Bytes{5, 0}));
}

// Bytes that the caller holds are read where they stand, and never written.
TEST(SaveBuffer, ReadsASpanWithoutTakingIt) {
  const Bytes bytes{5, 0, 35, 0, 0, 0};
  CSaveBuffer in{std::span<const std::uint8_t>(bytes)};
  // The same address shows that nothing was copied, so the caller's bytes must outlive the buffer.
  EXPECT_EQ(in.Content().data(), bytes.data());
  EXPECT_EQ(in.ReadU16(), 5);
  EXPECT_EQ(in.ReadU32(), 35u);
  EXPECT_TRUE(in.AtEnd());
  // Bytes() covers only storage the buffer owns, which a borrowed span leaves empty; Content() is
  // the view being read.
  EXPECT_TRUE(in.Bytes().empty());
}

// A count checked before it is multiplied: on a 32-bit target, 2^30 items of 4 bytes would
// otherwise wrap to nothing and be skipped.
TEST(SaveBuffer, SkippedItemsAreCountedIn64Bits) {
  CSaveBuffer in = Over(Bytes(16, 0));
  // Three items of 4 bytes leave 4 of the 16, so even the smallest count below, 2 items or 8
  // bytes, is too many.
  in.SkipItems(3, 4);
  EXPECT_EQ(in.Cursor(), 12u);
  for (const std::uint64_t count :
       {std::uint64_t{2}, std::uint64_t{1} << 30, std::uint64_t{0xFFFFFFFF}}) {
    try {
      in.SkipItems(count, 4, "list");
      ADD_FAILURE() << count;
    } catch (const ConversionError&) {
    }
    EXPECT_EQ(in.Cursor(), 12u) << count;
  }
  ReadTrace trace;
  // Attached only now, so the failure recorded comes from the next call and not from the loop
  // above.
  in.SetTrace(&trace);
  EXPECT_THROW(in.SkipItems(0xFFFFFFFF, 8, "list"), ConversionError);
  // Stops the test here if nothing was recorded, since the lines below dereference the failure.
  ASSERT_TRUE(trace.failure);
  // The full 64-bit product is reported; cut to 32 bits it would read 0xFFFFFFF8.
  EXPECT_EQ(trace.failure->needed, std::uint64_t{0xFFFFFFFF} * 8);
  EXPECT_EQ(trace.failure->left, 4u);
  EXPECT_EQ(DescribeProblem(*trace.failure), "needs 34,359,738,360 bytes, 4 left");
}

}  // namespace
