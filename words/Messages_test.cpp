// Checks every message's Shift-JIS bytes against an independent encoder (iconv, CP932).
#include <iconv.h>

#include <gtest/gtest.h>

#include "words/Messages.h"

namespace {

// Converts in a single iconv call; a failure is recorded as a test failure but does not stop the
// function.
std::string EncodeCp932(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Twice the input is ample room, as CP932 takes at most two bytes a character.
  std::string in(utf8), out(in.size() * 2 + 8, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  // iconv lowers outLeft by what it wrote: for kConverting, 16 bytes in give a 40-byte buffer, 28
  // stay unused and 12 are kept.
  out.resize(out.size() - outLeft);
  return out;
}

TEST(Messages, ShiftJisBytesMatchAnIndependentEncoder) {
  for (const words::Text* text : words::kAllTexts) {
    EXPECT_EQ(std::string(text->shiftJis), EncodeCp932(text->utf8)) << text->utf8;
  }
  // kAllTexts leaves the usage out, so its lines need their own loop.
  for (const words::Text& line : words::kUsage) {
    EXPECT_EQ(std::string(line.shiftJis), EncodeCp932(line.utf8)) << line.utf8;
  }
}

// The comparison above would also pass if both forms held a full-width space or bracket; these
// checks pin the ASCII ones next to an inserted name or number.
TEST(Messages, FramingCharactersAreAscii) {
  EXPECT_EQ(words::kConverting.shiftJis.substr(0, 1), " ");
  EXPECT_TRUE(words::kConverting.shiftJis.ends_with("..."));
  EXPECT_TRUE(words::kBackupCopyBefore.shiftJis.ends_with("[ "));
  EXPECT_TRUE(words::kBackupCopyAfter.shiftJis.starts_with(" ]"));
  EXPECT_TRUE(words::kInvalidClassId.shiftJis.ends_with("ClassID: "));
  EXPECT_TRUE(words::kNewerVersion.shiftJis.ends_with("\r\n"));
  EXPECT_EQ(words::kRestoring.shiftJis.substr(0, 1), " ");
  EXPECT_TRUE(words::kRestoring.shiftJis.ends_with("..."));
  EXPECT_TRUE(words::kBackupNamedBefore.shiftJis.ends_with("[ "));
  EXPECT_TRUE(words::kRestoredAfter.shiftJis.starts_with(" ]"));
  EXPECT_TRUE(words::kBackupNotFoundAfter.shiftJis.starts_with(" ]"));
  EXPECT_TRUE(words::kBackupUnreadableAfter.shiftJis.starts_with(" ]"));
}

}  // namespace
