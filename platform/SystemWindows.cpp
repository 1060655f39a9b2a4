// Windows implementation of the platform layer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "platform/Wildcard.h"

namespace platform {
namespace {

// ReadFile and WriteFile take a 32-bit count: large files go in chunks well below 4 GiB.
constexpr std::size_t kChunkBytes = std::size_t{1} << 30;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min(size, kChunkBytes));
    DWORD written = 0;
    if (!::WriteFile(file, data, want, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Opened for writing with nobody else writing, so that its buffers can be flushed to disk.
// The copy of a read-only file is read-only too: it is made writable just for the flush.
bool FlushToDisk(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !::SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  Handle file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  const bool flushed = file.valid() && ::FlushFileBuffers(file.get()) && file.Close();
  if (readOnly) ::SetFileAttributesA(path.c_str(), attributes);  // the copy is whole either way
  return flushed;
}

// The attributes a replaced file keeps (a read-only file is never replaced).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::wstring Widen(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

// The Windows heap keeps freed memory for later allocations of its own accord.
void KeepFreedMemory() {}

char PathSeparator() { return '\\'; }

std::size_t LastSeparator(std::string_view path) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
      ++i;  // the trail byte belongs to the character
    } else if (path[i] == '\\') {
      last = i;
    }
  }
  return last;
}

std::string ProgramPath() {
  std::string path(4096, '\0');
  const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};  // failed, or cut short
  path.resize(length);
  return path;
}

std::vector<std::string> ListMatching(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  if (InjectedFailure(Operation::kList, dir + pattern)) return names;
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((dir + pattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  // Names in the order the search returns them. The search also matches the short 8.3
  // aliases, so that "*.sav" would find "notes.savx" (alias NOTES~1.SAV): only entries whose
  // own name matches are taken.
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != ".." && WildcardMatch(pattern, name)) names.push_back(name);
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  return names;
}

bool PathExists(const std::string& path) {
  if (InjectedFailure(Operation::kExists, path)) return false;
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CreateFolder(const std::string& path) {
  if (InjectedFailure(Operation::kCreateFolder, path)) return false;
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool CopyFileContents(const std::string& from, const std::string& to) {
  if (InjectedFailure(Operation::kCopy, from)) return false;
  return ::CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// Windows flushes one file at a time: each file of the folder, once its copies are all
// made, while the system may have written much of them already.
bool MakeFolderDurable(const std::string& folder) {
  if (InjectedFailure(Operation::kSyncFolder, folder)) return false;
  const std::string dir = folder + PathSeparator();
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA((dir + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool flushed = true;
  do {
    const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isFolder) flushed = FlushToDisk(dir + entry.cFileName) && flushed;
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  return flushed;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& content) {
  content.clear();
  if (InjectedFailure(Operation::kRead, path)) return false;
  Handle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > content.max_size()) {
    return false;
  }
  content.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD want = static_cast<DWORD>(std::min(content.size() - done, kChunkBytes));
    DWORD got = 0;
    // An error, or the file shrank while being read: never padded with zeros.
    if (!::ReadFile(file.get(), content.data() + done, want, &got, nullptr) || got == 0) {
      content.clear();
      return false;
    }
    done += got;
  }
  return true;
}

bool ReplaceFileContent(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const DWORD existing = ::GetFileAttributesA(path.c_str());
  const DWORD attributes = existing == INVALID_FILE_ATTRIBUTES || (existing & kKeptAttributes) == 0
                               ? FILE_ATTRIBUTE_NORMAL
                               : existing & kKeptAttributes;
  const std::string temp = path + ".savemigrate-tmp";
  if (InjectedFailure(Operation::kCreateTemp, path)) return false;
  // A read-only file is left as it is. Windows refuses the rename over it anyway; asking
  // first makes every file system agree.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  // CREATE_NEW never opens what is already at the temporary name; a temporary file left by
  // a run that was killed is removed and made again.
  const auto openTemp = [&] {
    return ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  };
  HANDLE rawHandle = openTemp();
  if (rawHandle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS &&
      ::DeleteFileA(temp.c_str())) {
    rawHandle = openTemp();
  }
  Handle file(rawHandle);
  if (!file.valid()) return false;
  const bool ok =
      !InjectedFailure(Operation::kWrite, path) && WriteAll(file.get(), data, size) &&
      !InjectedFailure(Operation::kFlush, path) && ::FlushFileBuffers(file.get()) && file.Close() &&
      !InjectedFailure(Operation::kRename, path) &&
      ::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    if (file.valid()) file.Close();
    ::DeleteFileA(temp.c_str());
    return false;
  }
  return true;
}

void KillThisProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 128 + 9);  // the exit code of a SIGKILL
  ::ExitProcess(128 + 9);                              // not reached
}

ConsoleKind DetectConsoleKind() {
  DWORD mode;
  if (!::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return ConsoleKind::kRecordBytes;
  return ::GetConsoleOutputCP() == 932 ? ConsoleKind::kRecordBytes : ConsoleKind::kWideConsole;
}

// The C runtime's standard output is in text mode: each line feed goes out as CR LF.
void WriteStdout(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void WriteWideConsole(std::string_view bytes, TextOrigin origin) {
  const std::wstring decoded = Widen(bytes, origin == TextOrigin::kMessage ? 932 : CP_ACP);
  // What a text stream would do to the same text: each line feed becomes CR LF.
  std::wstring text;
  text.reserve(decoded.size() + 8);
  for (const wchar_t c : decoded) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  std::fflush(stdout);
  const HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const wchar_t* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteConsoleW(console, next, static_cast<DWORD>(left), &written, nullptr) ||
        written == 0) {
      return;
    }
    next += written;
    left -= written;
  }
}

void FlushStdout() { std::fflush(stdout); }

}  // namespace platform
