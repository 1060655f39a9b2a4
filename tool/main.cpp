#include "platform/Platform.h"
#include "tool/Driver.h"

// Arguments are ignored: the tool always works on the folder it lies in.
int main() {
  platform::KeepFreedMemory();
  platform::KeepRunningWithoutConsole();
  return RunConversion();
}
