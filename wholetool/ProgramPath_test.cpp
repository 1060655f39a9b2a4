// A program whose own path cannot be found (too long to be told, no /proc) cannot know
// its folder: it touches nothing, not even the working folder, and says so.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GeneratedSave;

// Runs the tool at `dirFd` with that folder as the working folder, standard input empty.
RunResult RunInFolder(int dirFd, const std::function<void()>& beforeExec = {}) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    if (::fchdir(dirFd) != 0) ::_exit(126);
    if (beforeExec) beforeExec();
    ::execl("./savemigrate", "savemigrate", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  RunResult result;
  char chunk[4096];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    result.output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void CopyInto(int dirFd, const std::string& name, const Bytes& content, mode_t mode = 0644) {
  const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}

Bytes ReadAt(int dirFd, const std::string& name) {
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY);
  Bytes content;
  if (fd < 0) return content;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    content.insert(content.end(), chunk, chunk + n);
  ::close(fd);
  return content;
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A program whose path is longer than the system will tell cannot find its folder: it
// touches nothing, not even the working folder, and says so.
TEST(ProgramPath, TooLongToBeToldTouchesNothing) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux path";
  ToolFolder folder;
  std::vector<int> chain = {::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY)};
  const std::string level(200, 'd');
  for (int i = 0; i < 22; ++i) {  // 22 levels of 201 bytes: past 4,096
    ASSERT_EQ(::mkdirat(chain.back(), level.c_str(), 0755), 0);
    chain.push_back(::openat(chain.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(chain.back(), 0);
  }
  const int deep = chain.back();
  CopyInto(deep, "savemigrate", FileBytes(ToolUnderTest()), 0755);
  CopyInto(deep, "a.sav", GeneratedSave(9));
  const RunResult run = RunInFolder(deep);
  EXPECT_EQ(run.output, expected::ToolFolderUnreadable());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadAt(deep, "a.sav"), GeneratedSave(9));
  EXPECT_NE(::faccessat(deep, "Backup01", F_OK, 0), 0) << "a backup was made";
  // Taken apart from the bottom: the path is too long for a removal by name.
  ::unlinkat(deep, "savemigrate", 0);
  ::unlinkat(deep, "a.sav", 0);
  for (std::size_t i = chain.size() - 1; i > 0; --i) {
    ::close(chain[i]);
    ::unlinkat(chain[i - 1], level.c_str(), AT_REMOVEDIR);
  }
  ::close(chain[0]);
}

// Without /proc the program's path cannot be found: the run touches nothing, in particular
// not the working folder, whose saves are someone else's.
TEST(ProgramPath, WithoutProcTouchesNothing) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "a Linux file system";
#ifdef SAVEMIGRATE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime itself needs /proc";
#endif
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(9));
  fs::copy_file(ToolUnderTest(), folder / "savemigrate", fs::copy_options::overwrite_existing);
  const int dir = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
  const RunResult run = RunInFolder(dir, [&] {
    // In a mount namespace of its own, /proc hidden under an empty file system.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0) {
      ::_exit(125);
    }
  });
  ::close(dir);
  if (run.exitCode == 125) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(run.output, expected::ToolFolderUnreadable());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(9));
  EXPECT_FALSE(folder.Exists("Backup01"));
}

}  // namespace
