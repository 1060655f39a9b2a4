/*
 * Checks that a character record read from an old or new layout comes out with the right fields
 * and is written back as version 35. The tests start from one sample record, encode it with
 * CharaStream for a chosen version, and pass the bytes through ReadOver, which also checks how far
 * the reader went. Written then gives the output bytes, compared as a whole or at fixed offsets.
 * The remaining tests cover float conversion, the range of mode, empty text and input that ends
 * early.
 */
#include "savedata/CharaData.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

#include "archive/SaveVersions.h"
#include "testsupport/SaveWriter.h"

namespace {

using testsupport::ByteWriter;
using testsupport::CharaStream;
using testsupport::Filled;

using ByteVector = std::vector<std::uint8_t>;

// Which fields a version's stream carries.
struct Layout {
  // Given to the reader as its source version; a flag below that is false makes the test expect
  // defaults for that group, or plain integers in the case of floatValues.
  std::uint32_t version;
  bool valueF;       // right after realB
  bool block8;       // valueB, valueC, realC, valueD, byteA, valueE
  bool block6;       // mode to byteB
  bool block4;       // realF, valueL, valueM
  bool floatValues;  // valueP, valueQ, valueR as f32
};

// Every version on either side of a layout change.
// version, valueF, block8, block6, block4, floatValues
constexpr Layout kLayouts[] = {
    {0, false, false, false, false, true}, {3, false, false, false, false, true},
    {4, false, false, false, true, true},  {5, false, false, false, true, true},
    {6, false, false, true, true, true},   {7, false, false, true, true, true},
    {8, false, true, true, true, true},    {12, false, true, true, true, true},
    {13, false, true, true, true, false},  {22, false, true, true, true, false},
    {23, true, true, true, true, false},   {35, true, true, true, true, false},
};

// Every member different from its neighbours and from its default.
CharaData Sample() {
  CharaData c;
  c.realA = 1.5f;
  c.valueA = 0x0A0A0A01;
  c.realB = -2.25f;
  c.valueB = 0x0B0B0B02;
  c.valueC = 0x0C0C0C03;
  c.realC = 3.75f;
  c.valueD = 0x0D0D0D04;
  c.byteA = 0xA5;
  c.valueE = 0x0E0E0E05;
  c.valueF = 0x0F0F0F06;
  // The highest mode that a read keeps; 4 or more would come back as 0 and break the comparison.
  c.mode = 3;
  c.realD = 4.5f;
  c.realE = -5.5f;
  c.valueG = 0x10101007;
  c.valueH = 0x11111108;
  c.valueI = 0x12121209;
  c.valueJ = 0x1313130A;
  c.valueK = 0x1414140B;
  c.byteB = 0xB6;
  c.realF = 6.25f;
  c.valueL = 0x1515150C;
  c.valueM = 0x1616160D;
  c.valueN = 0x1717170E;
  c.byteC = 0xC7;
  c.quadA = Filled<16>(0x20);
  c.pairA = Filled<8>(0x40);
  c.valueO = 0x1818180F;
  c.byteD = 0xD8;
  c.byteE = 0xE9;
  c.valueP = -7;
  c.valueQ = 123456;
  // One above the lowest integer, so it can't be mistaken for the result of a float out of range.
  c.valueR = std::numeric_limits<std::int32_t>::min() + 1;
  c.valueS = 0x19191910;
  c.valueT = 0x1A1A1A11;
  c.quadB = Filled<16>(0x60);
  c.pairB = Filled<8>(0x80);
  c.valueU = 0x1B1B1B12;
  c.valueV = 0x1C1C1C13;
  // Eight bytes, some outside ASCII and one a control character, none of them 0 because a 0 byte
  // ends the text in the stream. The space also ends the \xa0 escape, which would otherwise take
  // in the hex digit 'a'.
  c.text = "\x82\xa0 any\x01\xff";
  c.valueW = 0x1D1D1D14;
  return c;
}

// Holds references, not copies, so the record must outlive the tuple. A member added to CharaData
// has to be added here too, or the comparison in the layout test won't notice it. Floats compare
// by value, so a NaN would never be equal.
auto Fields(const CharaData& c) {
  return std::tie(c.realA, c.valueA, c.realB, c.valueB, c.valueC, c.realC, c.valueD, c.byteA,
                  c.valueE, c.valueF, c.mode, c.realD, c.realE, c.valueG, c.valueH, c.valueI,
                  c.valueJ, c.valueK, c.byteB, c.realF, c.valueL, c.valueM, c.valueN, c.byteC,
                  c.quadA, c.pairA, c.valueO, c.byteD, c.byteE, c.valueP, c.valueQ, c.valueR,
                  c.valueS, c.valueT, c.quadB, c.pairB, c.valueU, c.valueV, c.text, c.valueW);
}

constexpr std::uint8_t kTrailer = 0xCC;  // a byte after the record that must stay unread

// Reads `bytes` followed by the trailer under `version`, checking that exactly the
// record's bytes were consumed.
CharaData ReadOver(std::uint32_t version, const ByteVector& bytes) {
  ByteVector input = bytes;
  // With a byte to spare, a reader that takes one too many fails the cursor check below instead of
  // running out of data.
  input.push_back(kTrailer);
  CSaveBuffer buffer(input, version);
  CharaData record;
  ReadCharaData(buffer, record);
  EXPECT_EQ(buffer.Cursor(), bytes.size()) << "version " << version;
  return record;
}

ByteVector Written(const CharaData& record) {
  CSaveBuffer out;
  WriteCharaData(out, record);
  return out.Bytes();
}

TEST(CharaData, EveryVersionReadsItsLayoutAndWritesVersion35) {
  const CharaData sample = Sample();
  for (const Layout& layout : kLayouts) {
    CharaData expected = sample;
    if (!layout.valueF) expected.valueF = 0;
    if (!layout.block8) {
      expected.valueB = expected.valueC = expected.valueD = expected.valueE = 0;
      expected.realC = 0.0f;
      expected.byteA = 0;
    }
    if (!layout.block6) {
      expected.mode = 0;
      expected.realD = expected.realE = 0.0f;
      expected.valueG = expected.valueH = expected.valueI = expected.valueJ = expected.valueK = 0;
      expected.byteB = 0;
    }
    if (!layout.block4) {
      // 16 and 1 differ from the 0 that CharaData's own initialisers give, so these expectations
      // hold only if the reader sets the defaults itself.
      expected.realF = 16.0f;
      expected.valueL = 0;
      expected.valueM = 1;
    }
    if (layout.floatValues) {
      expected.valueP = 2;
      expected.valueQ = -2;
      expected.valueR = 100;
    }

    // The three floats matter only to layouts with floatValues; from version 13 on the sample's
    // own integers must come back.
    const CharaData record =
        ReadOver(layout.version, CharaStream(layout.version, sample, {{2.9f, -2.9f, 100.5f}}));
    EXPECT_EQ(Fields(record), Fields(expected)) << "version " << layout.version;
    EXPECT_EQ(Written(record), CharaStream(kSaveVersion, expected)) << "version " << layout.version;
  }
}

// valueP to valueR of versions up to 12: truncated toward zero, and the lowest integer
// wherever the float has no signed 32-bit value.
TEST(CharaData, FloatValuesAreTruncatedTowardZero) {
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const struct Case {
    float stored;
    std::int32_t expected;
  } cases[] = {
      {2.9f, 2},
      {-2.9f, -2},
      {100.5f, 100},
      {0.99f, 0},
      {-0.99f, 0},
      {-0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), kLowest},
      {-std::numeric_limits<float>::quiet_NaN(), kLowest},
      {std::numeric_limits<float>::signaling_NaN(), kLowest},
      {3e9f, kLowest},
      {-3e9f, kLowest},
      {kInfinity, kLowest},
      {-kInfinity, kLowest},
      {2147483520.0f, 2147483520},  // the largest float below 2^31
      {2147483648.0f, kLowest},     // 2^31, just out of range
      {-2147483648.0f, kLowest},    // -2^31, the lowest value itself
      {-2147483904.0f, kLowest},    // the float just below -2^31
  };
  // Twenty-two 4-byte fields, five single bytes, a quad of 16 and a pair of 8: 88 + 5 + 24 = 117.
  // It fits the written bytes only; the version-12 input has no valueF, so there the field starts
  // 4 bytes earlier.
  constexpr std::size_t kValuePOffset = 117;  // valueP in the version-35 layout
  for (const Case& c : cases) {
    const CharaData record =
        ReadOver(12, CharaStream(12, Sample(), {{c.stored, c.stored, c.stored}}));
    EXPECT_EQ(record.valueP, c.expected) << c.stored;
    EXPECT_EQ(record.valueQ, c.expected) << c.stored;
    EXPECT_EQ(record.valueR, c.expected) << c.stored;

    const ByteVector written = Written(record);
    const ByteVector values(written.begin() + kValuePOffset, written.begin() + kValuePOffset + 12);
    // The output must hold the converted integer, not the float's bits: 2.9 is written as 02 00 00
    // 00.
    EXPECT_EQ(values, ByteWriter().I32(c.expected).I32(c.expected).I32(c.expected).bytes())
        << c.stored;
  }
}

// valueP to valueR are written as 32-bit two's complement.
TEST(CharaData, MinusTwoIsWrittenAsTwosComplement) {
  CharaData record = Sample();
  record.valueQ = -2;
  const ByteVector written = Written(record);
  // valueQ follows valueP, so it starts at 117 + 4 = 121; -2 is 0xFFFFFFFE, lowest byte first.
  EXPECT_EQ(ByteVector(written.begin() + 121, written.begin() + 125),
            (ByteVector{0xFE, 0xFF, 0xFF, 0xFF}));
}

// Version 13 is the first that stores integers. Were the conversion still applied there, the three
// values would turn into 1, the lowest integer and 0.
TEST(CharaData, IntegerValuesFromVersion13AreNotConverted) {
  CharaData stored = Sample();
  // As floats these bit patterns would be 1.0, NaN and a negative subnormal.
  stored.valueP = 0x3F800000;
  stored.valueQ = 0x7FC00000;
  stored.valueR = static_cast<std::int32_t>(0x80000001u);
  const CharaData record = ReadOver(13, CharaStream(13, stored));
  EXPECT_EQ(record.valueP, 0x3F800000);
  EXPECT_EQ(record.valueQ, 0x7FC00000);
  EXPECT_EQ(record.valueR, static_cast<std::int32_t>(0x80000001u));
}

// 3 and 4 stand on either side of the limit. 0x80000001 and 0xFFFFFFFF would be negative as signed
// numbers and slip under a signed comparison with 4, so they show that the check is unsigned.
TEST(CharaData, ModeOutOfRangeBecomesZero) {
  const struct Case {
    std::uint32_t version, stored, expected;
  } cases[] = {
      {6, 7, 0},          {6, 3, 3},  {6, 4, 0},  {6, 0xFFFFFFFF, 0},
      {6, 0x80000001, 0}, {35, 0, 0}, {35, 2, 2}, {35, 7, 0},
  };
  // Nine 4-byte fields and byteA come first: 36 + 1 = 37.
  constexpr std::size_t kModeOffset = 37;  // mode in the version-35 layout
  for (const Case& c : cases) {
    CharaData stored = Sample();
    stored.mode = c.stored;
    const CharaData record = ReadOver(c.version, CharaStream(c.version, stored));
    EXPECT_EQ(record.mode, c.expected) << "version " << c.version << ", mode " << c.stored;
    const ByteVector written = Written(record);
    EXPECT_EQ(ByteVector(written.begin() + kModeOffset, written.begin() + kModeOffset + 4),
              ByteWriter().U32(c.expected).bytes());
  }
}

TEST(CharaData, EmptyTextIsASingleZeroByte) {
  CharaData stored = Sample();
  stored.text.clear();
  const ByteVector bytes = CharaStream(kSaveVersion, stored);
  const CharaData record = ReadOver(kSaveVersion, bytes);
  EXPECT_EQ(record.text, "");
  EXPECT_EQ(Written(record), bytes);
  // The two sizes may differ by the sample's text alone: 169 fixed bytes, the end byte and valueW
  // make 174, and the sample's 8 characters bring it to 182.
  EXPECT_EQ(Written(record).size() + Sample().text.size(),
            CharaStream(kSaveVersion, Sample()).size());
}

TEST(CharaData, EveryTruncationRaisesConversionError) {
  const struct {
    std::uint32_t version;
    ByteVector bytes;
  } records[] = {
      {35, CharaStream(kSaveVersion, Sample())},
      {0, CharaStream(0, Sample(), {{1.0f, 2.0f, 3.0f}})},
  };
  for (const auto& r : records) {
    // Stops one short of the full record, so the longest input lacks just the last byte of valueW.
    // The cuts in between fall inside numbers, between fields and before the text's end byte.
    for (std::size_t size = 0; size < r.bytes.size(); ++size) {
      CSaveBuffer buffer(ByteVector(r.bytes.begin(), r.bytes.begin() + size), r.version);
      // A fresh record for each cut, since a read that throws has already filled the fields before
      // it.
      CharaData record;
      EXPECT_THROW(ReadCharaData(buffer, record), ConversionError)
          << "version " << r.version << ", " << size << " bytes";
    }
  }
}

}  // namespace
