#include "wholetool/ToolRun.h"

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "tool/Report.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name, const std::string& fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

void WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;  // the tool closed its input: it has read all it wanted
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string ToolUnderTest() { return Env("SAVEMIGRATE_TOOL", SAVEMIGRATE_DEFAULT_TOOL); }

std::string FaultInjectingTool() { return Env("SAVEMIGRATE_FAULTS_TOOL", SAVEMIGRATE_FAULTS_TOOL); }

bool TestingWindowsBuild() { return fs::path(ToolUnderTest()).extension() == ".exe"; }

JapaneseName::JapaneseName(const std::string& name) : shiftJis(name), onDisk(name) {
  if (!TestingWindowsBuild()) return;
  // Wine takes its code page from the locale, which must exist (LOCPATH may point to it).
  available = std::setlocale(LC_ALL, "ja_JP.UTF-8") != nullptr;
  std::setlocale(LC_ALL, "C");
  // Wine keeps file names in the Linux locale's encoding and shows them to the program in
  // its code page: with a Japanese locale, code page 932.
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string in = shiftJis, out(in.size() * 3, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
    throw std::runtime_error("not Shift-JIS");
  }
  iconv_close(cd);
  onDisk = out.substr(0, out.size() - outLeft);
  env = {{"LC_ALL", "ja_JP.UTF-8"}};
}

std::string Lines(const std::string& text) {
  if (Env("SAVEMIGRATE_NEWLINE") != "crlf") return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

ToolFolder::ToolFolder() {
  static int serial = 0;
  ::signal(SIGPIPE, SIG_IGN);  // a tool that stops reading its input must not end the test
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test) {
    if (c == '/') c = '_';
  }
  dir_ = fs::temp_directory_path() / ("savemigrate-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(++serial) + "-" + test);
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const fs::path tool = ToolUnderTest();
  toolName_ = tool.filename().string();
  fs::copy_file(tool, dir_ / toolName_);
}

ToolFolder::~ToolFolder() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void ToolFolder::Put(const std::string& name, const Bytes& content) const {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

void ToolFolder::Put(const std::string& name, const std::string& content) const {
  Put(name, Bytes(content.begin(), content.end()));
}

void ToolFolder::MakeFolder(const std::string& name) const { fs::create_directories(dir_ / name); }

Bytes ToolFolder::Get(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + name);
  Bytes content(static_cast<std::size_t>(in.tellg()));  // in one read: saves may be large
  in.seekg(0);
  in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!in) throw std::runtime_error("cannot read " + name);
  return content;
}

bool ToolFolder::Exists(const std::string& name) const {
  std::error_code error;
  return fs::symlink_status(dir_ / name, error).type() != fs::file_type::not_found;
}

std::string ToolFolder::PathForTool(const std::string& name) const {
  std::string path = (dir_ / name).string();
  if (!TestingWindowsBuild()) return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

std::vector<std::string> ToolFolder::Names(const std::string& subfolder) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / subfolder)) {
    const std::string name = entry.path().filename().string();
    if (subfolder.empty() ? name == toolName_ : name == kReportName) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult ToolFolder::Run(const RunOptions& options) const {
  // Wine now and then fails to start a program (it cannot set up the new process, or its
  // server is still busy with one that was just killed) and ends it with exit code 1 before
  // the program runs. The tool never ends with 1 without a line, so a run of the Windows
  // build that does has touched nothing, and is made again.
  for (int attempt = 1;; ++attempt) {
    std::string errors;
    const RunResult result = RunOnce(options, errors);
    if (TestingWindowsBuild() && result.exitCode == 1 && result.output.empty() && attempt < 3) {
      std::cerr << "wine did not start the tool (exit code 1, no output): run again\n";
      continue;
    }
    // A program that wine ends for an unhandled exception says so on its standard error,
    // whatever its exit code: winedbg may leave the crashed program with exit code 0.
    if (errors.find("wine: Unhandled") != std::string::npos) {
      ADD_FAILURE() << "the tool crashed under wine (its standard error says so)";
    }
    // Wine passes on the low byte of an exception code (5 for an access violation).
    if (TestingWindowsBuild() && result.exitCode != 0 && result.exitCode != 1 &&
        result.exitCode != 2 && result.exitCode != 128 + 9) {
      ADD_FAILURE() << "the tool ended with exit code " << result.exitCode
                    << ", which it never uses: a crash";
    }
    return result;
  }
}

RunResult ToolFolder::RunOnce(const RunOptions& options, std::string& errors) const {
  std::string toolPath = (dir_ / toolName_).string();
  if (!options.tool.empty() || !options.toolName.empty()) {
    const fs::path source = options.tool.empty() ? fs::path(toolPath) : fs::path(options.tool);
    toolPath = (dir_ / (options.toolName.empty() ? source.filename().string() : options.toolName))
                   .string();
    fs::copy_file(source, toolPath, fs::copy_options::overwrite_existing);
  }
  const std::string runner = Env("SAVEMIGRATE_TOOL_RUNNER");
  std::vector<std::string> argv;
  if (!runner.empty()) argv.push_back(runner);
  argv.push_back(toolPath);
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  const std::string workingFolder =
      options.workingFolder ? (dir_ / *options.workingFolder).string() : std::string("/");

  int inPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int outRead = -1, outWrite = -1;
  if (options.onTerminal) {
    struct termios raw {};
    cfmakeraw(&raw);  // no line-feed translation by the terminal: the bytes as the tool wrote them
    if (::openpty(&outRead, &outWrite, nullptr, &raw, nullptr) != 0)
      throw std::runtime_error("openpty");
    ::fcntl(outRead, F_SETFD, FD_CLOEXEC);
    ::fcntl(outWrite, F_SETFD, FD_CLOEXEC);
  } else {
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    outRead = outPipe[0];
    outWrite = outPipe[1];
  }

  // Through a runner, the tool's standard error is kept (in a file of no name) to be read
  // afterwards, and then passed on.
  int errFile = -1;
  if (!runner.empty()) {
    errFile = ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (errFile < 0) throw std::runtime_error("O_TMPFILE");
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (options.closeStandardStreams) {
      ::close(STDIN_FILENO);
      ::close(STDOUT_FILENO);
      if (errFile < 0) ::close(STDERR_FILENO);
    } else {
      ::dup2(inPipe[0], STDIN_FILENO);
      ::dup2(outWrite, STDOUT_FILENO);
      if (!options.outputFile.empty()) {
        const int out = ::open(options.outputFile.c_str(), O_WRONLY);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
      }
    }
    if (errFile >= 0) ::dup2(errFile, STDERR_FILENO);
    if (options.openFileLimit != 0) {
      const struct rlimit limit = {options.openFileLimit, options.openFileLimit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    if (options.memoryLimit != 0) {
      const struct rlimit limit = {options.memoryLimit, options.memoryLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(options.user) != 0 ||
                              ::setuid(options.user) != 0)) {
      ::_exit(126);
    }
    ::signal(SIGPIPE, SIG_DFL);  // as a player's shell starts it, not as this test ignores it
    // The tool must find its saves by its own path, not by the working folder.
    if (::chdir(workingFolder.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outWrite);
  const bool nothingToRead =
      options.closeOutput || options.closeStandardStreams || !options.outputFile.empty();
  if (nothingToRead) {
    ::close(outRead);
    outRead = -1;
  }

  std::thread feeder([fd = inPipe[1], &options] {
    WriteAll(fd, options.input);
    if (!options.keepInputOpen) ::close(fd);
  });

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  std::optional<Clock::time_point> killAt;
  if (options.killAfter) killAt = Clock::now() + *options.killAfter;
  bool hung = false;
  bool hungUp = false;
  RunResult result;
  char chunk[65536];
  while (outRead >= 0) {
    const Clock::time_point now = Clock::now();
    if (killAt && now >= *killAt) {
      ::kill(pid, SIGKILL);  // not yet reaped: the pid is still the tool's
      killAt.reset();
    }
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      hung = true;
      break;
    }
    const auto wait =
        std::min({killAt.value_or(deadline), deadline, now + std::chrono::seconds(1)}) - now;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    const struct timespec timeout = {static_cast<time_t>(ns / 1000000000),
                                     static_cast<long>(ns % 1000000000)};
    struct pollfd ready = {outRead, POLLIN, 0};
    const int polled = ::ppoll(&ready, 1, &timeout, nullptr);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    const ssize_t n = ::read(outRead, chunk, sizeof chunk);
    if (n <= 0) break;  // end of output (a pseudo-terminal reports it as an error)
    result.output.append(chunk, static_cast<std::size_t>(n));
    if (options.hangUpOnFirstOutput && !hungUp) {
      ::kill(pid, SIGHUP);
      hungUp = true;
    }
  }
  if (outRead >= 0) ::close(outRead);
  int status = 0;
  struct rusage usage {};
  if (nothingToRead) {  // the deadline is watched while waiting
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        hung = true;
        ::wait4(pid, &status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    ::wait4(pid, &status, 0, &usage);
  }
  result.peakMemoryKiB = usage.ru_maxrss;
  // The tool is gone, so the feeder's writes end: only then is the pipe it writes to closed.
  feeder.join();
  if (options.keepInputOpen) ::close(inPipe[1]);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (errFile >= 0) {
    char buffer[4096];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(errFile, buffer, sizeof buffer, at)) > 0; at += n) {
      errors.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(errFile);
    std::cerr << errors << std::flush;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL && !hungUp) {
    ADD_FAILURE() << "the tool died of signal " << WTERMSIG(status)
                  << ": a crash, or a sanitizer's report (on its standard error)";
  }
  if (hung) ADD_FAILURE() << "the tool was still running after two minutes";
  return result;
}
