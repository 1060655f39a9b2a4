// The failure points of FaultInjection.h: a layer around the system's steps that counts
// each step before it passes it on.
#include "platform/FaultInjection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/FileSteps.h"
#include "platform/PinnedFolders.h"

namespace platform {
namespace {

// Unset or non-numeric text gives 0. Steps are counted from 1, so 0 matches no step and switches
// that fault off.
long NumberFrom(const char* variable) {
  const char* text = std::getenv(variable);
  return text != nullptr ? std::atol(text) : 0L;
}

std::vector<long> NumbersFrom(const char* variable) {
  std::vector<long> numbers;
  for (const char* text = std::getenv(variable); text != nullptr && *text != '\0';) {
    char* end = nullptr;
    numbers.push_back(std::strtol(text, &end, 10));
    if (end == text) break;
    text = *end == ',' ? end + 1 : end;
  }
  return numbers;
}

const char kInjected[] = "injected failure";

class Faults final : public FileSteps {
 public:
  // The failure points are read from the environment once, when the layer is made.
  Faults(FileSteps& system, const PinnedPaths& shownBy)
      : system_(system),
        shownBy_(shownBy),
        failAt_(NumberFrom("SAVEMIGRATE_FAIL_AT")),
        killAt_(NumberFrom("SAVEMIGRATE_KILL_AT")),
        stallAt_(NumbersFrom("SAVEMIGRATE_STALL_AT")),
        handlesLeft_(NumberFrom("SAVEMIGRATE_HANDLES_LEFT")) {}

  // There is no Status to carry a message here, so an injected failure looks like a folder held by
  // someone else.
  HoldResult Hold(const std::string& dir, sys::File& hold) override {
    return Fails(Operation::kHold, dir) ? HoldResult::kBusy : system_.Hold(dir, hold);
  }

  // Nothing is returned, so an injected failure shows only in the leftover staying where it is.
  void RemoveLeftover(const std::string& path) override {
    if (!Fails(Operation::kRemove, path)) system_.RemoveLeftover(path);
  }

  Status List(const std::string& dir, const std::string& pattern,
              std::vector<std::string>& names) override {
    if (Fails(Operation::kList, dir + pattern)) return Injected(Operation::kList, dir + pattern);
    return system_.List(dir, pattern, names);
  }

  // A failure reads as "not there". KindOf does likewise with kNone and is counted under the same
  // operation.
  bool Exists(const std::string& path) override {
    return !Fails(Operation::kExists, path) && system_.Exists(path);
  }

  EntryKind KindOf(const std::string& path) override {
    return Fails(Operation::kExists, path) ? EntryKind::kNone : system_.KindOf(path);
  }

  Status MakeFolder(const std::string& path) override {
    if (Fails(Operation::kCreateFolder, path)) return Injected(Operation::kCreateFolder, path);
    return system_.MakeFolder(path);
  }

  Status GiveFolderOwnerOf(const std::string& ownerFolder, const std::string& folder) override {
    const std::string named = folder.substr(0, folder.size() - 1);
    if (Fails(Operation::kCreateFolder, named)) return Injected(Operation::kCreateFolder, named);
    return system_.GiveFolderOwnerOf(ownerFolder, folder);
  }

  // The caller names the operation, so opens for different purposes are told apart in the log and
  // in the failure.
  Status Open(Operation step, const std::string& path, sys::File& file,
              sys::FileInfo& info) override {
    if (Fails(step, path)) return Injected(step, path);
    return system_.Open(step, path, file, info);
  }

  Status CreateTemporary(const std::string& path, std::string& temp, sys::File& file) override {
    if (Fails(Operation::kCreateTemp, path)) return Injected(Operation::kCreateTemp, path);
    return system_.CreateTemporary(path, temp, file);
  }

  Status Write(const std::string& path, sys::File& out, const std::uint8_t* data,
               std::size_t size) override {
    if (Fails(Operation::kWrite, path)) return Injected(Operation::kWrite, path);
    return system_.Write(path, out, data, size);
  }

  // Counted as a write, so the log does not tell a copy from a Write.
  Status Copy(const std::string& path, sys::File& from, sys::File& out) override {
    if (Fails(Operation::kWrite, path)) return Injected(Operation::kWrite, path);
    return system_.Copy(path, from, out);
  }

  // Every file's step is passed in order first, so that a test sees the same operations in
  // the same order whatever the timing of the flushes; the files whose flush is not made to
  // fail are then flushed together.
  std::vector<Status> FlushAll(const std::vector<std::string>& paths,
                               std::vector<sys::File>& files) override {
    std::vector<Status> flushed(files.size());
    std::vector<std::size_t> passed;
    std::vector<char> closeFails(files.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!Fails(Operation::kFlush, paths[i])) {
        passed.push_back(i);
      } else if (FailsAsClose()) {
        passed.push_back(i);
        closeFails[i] = 1;
      } else {
        flushed[i] = Injected(Operation::kFlush, paths[i]);
      }
    }
    const std::vector<Status> done = FlushPassed(system_, paths, files, passed);
    for (std::size_t k = 0; k < passed.size(); ++k) {
      const std::size_t i = passed[k];
      flushed[i] = done[k] && closeFails[i] ? Injected(Operation::kClose, paths[i]) : done[k];
    }
    files.clear();
    return flushed;
  }

  Status Describe(const std::string& path, sys::FileInfo& now) override {
    if (Fails(Operation::kCheck, path)) return Injected(Operation::kCheck, path);
    return system_.Describe(path, now);
  }

  Status HoldForReplace(const std::string& path, sys::File& held, sys::FileInfo& now) override {
    if (Fails(Operation::kCheck, path)) return Injected(Operation::kCheck, path);
    return system_.HoldForReplace(path, held, now);
  }

  Status Find(const std::string& path, bool& found) override {
    if (Fails(Operation::kCheck, path)) return Injected(Operation::kCheck, path);
    return system_.Find(path, found);
  }

  Status RenameNew(const std::string& temp, const std::string& path, bool& existed) override {
    if (Fails(Operation::kRename, path)) return Injected(Operation::kRename, path);
    return system_.RenameNew(temp, path, existed);
  }

  Status RenameOver(const std::string& temp, const std::string& path) override {
    if (Fails(Operation::kRename, path)) return Injected(Operation::kRename, path);
    return system_.RenameOver(temp, path);
  }

  Status SwapInto(const std::string& temp, const std::string& path, const std::string& kept,
                  std::string& keptAt) override {
    if (Fails(Operation::kRename, path)) return Injected(Operation::kRename, path);
    return system_.SwapInto(temp, path, kept, keptAt);
  }

  Status RenameHeld(const std::string& path, sys::File& held, const std::string& aside,
                    bool& existed) override {
    if (Fails(Operation::kRename, path)) return Injected(Operation::kRename, path);
    return system_.RenameHeld(path, held, aside, existed);
  }

  Status SyncFolder(const std::string& dir, FolderFlush why) override {
    const std::string named = dir.substr(0, dir.size() - 1);
    if (Fails(Operation::kSyncFolder, named)) return Injected(Operation::kSyncFolder, named);
    return system_.SyncFolder(dir, why);
  }

  // SAVEMIGRATE_HANDLES_LEFT, where set, leaves no more handles than it says.
  std::size_t HandlesLeft() override {
    const std::size_t left = system_.HandlesLeft();
    return handlesLeft_ > 0 ? std::min(left, static_cast<std::size_t>(handlesLeft_)) : left;
  }

 private:
  // Counts the step of `operation` on `path`, logs it, and kills or stalls the process
  // where it is chosen to; whether the step is to fail.
  bool Fails(Operation operation, const std::string& path) {
    ++count_;
    if (const char* log = std::getenv("SAVEMIGRATE_OPERATION_LOG")) {
      if (std::FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%s\t%s\n", OperationName(operation), shownBy_.Shown(path).c_str());
        std::fclose(file);
      }
    }
    if (count_ == killAt_) KillThisProcess();
    if (std::find(stallAt_.begin(), stallAt_.end(), count_) != stallAt_.end()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(NumberFrom("SAVEMIGRATE_STALL_MS")));
    }
    return count_ == failAt_;
  }

  // Whether a flush chosen to fail is done, and the close of its file after it fails
  // (SAVEMIGRATE_FAIL_AS=close).
  static bool FailsAsClose() {
    const char* how = std::getenv("SAVEMIGRATE_FAIL_AS");
    return how != nullptr && std::string(how) == "close";
  }

  static Status Injected(Operation operation, const std::string& path) {
    return ToolFailure(FailureKind::kSystem, operation, path, kInjected);
  }

  FileSteps& system_;
  const PinnedPaths& shownBy_;
  const long failAt_;  // the step that fails, counted from 1; 0 for none
  const long killAt_;  // the step at which the process is killed
  // The steps before which the process stalls: SAVEMIGRATE_STALL_AT may name several,
  // separated by commas.
  const std::vector<long> stallAt_;
  const long handlesLeft_;  // where above 0, no more handles than that are left
  // Shared by all operations and never reset, so the numbers run through the whole process.
  long count_ = 0;
};

}  // namespace

std::unique_ptr<FileSteps> WithFailurePoints(FileSteps& steps, const PinnedPaths& shownBy) {
  return std::make_unique<Faults>(steps, shownBy);
}

}  // namespace platform
