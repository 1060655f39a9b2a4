#include "platform/FaultInjection.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/Platform.h"

namespace platform {
namespace {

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
      std::fprintf(file, "%s\t%s\n", OperationName(operation), ShownPath(path).c_str());
      std::fclose(file);
    }
  }
  if (count == killAt) KillThisProcess();
  if (count == stallAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(NumberFrom("SAVEMIGRATE_STALL_MS")));
  }
  return count == failAt;
}

bool InjectedAsClose() {
  const char* how = std::getenv("SAVEMIGRATE_FAIL_AS");
  return how != nullptr && std::string(how) == "close";
}

std::size_t InjectedHandlesLeft() {
  static const long left = NumberFrom("SAVEMIGRATE_HANDLES_LEFT");
  return left > 0 ? static_cast<std::size_t>(left) : 0;
}

}  // namespace platform
