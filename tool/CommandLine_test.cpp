// What each command line asks for. Paths are checked against a folder of the test's own
// that stands for the program's.
#include "tool/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/PinnedFolders.h"
#include "platform/ProgramFolder.h"

namespace {

namespace fs = std::filesystem;
using Kind = Command::Kind;

// IsBackupName asks for exactly eight characters, the prefix as the system compares names, and two
// digits; it never looks at the disk, so plain strings are enough here.
TEST(CommandLine, BackupNames) {
  for (const char* name : {"Backup00", "Backup01", "Backup10", "Backup99"}) {
    EXPECT_TRUE(IsBackupName(name));
  }
  // Only "Backup0a" has the right length and gets as far as the digit check, where its last
  // character fails. The others are turned away by their length alone: 7, 9, 9, 9 and 0
  // characters.
  for (const char* name : {"Backup1", "Backup001", "Backup0a", "Backup01x", "XBackup01", ""}) {
    EXPECT_FALSE(IsBackupName(name)) << name;
  }
  // The case of the letters counts where the system's names go by it.
  EXPECT_EQ(IsBackupName("backup01"), platform::PathSeparator() == '\\');
}

// A folder standing for the program's, with a save and a backup folder in it.
class CommandLineInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the path, so tests of this fixture that run at the same
    // time in separate processes do not delete each other's files.
    root_ = fs::temp_directory_path() /
            ("command-line-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that ended before TearDown may have left; a folder that does not exist is
    // no error here.
    fs::remove_all(root_);
    fs::create_directories(root_ / "game" / "Backup03");
    fs::create_directories(root_ / "game" / "saves");
    // The same names stand in both folders, so a test that tells them apart can only do so by the
    // folder, not by the name.
    fs::create_directories(root_ / "other" / "Backup03");
    std::ofstream(root_ / "game" / "a.sav") << "save";
    std::ofstream(root_ / "game" / "b.ini") << "save";
    std::ofstream(root_ / "other" / "a.sav") << "save";
    // The separator must be there: the parser appends a bare name straight to this string, as in
    // programDir + "a.sav", to look the file up.
    programDir_ = In("game") + platform::PathSeparator();
  }
  // Links are removed themselves and not followed, so the ones a test makes in the folder need no
  // care of their own.
  void TearDown() override { fs::remove_all(root_); }

  // The path of `relative` under the test's folder, with the system's separators.
  std::string In(const std::string& relative) const {
    return (root_ / fs::path(relative).make_preferred()).string();
  }
  // Goes to the parser and not to RunCommandLine, so no conversion or restore is started and
  // nothing is printed.
  Command Parse(const std::vector<std::string>& arguments) const {
    return ParseCommandLine(arguments, programDir_);
  }

  fs::path root_;
  std::string programDir_;
};

// Backup07 is never created, yet asking for it gives kRestore, because parsing checks only the
// name and its folder. A backup among saves fails since a backup is considered only for a single
// argument, and a folder does not pass as a file. The "Backup03/" row holds only while the working
// folder is not the game folder.
TEST_F(CommandLineInFolder, EachFormAsksForWhatItSays) {
  // The defaults let a row stop after its kind, but all three results are still compared: a row
  // for dropped saves also checks that files stays empty, as only --inspect hands paths on.
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    Kind kind;
    std::string backupName = "";
    std::vector<std::string> files = {};
  } cases[] = {
      {"no argument", {}, Kind::kConvert},
      {"--help", {"--help"}, Kind::kHelp},
      {"-h", {"-h"}, Kind::kHelp},
      {"/?", {"/?"}, Kind::kHelp},
      {"--version", {"--version"}, Kind::kVersion},
      {"--help with more", {"--help", "x"}, Kind::kWrongArguments},
      {"an unknown option", {"--frobnicate"}, Kind::kWrongArguments},
      {"--inspect",
       {"--inspect", In("other/a.sav"), "b.sav"},
       Kind::kInspect,
       "",
       {In("other/a.sav"), "b.sav"}},
      {"--inspect without a file", {"--inspect"}, Kind::kInspect},
      {"--inspect of an option", {"--inspect", "--help"}, Kind::kInspect, "", {"--help"}},
      {"--restore by name", {"--restore", "Backup03"}, Kind::kRestore, "Backup03"},
      {"--restore of one not there", {"--restore", "Backup07"}, Kind::kRestore, "Backup07"},
      {"--restore by path", {"--restore", In("game/Backup03")}, Kind::kRestore, "Backup03"},
      {"--restore, trailing separator", {"--restore", "Backup03/"}, Kind::kRestore, "Backup03"},
      {"--restore of another folder's", {"--restore", In("other/Backup03")}, Kind::kWrongArguments},
      {"--restore of no backup name", {"--restore", "saves"}, Kind::kWrongArguments},
      {"--restore of Backup00", {"--restore", "Backup00"}, Kind::kRestore, "Backup00"},
      {"--restore without a name", {"--restore"}, Kind::kWrongArguments},
      {"--restore of two", {"--restore", "Backup03", "Backup04"}, Kind::kWrongArguments},
      {"a dropped backup", {In("game/Backup03")}, Kind::kRestore, "Backup03"},
      {"a dropped backup, '/'", {In("game") + "/Backup03"}, Kind::kRestore, "Backup03"},
      {"a bare backup name", {"Backup03"}, Kind::kWrongArguments},
      {"a backup of another working folder", {"Backup03/"}, Kind::kWrongArguments},
      {"another folder's backup", {In("other/Backup03")}, Kind::kWrongArguments},
      {"a backup among saves", {In("game/a.sav"), In("game/Backup03")}, Kind::kWrongArguments},
      {"a dropped save", {In("game/a.sav")}, Kind::kConvert},
      {"dropped saves", {In("game/a.sav"), In("game/b.ini")}, Kind::kConvert},
      {"a save of another folder", {In("other/a.sav")}, Kind::kWrongArguments},
      {"a save and one elsewhere", {In("game/a.sav"), In("other/a.sav")}, Kind::kWrongArguments},
      {"a save that is not there", {In("game/c.sav")}, Kind::kWrongArguments},
      {"a folder that is no backup", {In("game/saves")}, Kind::kWrongArguments},
      {"the program's folder", {In("game")}, Kind::kWrongArguments},
      {"a bare save name", {"a.sav"}, Kind::kWrongArguments},
      {"a path through '..'", {In("other/../game/a.sav")}, Kind::kConvert},
  };
  for (const Case& c : cases) {
    const Command command = Parse(c.arguments);
    EXPECT_EQ(command.kind, c.kind) << c.what;
    EXPECT_EQ(command.backupName, c.backupName) << c.what;
    EXPECT_EQ(command.files, c.files) << c.what;
  }
}

// A backup's name with a separator after it, as a shell's completion gives it, is a path
// from the working folder: the program's folder's backup when the tool is started there.
TEST_F(CommandLineInFolder, CompletedBackupNameIsFromTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is put back before the checks, and
  // before TearDown removes the folder it was set to.
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "game");
  const std::string s(1, platform::PathSeparator());
  const Command completed = Parse({"Backup03" + s});
  // Every trailing separator is stripped before the name is checked, so two give the same answer
  // as one.
  const Command twice = Parse({"Backup03" + s + s});
  const Command bare = Parse({"Backup03"});
  fs::current_path(before);
  EXPECT_EQ(completed.kind, Kind::kRestore);
  EXPECT_EQ(completed.backupName, "Backup03");
  EXPECT_EQ(twice.kind, Kind::kRestore);
  EXPECT_EQ(bare.kind, Kind::kWrongArguments);  // a bare name is no path: it may be a save's
}

#ifndef _WIN32
// A dropped link counts as a file of the folder only where it leads to a file.
TEST_F(CommandLineInFolder, DroppedLinksCountForWhatTheyLeadTo) {
  // The links lie in the game folder, so the folder check passes for all three and only what they
  // lead to decides. The target "nowhere" is never created, which a symbolic link allows.
  fs::create_symlink(root_ / "nowhere", root_ / "game" / "dangling.sav");
  fs::create_symlink(root_ / "other", root_ / "game" / "folder.sav");
  // The target lies in the other folder and the answer is still kConvert: the folder compared is
  // the one that holds the link.
  fs::create_symlink(root_ / "other" / "a.sav", root_ / "game" / "link.sav");
  EXPECT_EQ(Parse({In("game/dangling.sav")}).kind, Kind::kWrongArguments);
  EXPECT_EQ(Parse({In("game/folder.sav")}).kind, Kind::kWrongArguments);
  EXPECT_EQ(Parse({In("game/link.sav")}).kind, Kind::kConvert);
}
#endif

}  // namespace
