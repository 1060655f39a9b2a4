/*
 * Builds the failed Status that a file step returns, from the system's last error or the tool's
 * own reason, and words a Failure for display.
 */
#include "platform/Status.h"

#include "platform/System.h"

namespace platform {

Status SystemFailure(Operation operation, const std::string& path) {
  // Taken before the strings below are built, since their allocations may change it.
  const int code = sys::LastErrorCode();
  const FailureKind kind =
      sys::OutOfHandles(code) ? FailureKind::kOutOfHandles : FailureKind::kSystem;
  return Status(Failure{kind, operation, path, code, sys::ErrorText(code), {}, {}});
}

Status ToolFailure(FailureKind kind, Operation operation, const std::string& path,
                   const std::string& why) {
  return Status(Failure{kind, operation, path, 0, why, {}, {}});
}

std::string DescribeFailure(const Failure& failure, const std::string& path) {
  std::string text = std::string(OperationName(failure.operation)) + " of " +
                     (path.empty() ? std::string("a file") : path) + " failed";
  // With no reason given, the text ends at "failed", without a colon.
  if (!failure.text.empty()) text += ": " + failure.text;
  return text;
}

}  // namespace platform
