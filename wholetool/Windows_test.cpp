// What the Windows build meets on a player's machine and the Linux one does not: a virus
// scanner or an indexer that holds a save open, without delete sharing, just as the tool
// comes to replace it. The holder is a small Windows program built beside the tool.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ReportFile.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;

Bytes Save(std::uint32_t version) {
  return testsupport::ComposeSave(testsupport::GenerateSave(version, 1));
}
Bytes Converted(std::uint32_t version) {
  return testsupport::ExpectedConversion(testsupport::GenerateSave(version, 1));
}

// A program built beside the tool under test (hold_file.exe, fake_game.exe), or empty.
std::string BesideTheTool(const std::string& program) {
  const char* tool = std::getenv("SAVEMIGRATE_TOOL");
  if (tool == nullptr) return {};
  const fs::path path = fs::path(tool).parent_path() / program;
  return fs::exists(path) ? path.string() : std::string();
}
std::string Holder() { return BesideTheTool("hold_file.exe"); }
std::string Game() { return BesideTheTool("fake_game.exe"); }

// The same path as wine shows it to a Windows program: the Linux root is drive Z.
std::string WinePath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// One of those programs, running: it has its file open once the constructor returns.
class Holding {
 public:
  explicit Holding(const std::vector<std::string>& command) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      const char* runner = std::getenv("SAVEMIGRATE_TOOL_RUNNER");
      argv.push_back(const_cast<char*>(runner));
      for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execvp(runner, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char c;
    while (said.find("held") == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    held_ = said.find("held") != std::string::npos;
  }
  ~Holding() {
    if (pid_ > 0) ExitCode();
  }
  bool held() const { return held_; }
  // Waits for the program to end, and answers its exit code.
  int ExitCode() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// The scanner: exit code 0 if it let go only after the tool's temporary file appeared.
class HeldFile : public Holding {
 public:
  HeldFile(const fs::path& path, int releaseAfterMs)
      : Holding({Holder(), WinePath(path), std::to_string(releaseAfterMs)}) {}
};

// Held for half a second across the rename: the tool waits, then converts the save.
TEST(Windows, SaveHeldOpenForAMomentIsConverted) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  if (Holder().empty()) GTEST_SKIP() << "no hold_file.exe beside the tool";
  ToolFolder folder;
  folder.Put("a.sav", Save(3));
  HeldFile holder(folder / "a.sav", 500);
  ASSERT_TRUE(holder.held());
  const RunResult run = folder.Run();
  EXPECT_EQ(holder.ExitCode(), 0) << "the tool's temporary file must appear while it is held";
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), Converted(3));
  EXPECT_EQ(folder.Get("Backup01/a.sav"), Save(3));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Backup01", "a.sav"}));
}

// Held far longer than the tool waits: the run ends with the error line, the saves keep
// their content, and no temporary file stays.
TEST(Windows, SaveHeldTooLongIsLeftAsItWas) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  if (Holder().empty()) GTEST_SKIP() << "no hold_file.exe beside the tool";
  ToolFolder folder;
  folder.Put("a.sav", Save(3));
  folder.Put("b.sav", Save(4));
  HeldFile holder(folder / "a.sav", 4000);
  ASSERT_TRUE(holder.held());
  const RunResult run = folder.Run();
  // Both are converted and staged; the first rename fails, and neither is put in place.
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                            expected::ConversionFailed());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(holder.ExitCode(), 0);
  EXPECT_EQ(folder.Get("a.sav"), Save(3));
  EXPECT_EQ(folder.Get("b.sav"), Save(4));
  EXPECT_EQ(folder.Get("Backup01/a.sav"), Save(3));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Backup01", "a.sav", "b.sav"}));
}

// --- A game that holds its save open for writing, as fopen("r+b") leaves it, while the
// tool comes to put the conversion in its place, and then saves

// What a game does once it has held its save for a while (see FakeGame.cpp).
constexpr const char* kGameSaves[] = {"write", "rename", "recreate", "link"};

// However long the game holds its save and however it saves then, its save is never lost:
// either the game saved, and its bytes are at the save's name and the run ends with the error
// line, or its save was refused, and the save is converted.
TEST(Windows, GameThatHoldsItsSaveThenSavesNeverLosesIt) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  if (Game().empty()) GTEST_SKIP() << "no fake_game.exe beside the tool";
  const Bytes saved = testsupport::ComposeSave(testsupport::GenerateSave(12, 5));
  for (const int ms : {600, 1200, 1800}) {
    for (const char* how : kGameSaves) {
      SCOPED_TRACE(std::string(how) + " after " + std::to_string(ms) + " ms");
      ToolFolder folder, elsewhere;
      folder.Put("a.sav", Save(3));
      folder.Put("b.sav", Save(4));
      elsewhere.Put("game.sav", saved);
      Holding game({Game(), how, WinePath(folder / "a.sav"), std::to_string(ms),
                    WinePath(elsewhere / "game.sav")});
      ASSERT_TRUE(game.held());
      const RunResult run = folder.Run();
      const int gameExit = game.ExitCode();
      if (gameExit == 3) continue;  // no links under this wine
      ASSERT_TRUE(gameExit == 0 || gameExit == 4) << gameExit;
      ASSERT_TRUE(folder.Exists("a.sav")) << ::testing::PrintToString(folder.Names());
      EXPECT_EQ(folder.Get("Backup01/a.sav"), Save(3));
      ExpectNoTemporaryFiles(folder);
      if (gameExit == 4) {  // refused: the game's own error, and the tool's conversion
        EXPECT_EQ(folder.Get("a.sav"), Converted(3));
        continue;
      }
      EXPECT_EQ(folder.Get("a.sav"), saved);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                                expected::ConversionFailed());
      EXPECT_EQ(folder.Get("b.sav"), Save(4));
      EXPECT_NE(ReportEntry(ReportLines(folder, "Backup01"), "a.sav")
                    .find("left as another program wrote it"),
                std::string::npos);
    }
  }
}

// The same in a restore: the backup's copy never takes the place of what the game saved.
TEST(Windows, GameThatHoldsItsSaveThroughARestoreNeverLosesIt) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  if (Game().empty()) GTEST_SKIP() << "no fake_game.exe beside the tool";
  const Bytes saved = testsupport::ComposeSave(testsupport::GenerateSave(12, 5));
  ToolFolder folder, elsewhere;
  folder.MakeFolder("Backup01");
  folder.Put("Backup01/a.sav", Save(2));
  folder.Put("a.sav", Save(3));
  elsewhere.Put("game.sav", saved);
  Holding game(
      {Game(), "write", WinePath(folder / "a.sav"), "1200", WinePath(elsewhere / "game.sav")});
  ASSERT_TRUE(game.held());
  const RunResult run = folder.Run({.arguments = {"--restore", "Backup01"}});
  EXPECT_EQ(game.ExitCode(), 0);
  EXPECT_EQ(run.output, expected::Restoring("a.sav") + expected::RestoreFailed());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), saved);
  EXPECT_EQ(folder.Get("Backup02/a.sav"), Save(3));
  ExpectNoTemporaryFiles(folder);
}

// A game that opens its save for writing while the tool holds it to put it aside is refused,
// the game's own error, for that moment only: its save is the one converted.
TEST(Windows, GameRefusedWhileTheSaveIsHeldLosesNothing) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  if (Game().empty()) GTEST_SKIP() << "no fake_game.exe beside the tool";
  ToolFolder folder, elsewhere;
  folder.Put("a.sav", Save(3));
  elsewhere.Put("game.sav", Save(12));
  // The save is held from its check on: the run is held up at its rename aside.
  const std::size_t aside = OperationNumber(folder, "rename", "a.sav");
  const std::string log = (folder / "stalled.log").string();
  auto run = HeldUpRun(folder, std::to_string(aside), 1500, log);
  ASSERT_TRUE(WaitFor([&] { return LogReaches(log, "rename", "a.sav"); }));
  Holding game(
      {Game(), "write", WinePath(folder / "a.sav"), "0", WinePath(elsewhere / "game.sav")});
  EXPECT_FALSE(game.held());
  EXPECT_EQ(game.ExitCode(), 1) << "the game could open its save for writing";
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Completed());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), Converted(3));
  ExpectNoTemporaryFiles(folder);
}

// A game that makes its save anew in the instant between the save's rename aside and the
// conversion's rename to its name keeps it: the conversion does not go over it.
TEST(Windows, SaveMadeAnewWhileSetAsideIsTheGames) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  ToolFolder folder;
  folder.Put("a.sav", Save(3));
  folder.Put("b.sav", Save(4));
  const std::size_t place = OperationNumber(folder, "rename", "a.sav", false, 2);
  auto run = StalledRun(folder, place, 2000);
  ASSERT_TRUE(WaitFor([&] { return folder.Exists(platform::AsideName("a.sav")); }));
  const Bytes saved = Save(12);
  folder.Put("a.sav", saved);
  const RunResult result = run.get();
  EXPECT_EQ(result.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                               expected::ConversionFailed());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), saved);
  EXPECT_EQ(folder.Get("b.sav"), Save(4));
  EXPECT_EQ(folder.Get("Backup01/a.sav"), Save(3));
  EXPECT_NE(ReportEntry(ReportLines(folder, "Backup01"), "a.sav")
                .find("left as another program wrote it"),
            std::string::npos);
  ExpectNoTemporaryFiles(folder);
}

// Lays out a.sav and b.sav in `folder`, and kills a run between putting a.sav aside and
// putting its conversion in its place: a.sav then lies aside, whole.
void KillWhileSetAside(const ToolFolder& folder) {
  folder.Put("a.sav", Save(3));
  folder.Put("b.sav", Save(4));
  const std::size_t place = OperationNumber(folder, "rename", "a.sav", false, 2);
  const RunResult killed = folder.Run(
      {.env = {{"SAVEMIGRATE_KILL_AT", std::to_string(place)}}, .tool = FaultInjectingTool()});
  EXPECT_EQ(killed.exitCode, 128 + 9);
  EXPECT_FALSE(folder.Exists("a.sav"));
  EXPECT_EQ(folder.Get(platform::AsideName("a.sav")), Save(3));
}

// Killed between putting the save aside and putting its conversion in its place: the save
// lies aside, whole, and the next run puts it back first, then converts it.
TEST(Windows, KilledWhileTheSaveIsSetAsideTheNextRunPutsItBack) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  ToolFolder folder;
  KillWhileSetAside(folder);
  const RunResult next = folder.Run();
  EXPECT_EQ(next.output,
            expected::Converting("a.sav") + expected::Converting("b.sav") + expected::Completed());
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), Converted(3));
  EXPECT_EQ(folder.Get("b.sav"), Converted(4));
  EXPECT_EQ(folder.Get("Backup02/a.sav"), Save(3));
  ExpectNoTemporaryFiles(folder);
}

// The same, with the save set aside held by another program (a scanner) all through the next
// run: it cannot be put back, so that run touches nothing and ends with the error line; the
// one after puts it back.
TEST(Windows, SaveSetAsideThatCannotBePutBackStopsTheNextRun) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  if (Holder().empty()) GTEST_SKIP() << "no hold_file.exe beside the tool";
  ToolFolder folder;
  KillWhileSetAside(folder);
  {
    HeldFile holder(folder / platform::AsideName("a.sav"), 4000);
    ASSERT_TRUE(holder.held());
    const RunResult held = folder.Run();
    EXPECT_EQ(held.output, expected::ConversionFailed());
    EXPECT_EQ(held.exitCode, 1);
    EXPECT_EQ(folder.Get(platform::AsideName("a.sav")), Save(3));
    EXPECT_EQ(folder.Get("b.sav"), Save(4));
    EXPECT_FALSE(folder.Exists("Backup02"));
  }
  const RunResult next = folder.Run();
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), Converted(3));
  ExpectNoTemporaryFiles(folder);
}

// A read-only save (under wine: a file without write permission) is converted and stays
// read-only.
TEST(Windows, ReadOnlySaveIsConvertedAndStaysReadOnly) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  ToolFolder folder;
  folder.Put("a.sav", Save(3));
  fs::permissions(folder / "a.sav", fs::perms(0444));
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), Converted(3));
  EXPECT_EQ(fs::status(folder / "a.sav").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Backup01", "a.sav"}));
}

// A save whose name the ANSI code page cannot spell is found, backed up and converted; its
// line shows the code page's best fit of the name.
TEST(Windows, SaveNamedOutsideTheAnsiCodePageIsConverted) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  ToolFolder folder;
  const std::string name = "\xd0\xa1\xd0\xbe\xd1\x85\xd1\x80.sav";  // Cyrillic, in UTF-8
  folder.Put(name, Save(3));
  const RunResult run = folder.Run({.env = {{"LC_ALL", "C.UTF-8"}}});
  EXPECT_EQ(run.output, expected::Converting("????.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get(name), Converted(3));
  EXPECT_EQ(folder.Get("Backup01/" + name), Save(3));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Backup01", name}));
}

// The tool in a folder whose Windows path is longer than MAX_PATH.
TEST(Windows, FolderPathLongerThanMaxPath) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "the Windows build's file calls";
  ToolFolder folder;
  const std::string deep =
      std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') + "/";
  folder.MakeFolder(deep);
  ASSERT_GT(WinePath(folder / deep).size(), 300u);
  folder.Put(deep + "a.sav", Save(3));
  const Bytes cutShort = Save(3);  // a killed run's copy of the save, cut short
  folder.Put(deep + "~savemigrate-000001.tmp", Bytes(cutShort.begin(), cutShort.begin() + 8));
  const RunResult run = folder.Run({.toolName = deep + "savemigrate.exe"});
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get(deep + "a.sav"), Converted(3));
  EXPECT_EQ(folder.Get(deep + "Backup01/a.sav"), Save(3));
  EXPECT_EQ(folder.Names(deep), (std::vector<std::string>{"Backup01", "a.sav", "savemigrate.exe"}));
}

}  // namespace
