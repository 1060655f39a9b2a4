// Writes the fuzzer's seed corpus: saves of every version from 0 to the newest, in every shape,
// small enough to mutate quickly. Usage: make_fuzz_seeds FOLDER
#include <cstdio>
#include <fstream>
#include <string>

#include "testsupport/SaveWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  using testsupport::Shape;
  const Shape shapes[] = {Shape::kMixed,     Shape::kIntegerHeavy, Shape::kStringHeavy,
                          Shape::kFlagHeavy, Shape::kRecordHeavy,  Shape::kWindowHeavy};
  int written = 0;
  // The newest version is included, so a raised kSaveVersion gets its seeds without a change here.
  for (std::uint32_t version = 0; version <= kSaveVersion; ++version) {
    for (const Shape shape : shapes) {
      // Version 2 with shape value 3 gives 19. The numbers differ for every pair as long as shape
      // values stay below 8.
      const auto seed = static_cast<std::uint32_t>(version * 8 + static_cast<int>(shape));
      const testsupport::Bytes save =
          testsupport::ComposeSave(testsupport::GenerateSave(version, seed, shape, 3));
      // The same pair is written as v2-3. The folder must exist already, as opening a stream does
      // not create it.
      const std::string path = std::string(argv[1]) + "/v" + std::to_string(version) + "-" +
                               std::to_string(static_cast<int>(shape));
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(save.data()),
                static_cast<std::streamsize>(save.size()));
      // One test covers a failed open as well, because writing to an unopened stream leaves it
      // failed.
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      ++written;
    }
  }
  std::fprintf(stderr, "%d seeds written\n", written);
  return 0;
}
