// Runs the built tool as a player would: a copy of it in a fresh folder of its own, beside
// whatever files a test puts there, started with the given arguments (none by default) and
// standard input.
//
// The environment chooses the tool under test: SAVEMIGRATE_TOOL (path of the executable;
// the Linux build's by default), SAVEMIGRATE_TOOL_RUNNER (a program to start it through,
// such as wine) and SAVEMIGRATE_NEWLINE ("crlf" when its text stream ends lines so).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct RunResult {
  int exitCode = -1;       // 128 + N when the tool was ended by signal N
  std::string output;      // standard output, byte for byte
  long peakMemoryKiB = 0;  // the largest resident set the tool's process reached
};

struct RunOptions {
  std::string input;                       // standard input
  bool keepInputOpen = false;              // leave standard input open until the tool ends
  std::map<std::string, std::string> env;  // extra environment variables
  bool onTerminal = false;                 // standard output is a pseudo-terminal
  std::string tool;      // another executable to copy in (default: the one under test)
  std::string toolName;  // the name of the tool's copy (default: its own)
  // Ends the tool with SIGKILL this long after its start, if it is still running then.
  std::optional<std::chrono::microseconds> killAfter;
  bool closeOutput = false;  // nobody reads standard output: its pipe is closed at once
  std::string outputFile;    // standard output goes to this file (/dev/full, say), not read back
  bool hangUpOnFirstOutput = false;    // SIGHUP is sent as soon as the first output arrives
  std::vector<std::string> arguments;  // the tool's command line, after its own path
  // Started with standard input and output closed (standard error too, where no runner's
  // errors are kept), as some launchers and services start programs.
  bool closeStandardStreams = false;
  unsigned openFileLimit = 0;     // the tool's limit of open files (RLIMIT_NOFILE), when not 0
  unsigned user = 0;              // run as this user and group id, when not 0 (root)
  std::uint64_t memoryLimit = 0;  // the tool's address space in bytes (RLIMIT_AS), when not 0
  // The tool's working folder, as a name in its folder (empty: the folder itself); by
  // default "/", so that a tool that found its saves by the working folder would fail.
  std::optional<std::string> workingFolder;
};

// A file name in Shift-JIS, as the tool must show it, and as a test creates it: on Linux the
// same bytes; for the Windows build under wine, the UTF-8 name that wine shows the program
// in code page 932 when run with `env`.
struct JapaneseName {
  explicit JapaneseName(const std::string& name);
  std::string shiftJis;
  std::string onDisk;
  std::map<std::string, std::string> env;
  bool available = true;  // false where the system lacks the Japanese locale wine needs
};

class ToolFolder {
 public:
  ToolFolder();
  ~ToolFolder();
  ToolFolder(const ToolFolder&) = delete;
  ToolFolder& operator=(const ToolFolder&) = delete;

  const std::filesystem::path& Path() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  void Put(const std::string& name, const Bytes& content) const;
  void Put(const std::string& name, const std::string& content) const;
  void MakeFolder(const std::string& name) const;
  Bytes Get(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The full path of `name` in the folder as the tool takes it on its command line: on
  // Linux the path itself; for the Windows build, the path on wine's drive Z:.
  std::string PathForTool(const std::string& name) const;
  // Names in the folder, sorted, without the tool itself; or in a subfolder, without the run
  // report that a backup folder holds (the report's own tests read it by name).
  std::vector<std::string> Names(const std::string& subfolder = "") const;

  // A tool that dies of a signal it was not sent (SIGKILL: a kill the test asked for),
  // or that is still running after two minutes, fails the test: a crash or a sanitizer's
  // report (which aborts) is never taken for an outcome.
  // Under wine, a run whose standard error reports an unhandled exception, or whose exit
  // code is none the tool uses, fails the test as well.
  RunResult Run(const RunOptions& options = {}) const;

 private:
  RunResult RunOnce(const RunOptions& options, std::string& errors) const;

  std::filesystem::path dir_;
  std::string toolName_;
};

// The text stream's form of `text`: each line feed becomes CR LF where the tool's does so.
std::string Lines(const std::string& text);

// The same tool built with failure points (SAVEMIGRATE_FAIL_AT); SAVEMIGRATE_FAULTS_TOOL
// chooses another one.
std::string FaultInjectingTool();

// The executable under test, as the environment chooses it.
std::string ToolUnderTest();

// Whether the tool under test is the Windows build.
bool TestingWindowsBuild();
