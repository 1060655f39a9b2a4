// The program's folder, held for one run.
#include "platform/ProgramFolder.h"

#include "platform/FileSteps.h"
#include "platform/Paths.h"
#include "platform/Queries.h"

namespace platform {

HoldResult HoldFolder(Environment& env, const std::string& dir, PinnedFolder& hold) {
  sys::File handle;
  const HoldResult held = env.Steps().Hold(dir, handle);
  if (held == HoldResult::kHeld) hold.Pin(std::move(handle), dir, &env.Paths());
  return held;
}

bool HoldsTheProgram(const PinnedFolder& folder) {
  const std::string program = sys::ProgramPath();
  sys::FileInfo info;
  return sys::DescribeProgram(info) && info.regular &&
         IsEntryOf(folder.Path() + NameOf(program), info.identity);
}

}  // namespace platform
