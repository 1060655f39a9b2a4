#include "platform/Platform.h"
#include "tool/Driver.h"

// Arguments are ignored: the tool always works on the folder it lies in.
int main() {
  platform::KeepStandardStreams();  // first: before anything opens a file
  platform::KeepFreedMemory();
  platform::KeepRunningWithoutConsole();
  return RunConversion();
}
