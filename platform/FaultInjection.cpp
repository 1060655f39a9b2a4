#include "platform/FaultInjection.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::kHold:
      return "hold";
    case Operation::kRemove:
      return "remove";
    case Operation::kList:
      return "list";
    case Operation::kExists:
      return "exists";
    case Operation::kCreateFolder:
      return "create-folder";
    case Operation::kCopy:
      return "copy";
    case Operation::kRead:
      return "read";
    case Operation::kCreateTemp:
      return "create-temp";
    case Operation::kWrite:
      return "write";
    case Operation::kFlush:
      return "flush";
    case Operation::kCheck:
      return "check";
    case Operation::kRename:
      return "rename";
    case Operation::kSyncFolder:
      return "sync-folder";
  }
  return "?";
}

long NumberFrom(const char* variable) {
  const char* text = std::getenv(variable);
  return text != nullptr ? std::atol(text) : 0L;
}

}  // namespace

bool InjectedFailure(Operation operation, const std::string& path) {
  static long count = 0;
  static const long failAt = NumberFrom("SAVEMIGRATE_FAIL_AT");
  static const long killAt = NumberFrom("SAVEMIGRATE_KILL_AT");
  static const long stallAt = NumberFrom("SAVEMIGRATE_STALL_AT");
  ++count;
  if (const char* log = std::getenv("SAVEMIGRATE_OPERATION_LOG")) {
    if (std::FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%s\t%s\n", NameOf(operation), path.c_str());
      std::fclose(file);
    }
  }
  if (count == killAt) KillThisProcess();
  if (count == stallAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(NumberFrom("SAVEMIGRATE_STALL_MS")));
  }
  return count == failAt;
}

std::size_t InjectedHandlesLeft() {
  static const long left = NumberFrom("SAVEMIGRATE_HANDLES_LEFT");
  return left > 0 ? static_cast<std::size_t>(left) : 0;
}

}  // namespace platform
