// Feeds every file of the given folders to a fuzzer's check, so that each input that once
// broke the conversion stays a test on every build, the Windows one under wine too: the
// conversion's check, or with REPLAY_DESCRIPTION the inspector's.
// Usage: fuzz_replay FOLDER...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#ifdef REPLAY_DESCRIPTION
#include "fuzz/DescriptionCheck.h"
#else
#include "fuzz/ConversionCheck.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no input to replay\n");
    return 1;
  }
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
      return 1;
    }
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    std::fprintf(stderr, "%s\n", file.filename().string().c_str());
#ifdef REPLAY_DESCRIPTION
    CheckDescription(bytes.data(), bytes.size());
#else
    CheckConversion(bytes.data(), bytes.size());
#endif
  }
  std::fprintf(stderr, "%zu inputs replayed\n", files.size());
  return 0;
}
