// The layer of PlantedFault.h: every step passed on as it is, but for the one that the
// build's fault leaves out.
#include "platform/PlantedFault.h"

#include <string_view>
#include <vector>

#include "platform/FileSteps.h"

namespace platform {
namespace {

// The macro must be a string literal, and without it this file does not compile: only a build with
// a planted fault may include it. A name that none of the comparisons below knows leaves out no
// step.
constexpr std::string_view kFault = SAVEMIGRATE_PLANTED_FAULT;

// A file smaller than any save (in the crash-state explorer's folder, the backup copies of
// the two files that are no saves, which no run converts).
bool SmallFile(sys::File& file) {
  // A size of 63 counts as small and 64 does not. A file that cannot be described counts as not
  // small, so it still goes to the real flush. The handle must be open, so this is asked before
  // any close.
  sys::FileInfo info;
  return sys::DescribeOpen(file, info) && info.identity.size < 64;
}

// Wraps another layer of file steps and hands each call on with its arguments and answer
// unchanged, except in FlushAll and SyncFolder, where kFault decides what is left out. It keeps no
// state of its own beyond the reference to that layer, which must outlive it.
class Planted final : public FileSteps {
 public:
  explicit Planted(FileSteps& steps) : steps_(steps) {}

  HoldResult Hold(const std::string& dir, sys::File& hold) override {
    return steps_.Hold(dir, hold);
  }
  void RemoveLeftover(const std::string& path) override { steps_.RemoveLeftover(path); }
  Status List(const std::string& dir, const std::string& pattern,
              std::vector<std::string>& names) override {
    return steps_.List(dir, pattern, names);
  }
  bool Exists(const std::string& path) override { return steps_.Exists(path); }
  EntryKind KindOf(const std::string& path) override { return steps_.KindOf(path); }
  Status MakeFolder(const std::string& path) override { return steps_.MakeFolder(path); }
  Status GiveFolderOwnerOf(const std::string& ownerFolder, const std::string& folder) override {
    return steps_.GiveFolderOwnerOf(ownerFolder, folder);
  }
  Status Open(Operation step, const std::string& path, sys::File& file,
              sys::FileInfo& info) override {
    return steps_.Open(step, path, file, info);
  }
  Status CreateTemporary(const std::string& path, std::string& temp, sys::File& file) override {
    return steps_.CreateTemporary(path, temp, file);
  }
  Status Write(const std::string& path, sys::File& out, const std::uint8_t* data,
               std::size_t size) override {
    return steps_.Write(path, out, data, size);
  }
  Status Copy(const std::string& path, sys::File& from, sys::File& out) override {
    return steps_.Copy(path, from, out);
  }

  // skip-staged-flush closes every file, as after its flush, but never flushes it;
  // skip-small-file-flush does so to the small files alone.
  std::vector<Status> FlushAll(const std::vector<std::string>& paths,
                               std::vector<sys::File>& files) override {
    // Each status starts as success, so a file closed here without a flush needs no entry unless
    // its close is reported as failed.
    std::vector<Status> flushed(files.size());
    // The indices of the files still to be flushed by the layer beneath, in their first order.
    std::vector<std::size_t> passed;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (kFault == "skip-staged-flush") {
        // The result of the close is dropped: under this fault every file is answered as flushed.
        static_cast<void>(files[i].Close());
      } else if (kFault == "skip-small-file-flush" && SmallFile(files[i])) {
        // Here a failed close is reported for its own file, as a kClose failure.
        if (!files[i].Close()) flushed[i] = SystemFailure(Operation::kClose, paths[i]);
      } else {
        passed.push_back(i);
      }
    }
    const std::vector<Status> done = FlushPassed(steps_, paths, files, passed);
    // done[k] answers for the file at passed[k], not for file k. With three files of which the
    // second is small, passed is {0, 2}, so done[1] goes to flushed[2] and flushed[1] keeps what
    // its close gave.
    for (std::size_t k = 0; k < passed.size(); ++k) flushed[passed[k]] = done[k];
    // The caller gets its list back empty whichever way each file went, with one status for each
    // path in the order given.
    files.clear();
    return flushed;
  }

  Status Describe(const std::string& path, sys::FileInfo& now) override {
    return steps_.Describe(path, now);
  }
  Status Find(const std::string& path, bool& found) override { return steps_.Find(path, found); }
  Status HoldForReplace(const std::string& path, sys::File& held, sys::FileInfo& now) override {
    return steps_.HoldForReplace(path, held, now);
  }
  Status RenameNew(const std::string& temp, const std::string& path, bool& existed) override {
    return steps_.RenameNew(temp, path, existed);
  }
  Status RenameOver(const std::string& temp, const std::string& path) override {
    return steps_.RenameOver(temp, path);
  }
  Status SwapInto(const std::string& temp, const std::string& path, const std::string& kept,
                  std::string& keptAt) override {
    return steps_.SwapInto(temp, path, kept, keptAt);
  }
  Status RenameHeld(const std::string& path, sys::File& held, const std::string& aside,
                    bool& existed) override {
    return steps_.RenameHeld(path, held, aside, existed);
  }

  // The folder flushes that the fault leaves out are answered as done.
  Status SyncFolder(const std::string& dir, FolderFlush why) override {
    // A failed rename's flush is left out under two faults, a successful rename's under
    // skip-renamed-folder-flush alone. Comparing `why` rather than the folder keeps other flushes
    // of the same folder real.
    const bool skipped =
        (kFault == "skip-backup-folder-flush" && why == FolderFlush::kBackupCopies) ||
        (kFault == "skip-renamed-folder-flush" &&
         (why == FolderFlush::kRenamed || why == FolderFlush::kFailedRename)) ||
        (kFault == "skip-swap-back-flush" && why == FolderFlush::kFailedRename);
    return skipped ? Status() : steps_.SyncFolder(dir, why);
  }

  std::size_t HandlesLeft() override { return steps_.HandlesLeft(); }

 private:
  FileSteps& steps_;
};

}  // namespace

// The layer returned only refers to `steps`, so the caller must keep `steps` alive for as long as
// it uses the layer.
std::unique_ptr<FileSteps> WithPlantedFault(FileSteps& steps) {
  return std::make_unique<Planted>(steps);
}

}  // namespace platform
