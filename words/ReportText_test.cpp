/*
 * Pins the report's exact bytes, since the text is read by people and has no parser to catch a
 * change. The first test feeds OneLine a table of names and compares the escaped forms. The second
 * builds one ReportContent, compares the whole text, then alters two fields of the same object and
 * checks what follows from them.
 */
#include "words/ReportText.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportText, OneLineEscapesWhatIsNoUtf8ControlsAndABackslashBeforeAnX) {
  const struct {
    // Traced for 0x83, backslash, ".sav": 0x83 can't start a character, so it becomes \x83 and
    // sets escapedLast; the backslash then becomes \x5C, and the dot is copied.
    std::string text, shown;
  } cases[] = {
      {"Slot00.sav", "Slot00.sav"},
      {"\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.sav", "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.sav"},
      {"\x83Z\x81[\x83u.sav", "\\x83Z\\x81[\\x83u.sav"},  // Shift-JIS
      {"a\nb\tc\x7F", "a\\x0Ab\\x09c\\x7F"},
      {"\\x83", "\\x5Cx83"},
      {"C:\\Games\\Saves\\", "C:\\Games\\Saves\\"},  // a Windows path as it is
      {"C:\\xbox\\", "C:\\x5Cxbox\\"},
      {"a\\", "a\\"},
      {"\x83\\.sav", "\\x83\\x5C.sav"},     // Shift-JIS whose second byte is a backslash
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate alone
      {"\xC0\xAF", "\\xC0\\xAF"},           // an overlong form
      {"\xE3\x82", "\\xE3\\x82"},           // a character cut short
  };
  // The rows share this line, so the input is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(words::OneLine(c.text), c.shown) << c.text;
}

// The fields are filled by position, so reordering the members of ReportContent or ReportEntry
// breaks this list. The size 0 still gets its line, as only an absent size is left out.
TEST(ReportText, TellsEachFileItsKeptFilesAndHowTheRunEnded) {
  words::ReportContent report{"savemigrate 9.9.9",
                              "2027-01-04T09:30:00+09:00",
                              "Some System 1.0",
                              "/saves\n/",
                              "conversion",
                              "Backup01",
                              {{"a.ini", 12, 3, 35, "converted"},
                               {"b.sav", std::nullopt, 35, std::nullopt, "left as it is"},
                               {"c\x83.cmsave", 0, std::nullopt, std::nullopt, "not converted"}},
                              {{"x.tmp", "x.kept"}, {"y.kept", "y.kept"}},
                              "\xE5\xA4\xB1\xE6\x95\x97",
                              "Failed",
                              1,
                              "\r\n"};
  // A hex escape takes in every hex digit after it: text starting with 0-9 or a-f right behind
  // \xBF would need a split literal.
  EXPECT_EQ(words::ReportText(report),
            "\xEF\xBB\xBFsavemigrate 9.9.9 run report\r\n"
            "Date: 2027-01-04T09:30:00+09:00\r\n"
            "System: Some System 1.0\r\n"
            "Folder: /saves\\x0A/\r\n"
            "Run: conversion\r\n"
            "Backup: Backup01\r\n"
            "\r\n"
            "Files: 3\r\n"
            "1. a.ini\r\n"
            "   Size: 12 bytes\r\n"
            "   Version: 3 -> 35\r\n"
            "   Outcome: converted\r\n"
            "2. b.sav\r\n"
            "   Version: 35, unchanged\r\n"
            "   Outcome: left as it is\r\n"
            "3. c\\x83.cmsave\r\n"
            "   Size: 0 bytes\r\n"
            "   Outcome: not converted\r\n"
            "\r\n"
            "Kept: 2\r\n"
            "- x.kept (found as x.tmp, left by a run that was stopped): it may hold what another "
            "program wrote; nothing was removed\r\n"
            "- y.kept: it may hold what another program wrote; nothing was removed\r\n"
            "\r\n"
            "Last line: \xE5\xA4\xB1\xE6\x95\x97 (Failed)\r\n"
            "Exit code: 1\r\n");
  report.lastLineGloss.clear();
  report.lineEnd = "\n";
  const std::string text = words::ReportText(report);
  // The leading line end and the exit code right behind show that the brackets went with the
  // gloss.
  EXPECT_NE(text.find("\nLast line: \xE5\xA4\xB1\xE6\x95\x97\nExit code: 1\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
