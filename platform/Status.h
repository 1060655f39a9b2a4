// What a file step answers: success, or the failure and why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/Operation.h"

namespace platform {

// What a failed step came to, which is all that its callers decide by.
enum class FailureKind {
  kSystem,            // the system refused the step (or a test's failure point did, in its place)
  kOutOfHandles,      // the same, for want of a file handle: a batch's room may give one
  kNotRegularFile,    // what is at the path is a folder, a device, ...: nothing to read or copy
  kChangedMeanwhile,  // another program changed the file, or made one, while the run worked
  // The file staged is in its place all the same, and the file that another program wrote
  // there is kept under a name of its own (Failure::kept).
  kInPlaceOtherKept,
  // Every file is in its place, but a folder's flush after the renames failed: the new names
  // may not outlast a power cut.
  kNamesNotDurable,
  kRefused,  // the tool's own reason, which the text gives (a file too large to hold, ...)
};

// Why a file step failed: what it came to, the step, the path it worked on, and the reason,
// the system's own (errno on Linux, GetLastError on Windows, with its text) or the tool's
// (code 0). A failure of a write-back tells the item it stopped at: the index, in the order
// staged, of the file whose step failed.
struct Failure {
  FailureKind kind = FailureKind::kSystem;
  Operation operation = Operation::kHold;
  std::string path;
  int code = 0;
  std::string text;
  // Where a file that another program wrote was taken out of the save's place and could not
  // be put back: the path it is kept at, which the player must be told.
  std::string kept;
  std::optional<std::size_t> item;
};

// What a file step answers: success, or the failure and why.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  explicit Status(Failure failure) : failed_(true), failure_(std::move(failure)) {}
  explicit operator bool() const { return !failed_; }
  const Failure& failure() const { return failure_; }
  // Whether it failed as `kind`.
  bool Is(FailureKind kind) const { return failed_ && failure_.kind == kind; }

 private:
  bool failed_ = false;
  Failure failure_;
};

// A failure of `operation` on `path` for the reason the system gave just now.
Status SystemFailure(Operation operation, const std::string& path);
// The failure in words: its step, `path` (the failure's, as the player knows it) and the
// reason: "read of C:\\Game\\a.sav failed: Access is denied."
std::string DescribeFailure(const Failure& failure, const std::string& path);

// A failure of the tool's own finding, of `kind`, with `why` for its text.
Status ToolFailure(FailureKind kind, Operation operation, const std::string& path,
                   const std::string& why);

}  // namespace platform
