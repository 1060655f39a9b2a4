// Lays out the folders that the web page's browser tests convert, each to be converted by
// the native tool too, whose lines and files the page must give byte for byte:
//   all/          a save of every version from 0 to the newest, under names of every
//                 pattern and letter case, with a file that is no save, an empty one and
//                 one newer than the tool;
//   damaged-*/    a damaged save with a good one after it: the run ends at the damage;
//   many/         many larger saves of every version, for the run that is killed halfway.
// Usage: make_web_cases FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/SaveWriter.h"

namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;

bool Put(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  bool ok = true;

  // Every version, the endings in turn and some names in capitals, which the run's order
  // sorts without regard to case.
  const char* endings[] = {".sav", ".ini", ".cmsave", ".SAV"};
  for (std::uint32_t version = 0; version <= kSaveVersion; ++version) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02u%s", version % 3 ? "slot" : "Slot", version,
                  endings[version % 4]);
    ok &= Put(root / "all" / name, testsupport::GeneratedSave(version, version + 1));
  }
  ok &= Put(root / "all" / "readme.ini", {'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e'});
  ok &= Put(root / "all" / "empty.sav", {});
  ok &= Put(root / "all" / "future.cmsave", ByteWriter().U16(5).U32(36).Fill(40, 0).bytes());
  ok &= Put(root / "all" / "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96.sav",  // "セーブ"
            testsupport::GeneratedSave(20, 99));
  ok &= Put(root / "all" / "notes.txt", {'x'});

  // Damage of each kind, each followed by a good save that the run never comes to.
  testsupport::SaveModel unknownClass = testsupport::GenerateSave(kSaveVersion, 7);
  unknownClass.globalVariables.objects.push_back(ByteWriter().U8(5).U32(0).bytes());
  const Bytes good = testsupport::GeneratedSave(12, 3);
  const struct {
    const char* folder;
    Bytes save;
  } damaged[] = {
      {"damaged-cut", Cut(testsupport::GeneratedSave(33, 5), 100)},
      {"damaged-header", {5, 0, 35}},
      {"damaged-class", testsupport::ComposeSave(unknownClass)},
      {"damaged-last-byte",
       [] {
         Bytes bytes = testsupport::GeneratedSave(7, 11);
         bytes.pop_back();
         return bytes;
       }()},
  };
  for (const auto& c : damaged) {
    ok &= Put(root / c.folder / "a-damaged.sav", c.save);
    ok &= Put(root / c.folder / "b-good.sav", good);
    ok &= Put(root / c.folder / "0-first.ini", testsupport::GeneratedSave(30, 2));
  }

  // Saves of a few hundred KiB each, of every version in turn.
  for (std::uint32_t i = 0; i < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "save%03u.sav", i);
    ok &= Put(root / "many" / name,
              testsupport::ComposeSave(testsupport::GenerateSave(
                  i % (kSaveVersion + 1), i + 1, testsupport::Shape::kRecordHeavy, 500)));
  }
  return ok ? 0 : 1;
}
