// What a file step answers: success, or the failure and why.
#pragma once

#include <string>
#include <utility>

#include "platform/Operation.h"

namespace platform {

// Why a file step failed: the step, the path it worked on, and the system's own reason
// (errno on Linux, GetLastError on Windows) with its text. Code 0 for a step that failed
// for a reason of the tool's own: a file that changed, one that is no regular file, an
// injected failure.
struct Failure {
  Operation operation = Operation::kHold;
  std::string path;
  int code = 0;
  std::string text;
  // Where a file that another program wrote was taken out of the save's place and could not
  // be put back: the path it is kept at, which the player must be told.
  std::string kept;
  // Whether the file staged for `path` is in its place all the same (the other program's
  // file being kept).
  bool placed = false;
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  explicit Status(Failure failure) : failed_(true), failure_(std::move(failure)) {}
  explicit operator bool() const { return !failed_; }
  const Failure& failure() const { return failure_; }
  void MarkPlaced() { failure_.placed = true; }

 private:
  bool failed_ = false;
  Failure failure_;
};

// A failure of `operation` on `path` for the reason the system gave just now.
Status SystemFailure(Operation operation, const std::string& path);
// A failure of the tool's own finding, with `why` for its text.
Status ToolFailure(Operation operation, const std::string& path, const std::string& why);

}  // namespace platform
