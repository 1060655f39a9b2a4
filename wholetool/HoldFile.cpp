// A stand-in for a virus scanner, for the whole-tool tests of the Windows build:
//   hold_file FILE MILLISECONDS
// opens FILE for reading, shared for reading only, so that nobody may rename over it or
// delete it while it is open, and says "held" on its standard output. It lets go
// MILLISECONDS after a temporary file of the tool (~savemigrate-*.tmp) appears beside FILE,
// which is when the tool comes to rename it over FILE. Exit code 0 once it has let go after
// such a file, 2 if none appeared within 60 s, 1 if FILE could not be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv);  // called by -municode's start code
int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 1;
  const std::wstring path = argv[1];
  const DWORD after = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  const std::wstring temporaries = path.substr(0, path.rfind(L'\\') + 1) + L"~savemigrate-*.tmp";
  for (int waited = 0; waited < 60000; waited += 2) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW(temporaries.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      ::FindClose(search);
      ::Sleep(after);
      ::CloseHandle(held);
      return 0;
    }
    ::Sleep(2);
  }
  ::CloseHandle(held);
  return 2;
}
