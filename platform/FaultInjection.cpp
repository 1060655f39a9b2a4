#include "platform/FaultInjection.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::kList:
      return "list";
    case Operation::kExists:
      return "exists";
    case Operation::kCreateFolder:
      return "create-folder";
    case Operation::kCopy:
      return "copy";
    case Operation::kSyncFolder:
      return "sync-folder";
    case Operation::kRead:
      return "read";
    case Operation::kCreateTemp:
      return "create-temp";
    case Operation::kWrite:
      return "write";
    case Operation::kFlush:
      return "flush";
    case Operation::kRename:
      return "rename";
  }
  return "?";
}

}  // namespace

bool InjectedFailure(Operation operation) {
  static long count = 0;
  static const long failAt = [] {
    const char* text = std::getenv("SAVEMIGRATE_FAIL_AT");
    return text != nullptr ? std::atol(text) : 0L;
  }();
  ++count;
  if (const char* log = std::getenv("SAVEMIGRATE_OPERATION_LOG")) {
    if (std::FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%s\n", NameOf(operation));
      std::fclose(file);
    }
  }
  return count == failAt;
}

}  // namespace platform
