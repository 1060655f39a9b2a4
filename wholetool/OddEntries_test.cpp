// Entries in the tool's folder that are no plain save: a name as long as a name can be,
// FIFOs, sockets, devices and huge files named like saves, temporary files that are not the
// tool's, and saves that are links. Each is converted, refused or left as it is, with the
// run's line and code, and nothing the tool did not make is removed.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/FolderSupport.h"
#include "wholetool/ReportFile.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;

// --- Names

// A name as long as a name can be: its temporary file's name is short, so it converts.
TEST(Names, SaveWithTheLongestNameConverts) {
  ToolFolder folder;
  const std::string name = std::string(251, 'n') + ".sav";  // 255 bytes
  folder.Put(name, GeneratedSave(7));
  folder.Put("z.sav", GeneratedSave(8));
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output,
            expected::Converting(name) + expected::Converting("z.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get(name), GeneratedConversion(7));
  EXPECT_EQ(folder.Get("Backup01/" + name), GeneratedSave(7));
  EXPECT_EQ(folder.Get("z.sav"), GeneratedConversion(8));
}

// --- Entries that are not files

// A FIFO, a socket or a device named like a save is refused as a folder of that name is,
// and the refusal never waits (a FIFO's open would wait for a writer forever).
TEST(SpecialFiles, AreRefusedWithoutWaiting) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Linux entries";
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }},
      {"socket",
       [](const std::string& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (path.size() >= sizeof address.sun_path) return false;
         std::strcpy(address.sun_path, path.c_str());
         const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
       }},
      {"character device",
       [](const std::string& path) {
         return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;  // like /dev/zero
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolFolder folder;
    folder.Put("a.sav", GeneratedSave(5));
    if (!c.make((folder / "x.sav").string())) {
      std::cout << "cannot make a " << c.what << " here; skipped\n";
      continue;
    }
    folder.Put("y.sav", GeneratedSave(6));
    const RunResult run = folder.Run();
    EXPECT_EQ(run.output, expected::BackupCopyFailed("x.sav"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(5));
    EXPECT_EQ(folder.Get("y.sav"), GeneratedSave(6));
    EXPECT_EQ(folder.Names("Backup01"), (std::vector<std::string>{"a.sav"}));
  }
}

// A huge file that is no save is refused by its first bytes, never read whole.
TEST(SpecialFiles, HugeFileThatIsNoSaveIsRefusedWithLittleMemory) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the memory of a process under wine is wine's";
  ToolFolder folder;
  {
    std::ofstream out(folder / "big.ini", std::ios::binary);
    out << "XX";
  }
  constexpr std::uintmax_t kSize = std::uintmax_t{160} << 20;
  fs::resize_file(folder / "big.ini", kSize);  // sparse: no disk used but for the copy
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output,
            expected::Converting("big.ini") + expected::NotASaveFile() + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_LT(run.peakMemoryKiB, 80 * 1024) << "the file was read whole";
  EXPECT_EQ(fs::file_size(folder / "Backup01/big.ini"), kSize);
}

// --- What the tool did not make is never removed

TEST(Leftovers, OnlyTheToolsOwnAreRemoved) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(4));
  const std::vector<std::string> players = {"~savemigrate-notes.tmp", "~savemigrate-1.tmp",
                                            "b.sav.savemigrate-tmp", "readme.txt.savemigrate-tmp"};
  for (const std::string& name : players) folder.Put(name, "the player's");
  const Bytes save = GeneratedSave(4);
  folder.Put(platform::TemporaryName(7), Bytes(save.begin(), save.begin() + 6));
  folder.Put("a.sav.savemigrate-tmp", Bytes(save.begin(), save.begin() + 3));
  folder.MakeFolder("Backup01");
  folder.Put("Backup01/" + platform::TemporaryName(3), "left by a killed run");
  folder.MakeFolder("Backup05");  // above a gap in the numbers
  folder.Put("Backup05/" + platform::TemporaryName(8), "left by a killed run");
  folder.Put("Backup05/~savemigrate-notes.tmp", "the player's");
  const bool links = !TestingWindowsBuild();  // wine shows a link as what it points to
  ToolFolder elsewhere;
  if (links) {
    elsewhere.Put(platform::TemporaryName(9), "another folder's");
    fs::create_directory_symlink(elsewhere.Path(), folder / "Backup03");
  }
  const RunResult run = folder.Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(4));
  for (const std::string& name : players) EXPECT_TRUE(folder.Exists(name)) << name;
  EXPECT_FALSE(folder.Exists(platform::TemporaryName(7)));
  EXPECT_FALSE(folder.Exists("a.sav.savemigrate-tmp"));
  EXPECT_EQ(folder.Names("Backup01"), std::vector<std::string>{});
  EXPECT_EQ(folder.Names("Backup05"), std::vector<std::string>{"~savemigrate-notes.tmp"});
  EXPECT_EQ(folder.Names("Backup02"), std::vector<std::string>{"a.sav"});
  if (links) {
    EXPECT_TRUE(elsewhere.Exists(platform::TemporaryName(9)));
    EXPECT_TRUE(fs::is_symlink(folder / "Backup03"));
  }
}

// --- Saves that are links

// A link's file lies in a folder the run does not hold: the link is backed up by its
// content, then it and its file stay as they are, and the run says so.
TEST(Links, SaveThatIsALinkStaysALink) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine shows a link as what it points to";
  ToolFolder folder, elsewhere;
  elsewhere.Put("target.sav", GeneratedSave(11));
  folder.Put("a.sav", GeneratedSave(3));
  fs::create_symlink(elsewhere / "target.sav", folder / "b.sav");
  fs::create_symlink(elsewhere.Path(), folder / "c.sav");  // a link to a folder
  fs::create_symlink(folder / "gone", folder / "d.sav");   // a link to nothing
  {
    const RunResult run = folder.Run();
    EXPECT_EQ(run.output, expected::BackupCopyFailed("c.sav"));
    EXPECT_EQ(run.exitCode, 1);
  }
  fs::remove(folder / "c.sav");
  {
    const RunResult run = folder.Run();
    EXPECT_EQ(run.output, expected::BackupCopyFailed("d.sav"));
  }
  fs::remove(folder / "d.sav");
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                            expected::LinkLeft() + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(3));
  EXPECT_TRUE(fs::is_symlink(folder / "b.sav"));
  EXPECT_EQ(elsewhere.Get("target.sav"), GeneratedSave(11));
  EXPECT_EQ(folder.Get("Backup03/b.sav"), GeneratedSave(11));
  EXPECT_FALSE(fs::is_symlink(folder / "Backup03/b.sav"));
  EXPECT_NE(ReportEntry(ReportLines(folder, "Backup03"), "b.sav").find("it is a link"),
            std::string::npos);
  ExpectNoTemporaryFiles(elsewhere);
}

// Two saves that are hard links to one file: replacing the first changes the file's change
// time, which is the run's own doing. Both convert.
TEST(Links, SavesThatAreHardLinksToOneFileBothConvert) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(8));
  fs::create_hard_link(folder / "a.sav", folder / "b.sav");
  folder.Put("c.sav", GeneratedSave(9));
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                            expected::Converting("c.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  for (const char* name : {"a.sav", "b.sav"}) EXPECT_EQ(folder.Get(name), GeneratedConversion(8));
  EXPECT_EQ(folder.Get("c.sav"), GeneratedConversion(9));
}

}  // namespace
