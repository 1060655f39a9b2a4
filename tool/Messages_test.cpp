// Checks every message's Shift-JIS bytes against an independent encoder (iconv, CP932).
#include <iconv.h>

#include <gtest/gtest.h>

#include "tool/Messages.h"

namespace {

std::string EncodeCp932(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // A UTF-8 character takes at least one byte and a CP932 one at most two, so twice the input
  // always has room; the 8 spare bytes keep the buffer from being empty for an empty text.
  std::string in(utf8), out(in.size() * 2 + 8, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  // iconv counts outLeft down as it writes: one kana of 3 bytes gets a buffer of 14, leaves 12 and
  // is cut to its 2 bytes.
  out.resize(out.size() - outLeft);
  return out;
}

TEST(Messages, ShiftJisBytesMatchAnIndependentEncoder) {
  for (const console::Text* text : console::kAllTexts) {
    EXPECT_EQ(std::string(text->shiftJis), EncodeCp932(text->utf8)) << text->utf8;
  }
  for (const console::Text& line : console::kUsage) {
    EXPECT_EQ(std::string(line.shiftJis), EncodeCp932(line.utf8)) << line.utf8;
  }
}

// The encoder test passes a full-width space or bracket that stands in both forms of a text. Here
// the raw bytes are compared, so a full-width space, 0x81 0x40, fails.
TEST(Messages, FramingCharactersAreAscii) {
  EXPECT_EQ(console::kConverting.shiftJis.substr(0, 1), " ");
  EXPECT_TRUE(console::kConverting.shiftJis.ends_with("..."));
  EXPECT_TRUE(console::kBackupCopyBefore.shiftJis.ends_with("[ "));
  EXPECT_TRUE(console::kBackupCopyAfter.shiftJis.starts_with(" ]"));
  EXPECT_TRUE(console::kInvalidClassId.shiftJis.ends_with("ClassID: "));
  EXPECT_TRUE(console::kNewerVersion.shiftJis.ends_with("\r\n"));
  EXPECT_EQ(console::kRestoring.shiftJis.substr(0, 1), " ");
  EXPECT_TRUE(console::kRestoring.shiftJis.ends_with("..."));
  EXPECT_TRUE(console::kBackupNamedBefore.shiftJis.ends_with("[ "));
  EXPECT_TRUE(console::kRestoredAfter.shiftJis.starts_with(" ]"));
  EXPECT_TRUE(console::kBackupNotFoundAfter.shiftJis.starts_with(" ]"));
  EXPECT_TRUE(console::kBackupUnreadableAfter.shiftJis.starts_with(" ]"));
}

}  // namespace
