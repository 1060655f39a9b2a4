// Writes one save for the whole-run benchmark (scripts/bench-whole-run.sh).
// Usage: make_bench_saves FILE KIND VERSION SCALE [SEED]
//   KIND mixed, integer, string, flag, record, window: a save of that shape, about SCALE
//        units large (see GenerateSave)
//   KIND crafted: a save of the newest version made to take as much memory per byte as the layout
//        allows: empty strings, empty inner lists, one-boolean sequences, table entries
//        and empty slots, each as many as its count allows; SCALE table entries full of
//        them, the rest empty.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testsupport/SaveWriter.h"

namespace {

using testsupport::SaveModel;
using testsupport::Shape;

constexpr std::size_t kMaxCount = 65535;    // a count inside VariableData is a u16
constexpr std::size_t kMaxEntries = 32767;  // the table and slot counts are signed u16

// Every list at its longest, each element as small as the stream allows.
testsupport::Variables Crowded() {
  testsupport::Variables out;
  VariableData& d = out.data;
  for (std::size_t i = 0; i < kMaxCount; ++i) d.strings.push_back({});
  d.integerArrays.assign(kMaxCount, {});
  d.stringArrays.assign(kMaxCount, {});
  BoolSequence one;
  one.push_back(true);
  d.flagArrays.assign(kMaxCount, one);
  return out;
}

SaveModel Crafted(std::size_t crowdedEntries) {
  SaveModel m;
  m.version = kSaveVersion;
  m.globalVariables = Crowded();
  const testsupport::Variables crowded = Crowded();
  for (std::size_t i = 0; i < kMaxEntries; ++i) {
    const auto key = static_cast<std::uint16_t>(i);  // distinct keys: every entry stays
    m.table.push_back({key, i < crowdedEntries ? crowded : testsupport::Variables{}});
  }
  testsupport::Slot empty;
  empty.marker = 0;
  m.slots.assign(kMaxEntries, empty);
  return m;
}

bool ShapeNamed(const std::string& name, Shape& shape) {
  const struct {
    const char* name;
    Shape shape;
  } shapes[] = {{"mixed", Shape::kMixed},        {"integer", Shape::kIntegerHeavy},
                {"string", Shape::kStringHeavy}, {"flag", Shape::kFlagHeavy},
                {"record", Shape::kRecordHeavy}, {"window", Shape::kWindowHeavy}};
  for (const auto& s : shapes) {
    if (name == s.name) {
      shape = s.shape;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s FILE KIND VERSION SCALE [SEED]\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[2];
  const auto version = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const std::size_t scale = std::strtoul(argv[4], nullptr, 10);
  const auto seed = static_cast<std::uint32_t>(argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 1);
  Shape shape;
  testsupport::Bytes bytes;
  if (kind == "crafted") {
    bytes = testsupport::ComposeSave(Crafted(scale));
  } else if (ShapeNamed(kind, shape) && version <= kSaveVersion) {
    bytes = testsupport::ComposeSave(testsupport::GenerateSave(version, seed, shape, scale));
  } else {
    std::fprintf(stderr, "unknown kind or version: %s %s\n", argv[2], argv[3]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
