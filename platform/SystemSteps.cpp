// The steps of FileSteps.h as the system's own calls (System.h), each failure taken with its
// reason where the call returns.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/FileSteps.h"
#include "platform/Paths.h"
#include "platform/TemporaryName.h"

namespace platform {

namespace {

constexpr int kTemporaryNameTries = 100;
// Over 3,000 small saves, 32 flushes at once took the I/O floor of a run 10% below 8, and
// 64 did no better.
constexpr std::size_t kFlushThreads = 32;

class System final : public FileSteps {
 public:
  explicit System(TemporaryPaths& temporaries) : temporaries_(temporaries) {}

  HoldResult Hold(const std::string& dir, sys::File& hold) override {
    return sys::HoldFolder(dir, hold);
  }

  void RemoveLeftover(const std::string& path) override { sys::Remove(path); }

  Status List(const std::string& dir, const std::string& pattern,
              std::vector<std::string>& names) override {
    return sys::ListNames(dir, pattern, names) ? Status()
                                               : SystemFailure(Operation::kList, dir + pattern);
  }

  bool Exists(const std::string& path) override { return sys::Exists(path); }
  EntryKind KindOf(const std::string& path) override { return sys::KindOf(path); }

  Status MakeFolder(const std::string& path) override {
    return sys::MakeFolder(path) ? Status() : SystemFailure(Operation::kCreateFolder, path);
  }

  Status GiveFolderOwnerOf(const std::string& ownerFolder, const std::string& folder) override {
    return sys::GiveFolderOwnerOf(ownerFolder, folder)
               ? Status()
               : SystemFailure(Operation::kCreateFolder, folder.substr(0, folder.size() - 1));
  }

  Status Open(Operation step, const std::string& path, sys::File& file,
              sys::FileInfo& info) override {
    return sys::OpenForReading(path, file, info) ? Status() : SystemFailure(step, path);
  }

  Status CreateTemporary(const std::string& path, std::string& temp, sys::File& file) override {
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      temp = temporaries_.Next(FolderOf(path), path.substr(FolderOf(path).size()));
      bool existed = false;
      if (sys::CreateNew(temp, file, existed)) return {};
      if (!existed) return SystemFailure(Operation::kCreateTemp, path);
    }
    return SystemFailure(Operation::kCreateTemp, path);
  }

  Status Write(const std::string& path, sys::File& out, const std::uint8_t* data,
               std::size_t size) override {
    return sys::WriteAll(out, data, size) ? Status() : SystemFailure(Operation::kWrite, path);
  }

  Status Copy(const std::string& path, sys::File& from, sys::File& out) override {
    return sys::CopyContents(from, out) ? Status() : SystemFailure(Operation::kWrite, path);
  }

  // The flushes run several at once: a disk serves flushes that come together about as
  // fast as one, where one after the other each waits for its own.
  std::vector<Status> FlushAll(const std::vector<std::string>& paths,
                               std::vector<sys::File>& files) override {
    std::vector<Status> flushed(files.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < files.size(); i = next++) {
        // The reason is taken on the thread that saw it, at once: errno is each thread's
        // own. A close that fails after the flush may have lost what it was to store.
        if (!sys::Flush(files[i])) {
          flushed[i] = SystemFailure(Operation::kFlush, paths[i]);
        } else if (!files[i].Close()) {
          flushed[i] = SystemFailure(Operation::kClose, paths[i]);
        }
      }
    };
    const std::size_t helpers =
        std::min<std::size_t>(kFlushThreads, files.size()) - (files.empty() ? 0 : 1);
    std::vector<std::thread> threads;
    try {
      for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there are, this one among them, do it all.
    }
    work();
    for (std::thread& thread : threads) thread.join();
    files.clear();
    return flushed;
  }

  Status Describe(const std::string& path, sys::FileInfo& now) override {
    return sys::DescribeEntry(path, now) ? Status() : SystemFailure(Operation::kCheck, path);
  }

  Status HoldForReplace(const std::string& path, sys::File& held, sys::FileInfo& now) override {
    switch (sys::HoldForReplace(path, held)) {
      case HoldResult::kHeld:
        return sys::DescribeOpen(held, now) ? Status() : SystemFailure(Operation::kCheck, path);
      case HoldResult::kBusy: {
        const int code = sys::LastErrorCode();
        return Status(Failure{FailureKind::kSystem,
                              Operation::kCheck,
                              path,
                              code,
                              "another program holds the file",
                              {},
                              {}});
      }
      case HoldResult::kFailed:
        break;
    }
    return SystemFailure(Operation::kCheck, path);
  }

  Status Find(const std::string& path, bool& found) override {
    found = sys::Exists(path);
    return {};
  }

  Status RenameNew(const std::string& temp, const std::string& path, bool& existed) override {
    return sys::RenameNew(temp, path, existed) ? Status() : SystemFailure(Operation::kRename, path);
  }

  Status RenameOver(const std::string& temp, const std::string& path) override {
    return sys::RenameReplacing(temp, path) ? Status() : SystemFailure(Operation::kRename, path);
  }

  Status SwapInto(const std::string& temp, const std::string& path, const std::string& kept,
                  std::string& keptAt) override {
    keptAt.clear();
    switch (sys::SwapInto(temp, path, kept, keptAt)) {
      case sys::SwapResult::kSwapped:
        return {};
      case sys::SwapResult::kFailed:
        return SystemFailure(Operation::kRename, path);
      case sys::SwapResult::kUnsupported:
        break;
    }
    keptAt.clear();  // nothing done: the caller checks the file and renames over it
    return {};
  }

  Status RenameHeld(const std::string& path, sys::File& held, const std::string& aside,
                    bool& existed) override {
    return sys::RenameHeld(held, aside, existed) ? Status()
                                                 : SystemFailure(Operation::kRename, path);
  }

  Status SyncFolder(const std::string& dir, FolderFlush) override {
    return sys::SyncFolder(dir)
               ? Status()
               : SystemFailure(Operation::kSyncFolder, dir.substr(0, dir.size() - 1));
  }

  std::size_t HandlesLeft() override { return sys::HandlesLeft(); }

 private:
  TemporaryPaths& temporaries_;
};

}  // namespace

std::unique_ptr<FileSteps> MakeSystemSteps(TemporaryPaths& temporaries) {
  return std::make_unique<System>(temporaries);
}

}  // namespace platform
