// Each form of the command line, run as a player or a terminal gives it: what the tool says,
// its exit code, and what it changes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>

#include "wholetool/Expected.h"
#include "wholetool/ToolRun.h"

namespace {

const Bytes kNotASave = {'h', 'e', 'l', 'l', 'o'};
const Bytes kOldSave = {'o', 'l', 'd'};

// Two saves, a backup of one of them, a folder that is no backup, and a link named like a
// backup that leads out of the folder.
void LayOut(const ToolFolder& folder) {
  folder.Put("x.sav", kNotASave);
  folder.Put("y.ini", kNotASave);
  folder.MakeFolder("Backup03");
  folder.Put("Backup03/x.sav", kOldSave);
  folder.MakeFolder("saves");
  folder.Put("saves/z.sav", kNotASave);
  folder.MakeFolder("saves/Backup04");
  folder.Put("saves/Backup04/x.sav", kOldSave);
  std::filesystem::create_directory_symlink(folder / "saves/Backup04", folder / "Backup05");
}

enum class Effect { kNothing, kConverted, kRestored };

struct Case {
  const char* what;
  std::function<std::vector<std::string>(const ToolFolder&)> arguments;
  std::string output;
  int exitCode;
  Effect effect;
  bool pauses = true;
};

auto Args(std::vector<std::string> arguments) {
  return [arguments](const ToolFolder&) { return arguments; };
}
auto Paths(std::vector<std::string> names) {
  return [names](const ToolFolder& folder) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(folder.PathForTool(name));
    return paths;
  };
}

// The folder's path in capitals, with the other separator: the same folder on Windows.
std::vector<std::string> OtherSpelling(const ToolFolder& folder) {
  std::string path = folder.PathForTool("");
  std::transform(path.begin(), path.end(), path.begin(), [](char c) {
    return c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return {path + "Backup03"};
}

const std::string kConverted = expected::Converting("y.ini") + expected::NotASaveFile() +
                               expected::Converting("x.sav") + expected::NotASaveFile() +
                               expected::Completed();
const std::string kRestoredLines = expected::Restoring("x.sav") + expected::Restored("Backup03");

TEST(CommandLine, EachFormDoesWhatItSays) {
  const std::string usage = expected::Usage();
  std::vector<Case> cases = {
      {"no argument", Args({}), kConverted, 0, Effect::kConverted},
      {"--help", Args({"--help"}), usage, 0, Effect::kNothing, false},
      {"-h", Args({"-h"}), usage, 0, Effect::kNothing, false},
      {"/?", Args({"/?"}), usage, 0, Effect::kNothing, false},
      {"--version", Args({"--version"}), expected::Line("savemigrate " SAVEMIGRATE_VERSION), 0,
       Effect::kNothing, false},
      {"dropped saves", Paths({"x.sav", "y.ini"}), kConverted, 0, Effect::kConverted},
      {"--restore", Args({"--restore", "Backup03"}), kRestoredLines, 0, Effect::kRestored},
      {"a dropped backup folder", Paths({"Backup03"}), kRestoredLines, 0, Effect::kRestored},
      {"an unknown option", Args({"--frobnicate"}), usage, 2, Effect::kNothing},
      {"--inspect without a file", Args({"--inspect"}), usage, 2, Effect::kNothing, false},
      {"a save in a folder inside", Paths({"saves/z.sav"}), usage, 2, Effect::kNothing},
      {"a backup in a folder inside", Paths({"saves/Backup04"}), usage, 2, Effect::kNothing},
      {"the tool's folder itself", Paths({""}), usage, 2, Effect::kNothing},
      {"a folder that is no backup", Paths({"saves"}), usage, 2, Effect::kNothing},
      {"a save that is not there", Paths({"gone.sav"}), usage, 2, Effect::kNothing},
      {"--restore of a path elsewhere", Args({"--restore", "/tmp/Backup03"}), usage, 2,
       Effect::kNothing},
      {"--restore of no backup name", Args({"--restore", "saves"}), usage, 2, Effect::kNothing},
      {"a backup that is not there", Args({"--restore", "Backup07"}),
       expected::BackupNotFound("Backup07"), 1, Effect::kNothing},
  };
  // Wine shows a Linux link to a folder as that folder itself, where Windows shows a
  // junction or a link as a reparse point, which the tool refuses: not to be seen under wine.
  if (!TestingWindowsBuild()) {
    cases.push_back({"a link named like a backup", Args({"--restore", "Backup05"}),
                     expected::BackupNotFound("Backup05"), 1, Effect::kNothing});
    cases.push_back({"a dropped link named like a backup", Paths({"Backup05"}),
                     expected::BackupNotFound("Backup05"), 1, Effect::kNothing});
    // A link counts as a dropped file only where it leads to one.
    const auto dropLink = [](const char* name, const char* target) {
      return [=](const ToolFolder& folder) {
        std::filesystem::create_symlink(target, folder / name);
        return std::vector<std::string>{folder.PathForTool(name)};
      };
    };
    cases.push_back({"a dropped link to nothing", dropLink("gone", "/nonexistent"), usage, 2,
                     Effect::kNothing});
    cases.push_back(
        {"a dropped link to a folder", dropLink("elsewhere", "/tmp"), usage, 2, Effect::kNothing});
  }
  if (TestingWindowsBuild()) {
    cases.push_back(
        {"the folder spelt otherwise", OtherSpelling, kRestoredLines, 0, Effect::kRestored});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolFolder folder;
    LayOut(folder);
    const std::vector<std::string> arguments = c.arguments(folder);
    const std::vector<std::string> before = folder.Names();
    // A run that paused with its input left open would never end: those that pause get a
    // line feed, those that must not get nothing.
    const RunResult run =
        folder.Run({.input = c.pauses ? "\n" : "", .keepInputOpen = true, .arguments = arguments});
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(folder.Get("Backup03/x.sav"), kOldSave);
    EXPECT_EQ(folder.Get("Backup05/x.sav"), kOldSave);
    EXPECT_EQ(folder.Get("y.ini"), kNotASave);
    switch (c.effect) {
      case Effect::kNothing:
        EXPECT_EQ(folder.Names(), before);
        EXPECT_EQ(folder.Get("x.sav"), kNotASave);
        break;
      case Effect::kConverted:
      case Effect::kRestored:
        EXPECT_EQ(folder.Names("Backup01"), (std::vector<std::string>{"x.sav", "y.ini"}));
        EXPECT_EQ(folder.Get("Backup01/x.sav"), kNotASave);
        EXPECT_EQ(folder.Get("x.sav"), c.effect == Effect::kRestored ? kOldSave : kNotASave);
        break;
    }
  }
}

// Every way of naming a backup that the tool's own folder holds restores it: any two digits,
// and the name with a separator after it, as a shell's completion gives it in that folder.
TEST(CommandLine, RestoresEachSpellingOfABackup) {
  struct Spelling {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<std::string> workingFolder;
  };
  std::vector<Spelling> spellings = {
      {"--restore Backup00", {"--restore", "Backup00"}, std::nullopt},
      {"a completed name", {"Backup00/"}, ""},
      {"--restore of a completed name", {"--restore", "Backup00/"}, ""},
  };
  if (TestingWindowsBuild()) spellings.push_back({"a completed name, '\\'", {"Backup00\\"}, ""});
  for (const Spelling& spelling : spellings) {
    SCOPED_TRACE(spelling.what);
    ToolFolder folder;
    folder.Put("x.sav", kNotASave);
    folder.MakeFolder("Backup00");
    folder.Put("Backup00/x.sav", kOldSave);
    const RunResult run = folder.Run({.input = "\n",
                                      .keepInputOpen = true,
                                      .arguments = spelling.arguments,
                                      .workingFolder = spelling.workingFolder});
    EXPECT_EQ(run.output, expected::Restoring("x.sav") + expected::Restored("Backup00"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(folder.Get("x.sav"), kOldSave);
    EXPECT_EQ(folder.Get("Backup01/x.sav"), kNotASave);
  }
  // Started elsewhere, the completed name is another folder's backup.
  ToolFolder folder;
  folder.Put("x.sav", kNotASave);
  folder.MakeFolder("Backup00");
  folder.Put("Backup00/x.sav", kOldSave);
  const RunResult run =
      folder.Run({.input = "\n", .keepInputOpen = true, .arguments = {"Backup00/"}});
  EXPECT_EQ(run.output, expected::Usage());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(folder.Get("x.sav"), kNotASave);
}

// A backup folder that is there and cannot be listed is said to be unreadable, not missing,
// and nothing is touched.
TEST(CommandLine, BackupThatCannotBeListedIsUnreadable) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux permission bits";
  if (::geteuid() != 0) GTEST_SKIP() << "root runs the tool as a player who may not read it";
  constexpr unsigned kPlayer = 4321;
  ToolFolder folder;
  for (std::filesystem::path dir = folder.Path(); dir != dir.parent_path();
       dir = dir.parent_path()) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
      GTEST_SKIP() << dir << " is closed to other users";
    }
  }
  folder.Put("x.sav", kNotASave);
  folder.MakeFolder("Backup03");
  folder.Put("Backup03/x.sav", kOldSave);
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod((folder / "Backup03").c_str(), 0), 0);  // root's, and closed to the player
  const std::vector<std::string> before = folder.Names();
  const RunResult run = folder.Run({.input = "\n",
                                    .keepInputOpen = true,
                                    .arguments = {"--restore", "Backup03"},
                                    .user = kPlayer});
  ::chmod((folder / "Backup03").c_str(), 0755);
  EXPECT_EQ(run.output, expected::BackupUnreadable("Backup03"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Names(), before);
  EXPECT_EQ(folder.Get("x.sav"), kNotASave);
}

// A dropped save whose name is outside the ANSI code page reaches the tool whole: on
// Windows its arguments are taken as wide strings.
TEST(CommandLine, DroppedSaveNamedOutsideTheAnsiCodePage) {
  ToolFolder folder;
  const std::string name = "\xd0\xa1\xd0\xbe\xd1\x85\xd1\x80.sav";  // Cyrillic, in UTF-8
  folder.Put(name, kNotASave);
  const RunResult run =
      folder.Run({.env = {{"LC_ALL", "C.UTF-8"}}, .arguments = {folder.PathForTool(name)}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(folder.Names("Backup01"), (std::vector<std::string>{name}));
}

}  // namespace
