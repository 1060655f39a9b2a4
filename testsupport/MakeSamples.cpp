// Lays out a folder of sample saves of several old versions, with records, table entries,
// slots and window tasks, plus a file that is not a save and an empty one.
// Usage: make_samples FOLDER
#include <cstdio>
#include <fstream>
#include <string>

#include "testsupport/SaveWriter.h"

namespace {

bool Put(const std::string& path, const testsupport::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  struct Sample {
    const char* name;
    std::uint32_t version;
  } samples[] = {{"system.ini", 0},
                 {"slot1.sav", 12},
                 {"slot2.sav", 27},
                 {"slot3.sav", 33},
                 {"quick.cmsave", kSaveVersion}};
  bool ok = true;
  for (const Sample& s : samples) {
    ok &= Put(folder + s.name, testsupport::ComposeSave(testsupport::GenerateSave(s.version, 1)));
  }
  ok &= Put(folder + "readme.ini", {'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e', '\n'});
  ok &= Put(folder + "empty.sav", {});
  ok &= Put(folder + "future.sav", testsupport::ByteWriter().U16(5).U32(36).Fill(40, 0).bytes());
  return ok ? 0 : 1;
}
