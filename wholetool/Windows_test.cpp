// What the Windows build meets on a player's machine and the Linux one does not: a virus
// scanner or an indexer that holds a save open, without delete sharing, just as the tool
// comes to replace it. The holder is a small Windows program built beside the tool.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;

Bytes Save(std::uint32_t version) {
  return testsupport::ComposeSave(testsupport::GenerateSave(version, 1));
}
Bytes Converted(std::uint32_t version) {
  return testsupport::ExpectedConversion(testsupport::GenerateSave(version, 1));
}

// The holder built beside the tool under test, or empty.
std::string Holder() {
  const char* tool = std::getenv("SAVEMIGRATE_TOOL");
  if (tool == nullptr) return {};
  const fs::path holder = fs::path(tool).parent_path() / "hold_file.exe";
  return fs::exists(holder) ? holder.string() : std::string();
}

// The same path as wine shows it to a Windows program: the Linux root is drive Z.
std::string WinePath(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// The holder, running: it has the file open once the constructor returns.
class HeldFile {
 public:
  HeldFile(const fs::path& path, int releaseAfterMs) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      const char* runner = std::getenv("SAVEMIGRATE_TOOL_RUNNER");
      std::string holder = Holder(), file = WinePath(path), ms = std::to_string(releaseAfterMs);
      ::execlp(runner, runner, holder.c_str(), file.c_str(), ms.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char c;
    while (said.find("held") == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
    ::close(out[0]);
    held_ = said.find("held") != std::string::npos;
  }
  ~HeldFile() {
    if (pid_ > 0) ExitCode();
  }
  bool held() const { return held_; }
  // Waits for the holder to end: 0 if it let go only after the tool's temporary file appeared.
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
