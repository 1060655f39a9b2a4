#include <exception>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/Process.h"
#include "tool/CommandLine.h"
#ifdef _WIN32
#include "platform/SystemWindows.h"
#endif

namespace {

int Run(const std::vector<std::string>& arguments) {
  // First, before anything opens a file. Without standard streams to be had, nothing is
  // done: no line could be shown, and one could end up in a save.
  if (!platform::KeepStandardStreams()) return 1;
  platform::KeepFreedMemory();
  platform::KeepRunningWithoutConsole();
  // The one environment of the run, handed down to whatever makes a file step.
  platform::Environment env;
  try {
    return RunCommandLine(env, arguments);
  } catch (const std::exception&) {  // no memory even for the line that would say so
    return 1;
  }
}

}  // namespace

#ifdef _WIN32
// The arguments as wide strings, turned into UTF-8 like every path of the tool: a dropped
// path outside the ANSI code page arrives whole.
int wmain(int argc, wchar_t** argv);  // called by -municode's start code
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::windows::Narrow(argv[i]));
  return Run(arguments);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
