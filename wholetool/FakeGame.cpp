// A stand-in for a game that saves while the tool runs, for the whole-tool tests of the
// Windows build:
//   fake_game HOW FILE MILLISECONDS SOURCE
// opens FILE for writing as fopen("r+b") does (shared for reading and writing, not for
// deleting), says "held" on its standard output, and MILLISECONDS after a temporary file of
// the tool (~savemigrate-*.tmp) appears beside FILE saves the bytes of SOURCE, as HOW says:
//   write     over FILE through the handle it holds, then closes it
//   rename    closes FILE, writes FILE.new and renames it over FILE
//   recreate  closes FILE, deletes it and makes it anew
//   link      closes FILE, deletes it and puts a link to SOURCE in its place
// Exit code 0 once it has saved, 1 if FILE or SOURCE could not be opened, 2 if no temporary
// file appeared within 60 s, 3 if the system made no link (the save is then written anew),
// 4 if the save was refused (the game's own error: its save is then still the one it had).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool ReadAll(const std::wstring& path, std::vector<char>& bytes) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.resize(1 << 20);
  DWORD got = 0;
  const bool read = ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return read;
}

bool WriteAll(HANDLE file, const std::vector<char>& bytes) {
  DWORD written = 0;
  return ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
         ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size() && ::SetEndOfFile(file);
}

bool WriteNew(const std::wstring& path, const std::vector<char>& bytes) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file, bytes);
  return ::CloseHandle(file) && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv);  // called by -municode's start code
int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 1;
  const std::wstring how = argv[1], path = argv[2], source = argv[4];
  const DWORD after = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
  std::vector<char> bytes;
  if (!ReadAll(source, bytes)) return 1;
  const HANDLE held =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  const std::wstring temporaries = path.substr(0, path.rfind(L'\\') + 1) + L"~savemigrate-*.tmp";
  bool appeared = false;
  for (int waited = 0; waited < 60000 && !appeared; waited += 2) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW(temporaries.c_str(), &entry);
    appeared = search != INVALID_HANDLE_VALUE;
    if (appeared) ::FindClose(search);
    ::Sleep(appeared ? after : 2);
  }
  if (!appeared) {
    ::CloseHandle(held);
    return 2;
  }
  bool saved = false;
  if (how == L"write") {
    saved = WriteAll(held, bytes);
    saved = ::CloseHandle(held) && saved;
  } else {
    ::CloseHandle(held);
    if (how == L"rename") {
      const std::wstring fresh = path + L".new";
      saved = WriteNew(fresh, bytes) &&
              ::MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
      if (!saved) ::DeleteFileW(fresh.c_str());
    } else if (how == L"recreate") {
      saved = ::DeleteFileW(path.c_str()) && WriteNew(path, bytes);
    } else if (how == L"link") {
      if (!::DeleteFileW(path.c_str())) return 4;
      // Some systems answer yes and make nothing: a link is only one that is there.
      const bool linked = ::CreateSymbolicLinkW(path.c_str(), source.c_str(), 0) &&
                          ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
      if (!linked) {
        WriteNew(path, bytes);  // the game's save stays, as a file
        return 3;
      }
      saved = true;
    }
  }
  std::printf(saved ? "saved\n" : "refused\n");
  return saved ? 0 : 4;
}
