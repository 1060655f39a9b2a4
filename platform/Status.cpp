#include "platform/Status.h"

#include "platform/System.h"

namespace platform {

Status SystemFailure(Operation operation, const std::string& path) {
  const int code = sys::LastErrorCode();
  return Status(Failure{operation, path, code, sys::ErrorText(code), {}, false});
}

Status ToolFailure(Operation operation, const std::string& path, const std::string& why) {
  return Status(Failure{operation, path, 0, why, {}, false});
}

}  // namespace platform
