// The Windows system calls behind the platform layer, and its console.
//
// Paths are UTF-8 inside the tool and UTF-16 at each call, always through the wide
// functions, so that a name outside the ANSI code page is found and reached like any other.
// A virus scanner or a file indexer may hold a save open for a moment, or a game may lock
// it: the calls that such a holder makes fail are tried again for about two seconds.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/ConsoleIo.h"
#include "platform/FaultInjection.h"
#include "platform/Process.h"
#include "platform/ReportEnvironment.h"
#include "platform/Status.h"
#include "platform/System.h"
#include "platform/SystemWindows.h"
#include "platform/Wildcard.h"
#include "words/Utf8.h"

namespace platform {
namespace windows {

// --- UTF-8 and UTF-16

std::string Narrow(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring Widen(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t c = 0;
    const std::size_t length = words::DecodeUtf8(bytes, i, c);
    if (length == 0) {
      out += L'\xFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += length;
  }
  return out;
}

// --- Paths

namespace {

bool StartsWith(const std::wstring& text, std::wstring_view start) {
  return text.compare(0, start.size(), start) == 0;
}

// The shortest limit of a plain path: a folder's, which must leave room for an 8.3 name.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

}  // namespace

// With the prefix the system takes a path literally, so it is made full first (no "." or
// "..", no forward slashes).
std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.size() < kPlainPathLimit || StartsWith(wide, L"\\\\?\\") ||
      StartsWith(wide, L"\\\\.\\")) {
    return wide;
  }
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return wide;
}

}  // namespace windows

namespace {

using windows::Narrow;
using windows::SystemPath;
using windows::Widen;

std::wstring Decode(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

bool IsFolder(const std::string& dir) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(dir.empty() ? "." : dir).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// --- Waiting out a holder

// What a scanner or indexer that holds the file, or a game's lock on part of it, makes a
// call fail with. A refusal that lasts (no right to the file) fails the same way, only later.
bool HeldByAnother(DWORD error) {
  // ReplaceFileW tells a replaced file held open so, with both files left at their names.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// The pauses between tries, growing: about two seconds in all.
constexpr DWORD kPausesMs[] = {0, 1, 10, 20, 40, 80, 160, 320, 640, 750};

// Tries `attempt` (true on success, the reason in GetLastError otherwise) again and again
// until it succeeds, fails for another reason, or the pauses run out. The last failure's
// reason stays in GetLastError.
template <typename Attempt>
bool Retrying(Attempt attempt) {
  for (const DWORD pause : kPausesMs) {
    if (attempt()) return true;
    const DWORD error = ::GetLastError();
    if (!HeldByAnother(error)) return false;
    ::Sleep(pause);
    ::SetLastError(error);
  }
  return attempt();
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenRetrying(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                    DWORD flags) {
  const std::wstring wide = SystemPath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  Retrying([&] {
    handle = ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

// --- Files

HANDLE Native(const sys::File& file) { return reinterpret_cast<HANDLE>(file.native()); }

std::intptr_t Adoptable(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// ReadFile and WriteFile take a 32-bit count: large files go in chunks well below 4 GiB.
constexpr std::size_t kChunkBytes = std::size_t{1} << 30;

// What an open handle is. Anything but a file on a disk (a console, a pipe, a device, a
// folder) is no regular file.
bool DescribeHandle(HANDLE handle, sys::FileInfo& info) {
  info = {};
  if (::GetFileType(handle) != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION data;
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandle(handle, &data) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  info.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link or a junction names another file; other reparse points (a sync client's
  // placeholder, a deduplicated file) are the file itself.
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  info.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
              ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
              IsReparseTagNameSurrogate(tag.ReparseTag);
  info.regular = !info.folder && !info.link;
  info.identity.changed = basic.ChangeTime.QuadPart;
  info.identity.device = data.dwVolumeSerialNumber;
  info.identity.fileId = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  info.identity.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  info.identity.modified =
      static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
  return true;
}

// The attributes a replacement keeps; read-only is the rename's to keep.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Whether two access lists hold the same entries in the same order.
bool SameEntries(PACL a, PACL b) {
  if (a == nullptr || b == nullptr) return a == b;  // no list: everyone may do everything
  ACL_SIZE_INFORMATION sizeA, sizeB;
  if (!::GetAclInformation(a, &sizeA, sizeof sizeA, AclSizeInformation) ||
      !::GetAclInformation(b, &sizeB, sizeof sizeB, AclSizeInformation)) {
    return false;
  }
  return a->AceCount == b->AceCount && sizeA.AclBytesInUse == sizeB.AclBytesInUse &&
         std::memcmp(a + 1, b + 1, sizeA.AclBytesInUse - sizeof(ACL)) == 0;
}

// The access rights (the DACL) of a file, and whether they are inherited from its folder.
struct AccessRights {
  AccessRights() = default;
  AccessRights(const AccessRights&) = delete;
  AccessRights& operator=(const AccessRights&) = delete;
  ~AccessRights() { ::LocalFree(descriptor); }
  bool protectedFromFolder() const {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
           (control & SE_DACL_PROTECTED) != 0;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
};

// Gives `to` the access rights of the file at `source`, inherited ones and whether it
// inherits at all included. A new file in the same folder mostly has them already.
bool CopyAccessRights(const std::wstring& source, HANDLE to) {
  AccessRights wanted, now;
  if (::GetNamedSecurityInfoW(source.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &wanted.dacl, nullptr,
                              &wanted.descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool isProtected = wanted.protectedFromFolder();
  if (::GetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &now.dacl,
                        nullptr, &now.descriptor) == ERROR_SUCCESS &&
      now.protectedFromFolder() == isProtected && SameEntries(wanted.dacl, now.dacl)) {
    return true;
  }
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION |
      (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  return ::SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, wanted.dacl, nullptr) ==
         ERROR_SUCCESS;
}

bool KeepAccessRights(const std::wstring& source, HANDLE to) {
  if (CopyAccessRights(source, to)) return true;
  // A file system without access rights (FAT on a memory card) has none to keep.
  DWORD flags = 0;
  return ::GetVolumeInformationByHandleW(to, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_PERSISTENT_ACLS) == 0;
}

// The lock file of the folder hold. It matches none of the save patterns.
constexpr const char* kLockName = "savemigrate.lock";

}  // namespace

namespace sys {

bool File::Close() {
  if (handle_ == kNone) return true;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  handle_ = kNone;
  return ::CloseHandle(handle) != 0;
}

std::string ProgramPath() {
  // The path's length is not known beforehand: the buffer grows until the whole path fits.
  for (DWORD size = MAX_PATH; size <= 65536; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return Narrow(path);
    }
  }
  return {};
}

char PathSeparator() { return '\\'; }

bool OpenFolder(const std::string& dir, File& folder) {
  // Without DELETE shared, nobody can rename or remove the folder while this is open; the
  // reparse point itself is opened, never what it names.
  std::string path = dir;
  if (path.size() > 3 && path.back() == '\\') path.pop_back();  // a drive's root keeps it
  const HANDLE handle =
      ::CreateFileW(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  folder.Adopt(Adoptable(handle));
  // A link or a junction names a folder elsewhere (as KindOf decides).
  FileInfo info;
  if (DescribeHandle(handle, info) && info.folder && !info.link) return true;
  folder.Close();
  ::SetLastError(ERROR_DIRECTORY);
  return false;
}

// The open handle keeps the folder at its path: its entries are reached by it. The program's
// folder is held by the lock file inside it, open without DELETE shared, which keeps the
// folder from being renamed the same way.
std::string PinnedPath(const File&, const std::string& dir) {
  return dir.empty() || dir.back() == '\\' ? dir : dir + '\\';
}

bool DescribeProgram(FileInfo& info) {
  File program;
  return OpenForReading(ProgramPath(), program, info);
}

HoldResult HoldFolder(const std::string& dir, File& hold) {
  // A new lock file that nobody else may open while it lasts, and that the system removes
  // when its handle closes, with the process too, however that ends. A held lock answers at
  // once: no waiting here.
  const std::wstring path = SystemPath(dir + kLockName);
  HANDLE lock =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  DWORD error = ::GetLastError();
  if (lock == INVALID_HANDLE_VALUE &&
      (error == ERROR_FILE_EXISTS || error == ERROR_ACCESS_DENIED)) {
    // One there already: another run's (then it cannot be opened), or one that a power cut
    // left, or the player's own. Held the same way, and left where it is afterwards.
    lock = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    error = ::GetLastError();
  }
  if (lock != INVALID_HANDLE_VALUE) {
    hold.Adopt(Adoptable(lock));
    return HoldResult::kHeld;
  }
  // A folder of that name is no other run's hold, and no file can be held there.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return HoldResult::kFailed;
  }
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? HoldResult::kBusy
                                                                          : HoldResult::kFailed;
}

bool ListNames(const std::string& dir, const std::string& pattern,
               std::vector<std::string>& names) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(SystemPath(dir + pattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    // Nothing matches: an empty listing, provided the folder is there at all.
    const DWORD error = ::GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) && IsFolder(dir);
  }
  // Names in the order the search gives them. The search also matches the short 8.3
  // aliases, so that "*.sav" would find "notes.savx" (alias NOTES~1.SAV): only entries whose
  // own name matches are taken.
  std::vector<std::string> found;
  do {
    const std::string name = Narrow(entry.cFileName);
    if (name != "." && name != ".." && WildcardMatch(pattern, name)) found.push_back(name);
  } while (::FindNextFileW(search, &entry));
  const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(search);
  if (!complete) return false;  // a listing cut short is no listing
  names.insert(names.end(), found.begin(), found.end());
  return true;
}

bool Exists(const std::string& path) {
  if (::GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // An entry that the system will not describe just now (a file in use by the system) is
  // still there.
  return HeldByAnother(::GetLastError());
}

EntryKind KindOf(const std::string& path) {
  const std::wstring systemPath = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(systemPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return HeldByAnother(::GetLastError()) ? EntryKind::kOther : EntryKind::kNone;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return EntryKind::kOther;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return EntryKind::kFolder;
  // A junction or a link names another folder; a folder of a sync client's (its files kept
  // in the cloud) is a reparse point too, but one that is the folder itself.
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(systemPath.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return EntryKind::kOther;
  ::FindClose(search);
  return IsReparseTagNameSurrogate(entry.dwReserved0) ? EntryKind::kOther : EntryKind::kFolder;
}

bool MakeFolder(const std::string& path) {
  return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
}

// A folder's entries are flushed through a handle to the folder itself, which the system
// takes only with write access (and a folder opens only with backup semantics). NTFS then
// writes its journal out, FAT and exFAT the folder's own entries. Where the system refuses
// either, the caller tells that the names may not survive a power cut.
bool SyncFolder(const std::string& dir) {
  std::string path = dir.empty() ? "." : dir;
  if (path.size() > 3 && path.back() == '\\') path.pop_back();  // a drive's root keeps it
  const HANDLE folder =
      OpenRetrying(path, GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const bool flushed = Retrying([&] { return ::FlushFileBuffers(folder) != 0; });
  const DWORD error = ::GetLastError();
  ::CloseHandle(folder);
  ::SetLastError(error);
  return flushed;
}

bool OpenForReading(const std::string& path, File& file, FileInfo& info) {
  // Shared every way, so that a game or a scanner that has the save open goes on as it
  // would. With backup semantics a folder opens too, and is then reported as no regular
  // file. An open of a disk file never waits.
  file.Adopt(Adoptable(OpenRetrying(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN)));
  if (!file.IsOpen() || !DescribeHandle(Native(file), info)) {
    file.Close();
    return false;
  }
  return true;
}

bool OpenRegularFile(const std::string& path, File& file, FileInfo& info) {
  file.Adopt(Adoptable(OpenRetrying(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN)));
  if (!file.IsOpen() || !DescribeHandle(Native(file), info) || !info.regular) {
    file.Close();
    return false;
  }
  return true;
}

bool DescribeOpen(File& file, FileInfo& info) { return DescribeHandle(Native(file), info); }

bool DescribeEntry(const std::string& path, FileInfo& info) {
  // Attributes alone: no holder's sharing stands in the way. A link is opened as itself.
  File file;
  file.Adopt(Adoptable(OpenRetrying(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)));
  return file.IsOpen() && DescribeHandle(Native(file), info);
}

bool DescribeTarget(const std::string& path, FileInfo& info) {
  File file;
  file.Adopt(Adoptable(OpenRetrying(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS)));
  return file.IsOpen() && DescribeHandle(Native(file), info);
}

bool CreateNew(const std::string& path, File& file, bool& existed) {
  // Nobody else reads or writes it while it is written. Delete sharing lets it be renamed
  // while still open, as each backup copy is before its flush. WRITE_DAC: it takes the
  // access rights of the file it replaces.
  file.Adopt(Adoptable(OpenRetrying(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                                    FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL)));
  if (file.IsOpen()) return true;
  const DWORD error = ::GetLastError();
  existed = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  return false;
}

bool ReadSome(File& file, std::uint8_t* data, std::size_t size, std::size_t& got) {
  const DWORD want = static_cast<DWORD>(std::min(size, kChunkBytes));
  DWORD read = 0;
  // A game's lock on part of the file makes the read fail until it is lifted.
  if (!Retrying([&] { return ::ReadFile(Native(file), data, want, &read, nullptr) != 0; })) {
    return false;
  }
  got = read;
  return true;
}

bool WriteAll(File& file, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min(size, kChunkBytes));
    DWORD written = 0;
    if (!Retrying([&] { return ::WriteFile(Native(file), data, want, &written, nullptr) != 0; })) {
      return false;
    }
    if (written == 0) {  // no error, no progress: the disk took nothing more
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// By the tool's own reads and writes, on the handle that Flush is given later.
bool CopyContents(File& from, File& to) { return CopyByChunks(from, to); }

// Windows has no call that starts the writing without waiting for it.
void StartWriteback(File&) {}

bool Flush(File& file) {
  return Retrying([&] { return ::FlushFileBuffers(Native(file)) != 0; });
}

// Files on Windows belong to whoever made them, and a replacement made by the tool is the
// player's: the access rights kept are what decides who may use the file.
bool KeepAttributes(const std::string& original, const FileAccess*, File& to, Owner) {
  const std::wstring source = SystemPath(original);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;  // nothing to keep
  }
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = data.dwFileAttributes & kKeptAttributes;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // no archive bit
  return ::SetFileInformationByHandle(Native(to), FileBasicInfo, &basic, sizeof basic) &&
         ::SetFileTime(Native(to), &data.ftCreationTime, nullptr, nullptr) &&
         KeepAccessRights(source, Native(to));
}

// Files on Windows belong to whoever made them; the backup stays the player's.
bool GiveOwnerOf(const std::string&, File&) { return true; }
bool GiveFolderOwnerOf(const std::string&, const std::string&) { return true; }

namespace {

// Runs `replace` (true on success), which puts another file at `target`. Windows will not
// replace a read-only file: the attribute comes off for the replace and goes onto the new
// file after it, or back onto the old one if the replace fails. A folder is never replaced.
template <typename Replace>
bool ReplacingReadOnly(const std::wstring& target, Replace replace) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool there = attributes != INVALID_FILE_ATTRIBUTES;
  if (there && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const bool readOnly = there && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const auto setAttributes = [&](DWORD value) {
    return Retrying([&] { return ::SetFileAttributesW(target.c_str(), value) != 0; });
  };
  if (readOnly && !setAttributes(attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
  const bool replaced = replace();
  if (readOnly) {
    const DWORD error = ::GetLastError();
    if (replaced) {
      // The new content is in place whatever comes of this: the answer stays yes.
      const DWORD now = ::GetFileAttributesW(target.c_str());
      setAttributes((now != INVALID_FILE_ATTRIBUTES ? now : attributes) | FILE_ATTRIBUTE_READONLY);
    } else {
      setAttributes(attributes);
    }
    ::SetLastError(error);
  }
  return replaced;
}

}  // namespace

bool RenameReplacing(const std::string& from, const std::string& to) {
  const std::wstring source = SystemPath(from), target = SystemPath(to);
  return ReplacingReadOnly(target, [&] {
    return Retrying([&] {
      return ::MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
  });
}

// Windows has no swap of two names in one step. ReplaceFileW, which keeps the file it
// replaces, does it in two: the save goes aside, then the new file comes in, and a kill or a
// power cut between the two leaves no file under the save's name, with both under temporary
// names that the next run takes for leftovers. A save is never put at that risk: the
// conversion is renamed over it in one step, as where a file system has no swap.
SwapResult SwapInto(const std::string&, const std::string&, const std::string&, std::string&) {
  return SwapResult::kUnsupported;
}

bool RenameNew(const std::string& from, const std::string& to, bool& existed) {
  const std::wstring source = SystemPath(from), target = SystemPath(to);
  existed = false;
  if (Retrying([&] {
        return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
      })) {
    return true;
  }
  const DWORD error = ::GetLastError();
  existed = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  return false;
}

bool PutsAsideToReplace() { return true; }

HoldResult HoldForReplace(const std::string& path, File& held) {
  // No write sharing: a game that has the file open for writing refuses this open, and none
  // may open it for writing after it. No delete sharing: nobody may rename it, rename another
  // file over it or delete it. The rights to its attributes let a read-only file go.
  const HANDLE handle =
      OpenRetrying(path, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? HoldResult::kBusy : HoldResult::kFailed;
  }
  held.Adopt(Adoptable(handle));
  return HoldResult::kHeld;
}

bool RenameHeld(File& held, const std::string& to, bool& existed) {
  // The system takes the new name as a full path, as the other calls do.
  const std::wstring target = SystemPath(to);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  existed = false;
  if (::SetFileInformationByHandle(Native(held), FileRenameInfo, rename,
                                   static_cast<DWORD>(buffer.size()))) {
    return true;
  }
  const DWORD error = ::GetLastError();
  existed = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  return false;
}

void KeepReadOnly(File& held, const std::string& to) {
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(Native(held), FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return;
  }
  const std::wstring target = SystemPath(to);
  const DWORD now = ::GetFileAttributesW(target.c_str());
  if (now != INVALID_FILE_ATTRIBUTES) {
    ::SetFileAttributesW(target.c_str(), now | FILE_ATTRIBUTE_READONLY);
  }
}

bool RemoveHeld(File& held) {
  // A read-only file is not deleted: the attribute comes off first, by the same handle.
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(Native(held), FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;  // 0: left as they are
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    if (!::SetFileInformationByHandle(Native(held), FileBasicInfo, &basic, sizeof basic)) {
      return false;
    }
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!::SetFileInformationByHandle(Native(held), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    return false;
  }
  return held.Close();  // the file goes as its last handle closes
}

bool SameName(const std::string& a, const std::string& b) {
  const std::wstring wideA = Widen(a), wideB = Widen(b);
  return ::CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

bool Remove(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  // A folder or a read-only file is refused for good: no holder to wait for.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  return Retrying([&] { return ::DeleteFileW(wide.c_str()) != 0; });
}

// Windows gives a process millions of handles.
std::size_t HandlesLeft() { return std::size_t{1} << 20; }

bool OutOfHandles(int code) {
  const DWORD error = static_cast<DWORD>(code);
  return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NO_SYSTEM_RESOURCES;
}

int LastErrorCode() { return static_cast<int>(::GetLastError()); }

std::string ErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", length);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return Narrow(message) + " (error " + std::to_string(code) + ")";
}

}  // namespace sys

bool KeepStandardStreams() {
  // A standard handle that the process was not given, or that is no longer valid, could be
  // the value of a handle that a file of the run gets later: it is set to none at once.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    ::SetLastError(NO_ERROR);
    if (::GetFileType(handle) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
      ::SetStdHandle(which, INVALID_HANDLE_VALUE);
    }
  }
  return true;
}

// The Windows heap keeps freed memory for later allocations of its own accord.
void KeepFreedMemory() {}

// A write to a closed pipe or a console that is gone fails, and the console ignores it:
// nothing ends the run for it.
void KeepRunningWithoutConsole() {}

void KillThisProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 128 + 9);  // the exit code of a SIGKILL
  ::ExitProcess(128 + 9);                              // not reached
}

ConsoleKind DetectConsoleKind() {
  DWORD mode;
  if (!::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    return ConsoleKind::kShiftJisBytes;
  }
  return ::GetConsoleOutputCP() == 932 ? ConsoleKind::kShiftJisBytes : ConsoleKind::kWideConsole;
}

bool ConsoleReadsJapanese() {
  // The Japanese code page on the console, or a Japanese user interface.
  return ::GetConsoleOutputCP() == 932 ||
         PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

bool OutputIsConsole() {
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string LocalTimeNow() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  TIME_ZONE_INFORMATION zone;
  const DWORD which = ::GetTimeZoneInformation(&zone);
  long bias = zone.Bias;  // minutes west of UTC
  if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  const long offset = -bias;
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02ld:%02ld", local.wYear,
                local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

std::string SystemDescription() {
  // The version the system tells of itself; GetVersionEx answers what the manifest names.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (getVersion == nullptr || getVersion(&version) != 0) return "Windows";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
}

const char* ReportLineEnd() { return "\r\n"; }

// The C runtime's standard output is in text mode: each line feed goes out as CR LF.
void WriteStdout(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

std::string FileNameForOutput(const std::string& name) {
  // The system's best-fit form: what other programs show for the same name in this code page.
  const std::wstring wide = Widen(name);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

void WriteWideConsole(std::string_view bytes, TextOrigin origin) {
  const std::wstring decoded = origin == TextOrigin::kMessage ? Decode(bytes, 932) : Widen(bytes);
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
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
    // A console that is gone loses the rest of the text, nothing more.
    if (!::WriteConsoleW(console, next, want, &written, nullptr) || written == 0) return;
    next += written;
    left -= written;
  }
}

bool FlushStdout() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

bool ReadStdinByte(char& c) {
  DWORD got = 0;
  return ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1;
}

QuickEditOff::QuickEditOff() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return;  // not a console
  if (::SetConsoleMode(input, (mode | ENABLE_EXTENDED_FLAGS) & ~DWORD{ENABLE_QUICK_EDIT_MODE})) {
    savedMode_ = mode;
    saved_ = true;
  }
}

QuickEditOff::~QuickEditOff() {
  if (saved_) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), savedMode_);
}

}  // namespace platform
