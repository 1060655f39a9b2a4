#include "savedata/SaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tasks/WindowAction.h"
#include "testsupport/SaveWriter.h"

namespace {

using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::SaveModel;

class SaveFile : public testing::Test {
 protected:
  LoadOutcome Load(const Bytes& file) { return LoadSave(file, SaveGlobals); }
  // Loads and writes back in memory, as the tool does on disk; empty when the load fails.
  Bytes Convert(const Bytes& file) {
    if (LoadSave(file, SaveGlobals).status != LoadStatus::kLoaded) return {};
    return BuildSaveBuffer(SaveGlobals).Bytes();
  }
  SaveGlobalState SaveGlobals;  // as the conversion phase keeps it for a run
};

TEST_F(SaveFile, EmptyVersion35FileIsAFixedPoint) {
  Bytes file = ByteWriter().U16(5).U32(35).bytes();
  file.resize(169, 0);
  EXPECT_EQ(Convert(file), file);
}

TEST_F(SaveFile, EmptyVersion0FileGetsTheDefaults) {
  Bytes file = ByteWriter().U16(5).U32(0).bytes();
  file.resize(190, 0);
  Bytes expected = ByteWriter().U16(5).U32(35).bytes();
  expected.resize(169, 0);
  for (std::size_t offset : {46, 57, 58, 154, 157})
    expected[offset] = 1;  // valueG, flagA/B, event flagA/D
  EXPECT_EQ(Convert(file), expected);
}

TEST_F(SaveFile, HeaderChecks) {
  struct Case {
    const char* what;
    Bytes file;
    LoadStatus status;
    std::uint32_t version;
  } cases[] = {
      {"empty", {}, LoadStatus::kUnreadable, 0},
      {"magic 4", ByteWriter().U16(4).U32(kSaveVersion).bytes(), LoadStatus::kNotASave, 0},
      {"the next version", ByteWriter().U16(5).U32(kSaveVersion + 1).Fill(200, 0).bytes(),
       LoadStatus::kNewerVersion, kSaveVersion + 1},
      {"version 0x80000000", ByteWriter().U16(5).U32(0x80000000).bytes(), LoadStatus::kNewerVersion,
       0x80000000},
  };
  for (const auto& c : cases) {
    const LoadOutcome outcome = Load(c.file);
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.version, c.version) << c.what;
  }
}

// Every version, many generated saves: the conversion gives exactly what the layout tables
// say, and converting the result again changes nothing.
TEST_F(SaveFile, EveryVersionConvertsToTheExpectedBytes) {
  for (std::uint32_t version = 0; version <= kSaveVersion; ++version) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      const SaveModel model = testsupport::GenerateSave(version, seed);
      const Bytes converted = Convert(testsupport::ComposeSave(model));
      ASSERT_EQ(converted, testsupport::ExpectedConversion(model))
          << "version " << version << " seed " << seed;
      ASSERT_EQ(Convert(converted), converted) << "version " << version << " seed " << seed;
    }
  }
}

// The fields around each version where the top level changed, at both sides of it.
TEST_F(SaveFile, TopLevelVersionBoundaries) {
  for (std::uint32_t version : {13u, 14u, 19u, 20u, 21u, 26u, 27u, 28u, 33u, 34u, kSaveVersion}) {
    SaveModel model;
    model.version = version;
    model.valueA = 0xA1A1A1A1;
    model.valueF = 0xF1F1F1F1;
    model.valueG = 0x61616161;
    model.valueH = 0x81818181;
    model.byteB = 0xBB;
    model.droppedList = {7, 8, 9};
    model.wordA = 0x1234;
    model.flagA = 0;
    model.flagB = 2;
    const Bytes converted = Convert(testsupport::ComposeSave(model));
    ASSERT_EQ(converted, testsupport::ExpectedConversion(model)) << "version " << version;
    EXPECT_EQ(SaveGlobals.valueA, 0xA1A1A1A1u);
    EXPECT_EQ(SaveGlobals.valueG, version >= 28 ? 0x61616161u : 1u);
    EXPECT_EQ(SaveGlobals.valueH, version >= 20 ? 0x81818181u : 0u);
    EXPECT_EQ(SaveGlobals.byteB, version >= 21 ? 0xBB : 0);
    EXPECT_EQ(SaveGlobals.wordA, 0x1234);
    EXPECT_EQ(SaveGlobals.flagA, version >= 14 ? 0 : 1);
    EXPECT_EQ(SaveGlobals.flagB, version >= 14 ? 2 : 1);
  }
}

SaveModel WithTable(std::initializer_list<std::uint16_t> keys) {
  SaveModel model;
  std::uint32_t marker = 0;
  for (std::uint16_t key : keys) {
    testsupport::TableEntry entry;
    entry.key = key;
    entry.record.data.integers = {++marker};
    model.table.push_back(entry);
  }
  return model;
}

TEST_F(SaveFile, TableKeepsOneEntryPerKeyInUnsignedOrder) {
  const SaveModel model = WithTable({5, 3, 5, 0x8000, 0x7FFF});
  EXPECT_EQ(Convert(testsupport::ComposeSave(model)), testsupport::ExpectedConversion(model));
  ASSERT_EQ(SaveGlobals.variableTable.size(), 4u);
  std::vector<std::uint16_t> keys;
  for (const auto& [key, record] : SaveGlobals.variableTable) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{3, 5, 0x7FFF, 0x8000}));
  EXPECT_EQ(SaveGlobals.variableTable[5]->integers, (IntegerList{3}));  // the later one
}

TEST_F(SaveFile, NegativeTableCountReadsNoEntries) {
  SaveModel model;
  model.tableCountOverride = 0x8000;
  const Bytes converted = Convert(testsupport::ComposeSave(model));
  EXPECT_EQ(converted, testsupport::ExpectedConversion(model));
  EXPECT_TRUE(SaveGlobals.variableTable.empty());
}

TEST_F(SaveFile, SlotsKeepTheirPositionsAndEmptyOnesAreMarkedZero) {
  SaveModel model;
  model.slots.resize(3);
  model.slots[0].record.valueA = 1;
  model.slots[1].marker = 7;
  model.slots[2].record.valueA = 3;
  model.trailing = {0xDE, 0xAD};
  const Bytes converted = Convert(testsupport::ComposeSave(model));
  EXPECT_EQ(converted, testsupport::ExpectedConversion(model));
  ASSERT_EQ(SaveGlobals.eventSlots.size(), 3u);
  EXPECT_EQ(SaveGlobals.eventSlots[0]->valueA, 1u);
  EXPECT_FALSE(SaveGlobals.eventSlots[1]);
  EXPECT_EQ(SaveGlobals.eventSlots[2]->valueA, 3u);
  EXPECT_NE(converted.back(), 0xAD) << "the trailing bytes are not carried over";
}

TEST_F(SaveFile, NegativeSlotCountRaises) {
  Bytes file = testsupport::ComposeSave(SaveModel());
  file[file.size() - 1] = 0x80;  // the slot count is the last field
  file[file.size() - 2] = 0x00;
  EXPECT_EQ(Load(file).status, LoadStatus::kDamaged);
}

TEST_F(SaveFile, NothingOfOneFileReachesTheNext) {
  const SaveModel big = testsupport::GenerateSave(20, 7, testsupport::Shape::kRecordHeavy, 16);
  const SaveModel small = testsupport::GenerateSave(kSaveVersion, 3);
  Convert(testsupport::ComposeSave(big));
  EXPECT_EQ(Convert(testsupport::ComposeSave(small)), testsupport::ExpectedConversion(small));
}

// Every record, list and text of a load lives in the memory of the state it was loaded
// into, which the next load takes back whole.
TEST_F(SaveFile, RecordsLiveInTheStatesMemoryUntilTheNextLoad) {
  for (auto shape : {testsupport::Shape::kRecordHeavy, testsupport::Shape::kStringHeavy,
                     testsupport::Shape::kIntegerHeavy, testsupport::Shape::kFlagHeavy,
                     testsupport::Shape::kWindowHeavy}) {
    const SaveModel model = testsupport::GenerateSave(20, 4, shape, 64);
    EXPECT_EQ(Convert(testsupport::ComposeSave(model)), testsupport::ExpectedConversion(model));
    EXPECT_GT(SaveGlobals.BlocksHeld(), 0u);
    EXPECT_EQ(SaveGlobals.globalVariables.integerArrays.get_allocator().Arena(),
              SaveGlobals.Records().Arena());
    for (const auto& [key, record] : SaveGlobals.variableTable) {
      EXPECT_EQ(record->strings.get_allocator().Arena(), SaveGlobals.Records().Arena());
    }
    for (const auto& slot : SaveGlobals.eventSlots) {
      if (slot && slot->chara) {
        EXPECT_EQ(slot->chara->text.get_allocator().Arena(), SaveGlobals.Records().Arena());
      }
    }
    ResetSaveGlobals(SaveGlobals);
    EXPECT_EQ(SaveGlobals.BlocksHeld(), 0u);
    EXPECT_TRUE(SaveGlobals.variableTable.empty());
    EXPECT_TRUE(SaveGlobals.globalVariables.integers.empty());
  }
}

// Nothing of a load outlives the next one: a record to be kept is copied out of the load,
// and the copy, on the heap, stays intact however many loads follow.
TEST_F(SaveFile, RecordCopiedOutOfALoadStaysIntact) {
  const SaveModel first =
      testsupport::GenerateSave(kSaveVersion, 8, testsupport::Shape::kRecordHeavy, 8);
  Convert(testsupport::ComposeSave(first));
  const VariableData heldCopy = *SaveGlobals.variableTable.begin()->second;
  EXPECT_EQ(heldCopy.integers.get_allocator().Arena(), nullptr);
  const VariableData original = heldCopy;
  const EventData* slot = nullptr;  // in the load's memory: only looked at, never kept
  for (const auto& full : SaveGlobals.eventSlots) {
    if (full && full->chara) slot = full.get();
  }
  ASSERT_TRUE(slot);
  const ValueMap mapCopy = slot->valueMap;
  const std::string textCopy(slot->chara->text);
  const ValueMap mapOriginal = mapCopy;
  for (std::uint32_t seed = 0; seed < 4; ++seed) {
    const SaveModel next =
        testsupport::GenerateSave(kSaveVersion, seed, testsupport::Shape::kRecordHeavy, 8);
    EXPECT_EQ(Convert(testsupport::ComposeSave(next)), testsupport::ExpectedConversion(next));
  }
  EXPECT_EQ(heldCopy.integers, original.integers);
  EXPECT_EQ(heldCopy.strings, original.strings);
  EXPECT_EQ(heldCopy.flagArrays, original.flagArrays);
  EXPECT_EQ(mapCopy, mapOriginal);
  EXPECT_FALSE(textCopy.empty());
}

// Long integer lists are left in the bytes read where they make most of the save, and the
// conversion is then written beside those bytes, not over them, though they are its room (as
// the tool gives them): an old version's conversion is longer than the save before the table,
// whose entries come out in another order. Elsewhere the lists are copied and the room is used.
TEST_F(SaveFile, LongIntegerListsConvertTheSameLeftInTheBytesReadOrCopied) {
  const auto longList = [](std::uint32_t first) {
    IntegerList list;
    for (std::uint32_t i = 0; i < 3000; ++i) list.push_back(first + i * 7919u);
    return list;
  };
  struct Case {
    const char* name;
    std::uint32_t version;
    std::size_t texts;  // strings beside the lists, 100 bytes each: the save's other bytes
    bool views;
  } cases[] = {
      {"lists only, version 0", 0, 0, true},
      {"lists only, the newest version", kSaveVersion, 0, true},
      {"lists beside many other bytes", 0, 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveModel model;
    model.version = c.version;
    for (std::size_t i = 0; i < c.texts; ++i) {
      model.globalVariables.data.strings.push_back(
          std::string(99, static_cast<char>('a' + i % 26)));
    }
    for (const std::uint16_t key : {900, 7, 300}) {
      testsupport::TableEntry entry{key, {}};
      entry.record.data.integers = longList(key);
      entry.record.data.integerArrays.push_back(longList(key + 1u));
      model.table.push_back(std::move(entry));
    }
    const Bytes expected = testsupport::ExpectedConversion(model);
    Bytes input = testsupport::ComposeSave(model);
    ASSERT_EQ(LoadSave(input, SaveGlobals).status, LoadStatus::kLoaded);
    EXPECT_EQ(SaveGlobals.viewsLoadedBytes, c.views);
    EXPECT_EQ(SaveGlobals.variableTable.begin()->second->integers.IsView(), c.views);
    EXPECT_EQ(SaveGlobals.variableTable.begin()->second->integerArrays[0].IsView(), c.views);
    EXPECT_EQ(BuildSaveBuffer(SaveGlobals, std::move(input)).Bytes(), expected);
  }
  // A failed load leaves nothing that views its bytes.
  Bytes damaged = testsupport::ComposeSave(
      testsupport::GenerateSave(kSaveVersion, 2, testsupport::Shape::kIntegerHeavy, 2048));
  damaged.resize(damaged.size() / 2);
  ASSERT_EQ(LoadSave(damaged, SaveGlobals).status, LoadStatus::kDamaged);
  EXPECT_FALSE(SaveGlobals.viewsLoadedBytes);
}

// A dropped list's count times its four bytes is computed in 64 bits: 2^30 + 1 entries,
// which a 32-bit size would wrap to one entry's four bytes, are refused on every target.
TEST_F(SaveFile, DroppedListCountThatWouldWrapIsDamage) {
  SaveModel model;
  model.version = 20;
  model.droppedList = {0xD1D1D1D1};
  Bytes file = testsupport::ComposeSave(model);
  ASSERT_EQ(Load(file).status, LoadStatus::kLoaded);
  const Bytes entry = ByteWriter().U32(1).U32(0xD1D1D1D1).bytes();
  const auto at = std::search(file.begin(), file.end(), entry.begin(), entry.end());
  ASSERT_NE(at, file.end());
  const Bytes wrapping = ByteWriter().U32(0x40000001).bytes();
  std::copy(wrapping.begin(), wrapping.end(), at);
  const LoadOutcome outcome = Load(file);
  EXPECT_EQ(outcome.status, LoadStatus::kDamaged);
  EXPECT_EQ(outcome.place.problem, ReadProblem::kPastEnd);
  EXPECT_EQ(outcome.place.needed, std::uint64_t{0x40000001} * 4);
}

// A save cut short at any byte fails cleanly: it is refused, or raises the conversion error.
TEST_F(SaveFile, CutShortAnywhereFailsCleanly) {
  for (std::uint32_t version : {0u, 12u, 21u, 27u, 31u, 33u, kSaveVersion}) {
    SaveModel model = testsupport::GenerateSave(version, 5);
    model.trailing.clear();
    const Bytes file = testsupport::ComposeSave(model);
    for (std::size_t size = 0; size < file.size(); ++size) {
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
      testing::internal::CaptureStdout();
      const LoadOutcome outcome = Load(cut);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing is printed";
      EXPECT_NE(outcome.status, LoadStatus::kLoaded) << "version " << version << " cut at " << size;
      if (outcome.status == LoadStatus::kDamaged) {
        EXPECT_LE(outcome.place.offset, cut.size()) << "version " << version << " cut at " << size;
        EXPECT_EQ(outcome.place.problem == ReadProblem::kPastEnd ||
                      outcome.place.problem == ReadProblem::kCountPastEnd ||
                      outcome.place.problem == ReadProblem::kStringWithoutEnd,
                  true);
      }
    }
  }
}

}  // namespace

namespace {

// The damaged saves are of version 35, whose parts with every list empty have these sizes.
constexpr std::uint32_t kFixtureVersion = 35;
constexpr std::size_t kEmptyVariables = 7 * 2;
constexpr std::size_t kEmptyGlobalFields = 39;

// A save cut short, or with a bad value, and where its load says it failed.
struct DamageCase {
  const char* what;
  Bytes file;
  std::vector<std::string> path;
  std::string field;
  std::size_t offset;
  std::string problem;
};

// Header, global VariableData and global fields of the newest version, all empty.
ByteWriter NewestUpToTheTable() {
  return ByteWriter().U16(5).U32(kFixtureVersion).Fill(kEmptyVariables + kEmptyGlobalFields, 0);
}

// Table entry 3 of four holds, with key 17, three task objects, the last of which is
// `third`; nothing follows it.
Bytes WithTaskObjects(const Bytes& third) {
  ByteWriter file = NewestUpToTheTable();
  file.U16(4);
  for (std::uint16_t key : {1, 2, 3}) file.U16(key).Fill(kEmptyVariables, 0);
  file.U16(17).Fill(6 * 2, 0).U16(3);
  file.Raw(testsupport::NullObject(kFixtureVersion)).Raw(testsupport::NullObject(kFixtureVersion));
  return file.Raw(third).bytes();
}

std::vector<DamageCase> DamageCases() {
  const std::size_t tableAt = 6 + kEmptyVariables + kEmptyGlobalFields;
  Bytes emptySave = ByteWriter().U16(5).U32(35).bytes();
  emptySave.resize(169, 0);
  Bytes negativeSlots = emptySave;
  negativeSlots[168] = 0x80;
  Bytes bigMap(emptySave.begin(), emptySave.end() - 6);
  bigMap = ByteWriter().Raw(bigMap).U32(70000).U16(0).bytes();
  // The window's fifth action is a ZMove whose realB has one byte of four.
  testsupport::WindowModel window;
  window.actions.assign(4, Bytes{kWindowActionNone});
  window.actions.push_back(ByteWriter().U8(12).U32(1).F32(2).U8(3).bytes());
  const Bytes cutWindow =
      WithTaskObjects(testsupport::WindowTemplateObject(kFixtureVersion, 9, window));
  const std::vector<std::string> inTableEntry = {"variable table", "table entry 3, key 17",
                                                 "VariableData"};
  auto objectPath = [&](std::vector<std::string> more) {
    std::vector<std::string> path = inTableEntry;
    path.insert(path.end(), more.begin(), more.end());
    return path;
  };
  return {
      {"shorter than its header", {5}, {"header"}, "magic", 0, "needs 2 bytes, 1 left"},
      {"version cut short", {5, 0, 35}, {"header"}, "version", 2, "needs 4 bytes, 1 left"},
      {"cut in the global variables",
       ByteWriter().U16(5).U32(kFixtureVersion).U8(0).bytes(),
       {"VariableData"},
       "integer count",
       6,
       "needs 2 bytes, 1 left"},
      {"more integers than bytes",
       ByteWriter().U16(5).U32(kFixtureVersion).U16(1000).Fill(12, 0).bytes(),
       {"VariableData"},
       "integers",
       8,
       "a count of 1,000 with 12 bytes left"},
      {"text without its end",
       ByteWriter()
           .U16(5)
           .U32(kFixtureVersion)
           .Fill(kEmptyVariables + 4, 0)
           .Raw({'a', 'b'})
           .bytes(),
       {"global fields"},
       "text",
       24,
       "a string without its 0 byte in the 2 bytes left"},
      {"a window action cut short", cutWindow,
       objectPath({"task object 2, ClassID 1", "window", "action 4, type id 12"}), "realB",
       cutWindow.size() - 1, "needs 4 bytes, 1 left"},
      {"a value map larger than the data",
       bigMap,
       {"EventData"},
       "value map",
       167,
       "a count of 70,000 with 2 bytes left"},
      {"negative slot count",
       negativeSlots,
       {"event slots"},
       "slot count",
       167,
       "a count of -32768"},
      {"an element of a list of lists cut short",
       ByteWriter()
           .U16(5)
           .U32(kFixtureVersion)
           .U16(0)
           .U16(0)
           .U16(0)
           .U16(2)
           .U16(1)
           .U32(9)
           .U16(3)
           .Raw({1, 2})
           .bytes(),
       {"VariableData", "integer array 1"},
       "integers",
       22,
       "a count of 3 with 2 bytes left"},
      {"table entry cut short",
       ByteWriter().Raw(NewestUpToTheTable().bytes()).U16(1).U8(7).bytes(),
       {"variable table", "table entry 0"},
       "key",
       tableAt + 2,
       "needs 2 bytes, 1 left"},
  };
}

TEST_F(SaveFile, DamagedSavesSayWhere) {
  for (const DamageCase& c : DamageCases()) {
    SCOPED_TRACE(c.what);
    const LoadOutcome outcome = Load(c.file);
    EXPECT_EQ(outcome.status, LoadStatus::kDamaged);
    EXPECT_EQ(outcome.place.path, c.path);
    EXPECT_EQ(outcome.place.field, c.field);
    EXPECT_EQ(outcome.place.offset, c.offset);
    EXPECT_EQ(DescribeProblem(outcome.place), c.problem);
    // The load names the place from the parts it was reading, as the recording read does.
    EXPECT_EQ(TraceSave(c.file).failure, outcome.place);
  }
}

TEST_F(SaveFile, UnknownClassIdSaysWhichAndWhere) {
  const Bytes third = ByteWriter().U8(5).U32(0).bytes();  // ClassID 5, then its header value
  const Bytes file = WithTaskObjects(third);
  const LoadOutcome outcome = Load(file);
  EXPECT_EQ(outcome.status, LoadStatus::kUnknownClassId);
  EXPECT_EQ(outcome.classId, 5u);
  EXPECT_EQ(outcome.place.path,
            (std::vector<std::string>{"variable table", "table entry 3, key 17", "VariableData",
                                      "task object 2, ClassID 5"}));
  EXPECT_EQ(outcome.place.offset, file.size() - third.size());
  EXPECT_EQ(DescribePlace(outcome.place),
            "variable table › table entry 3, key 17 › VariableData › task object 2, ClassID 5 › "
            "field `ClassID` at byte " +
                std::to_string(outcome.place.offset) + ": ClassID 5 names no class");
}

// A save that loads, read in the recording mode: each part with its place and counts.
// A file that changed since its backup copy was made comes to that, whatever its load
// found: empty, no save, newer, damaged or loaded; one that did not keeps what it found.
TEST_F(SaveFile, ChangedSinceBackupWhateverTheLoadFound) {
  Bytes whole = ByteWriter().U16(5).U32(35).bytes();
  whole.resize(169, 0);
  const struct {
    Bytes file;
    LoadStatus found;
  } cases[] = {
      {{}, LoadStatus::kUnreadable},
      {ByteWriter().U16(7).U32(35).bytes(), LoadStatus::kNotASave},
      {ByteWriter().U16(5).U32(kSaveVersion + 1).bytes(), LoadStatus::kNewerVersion},
      {ByteWriter().U16(5).U32(35).bytes(), LoadStatus::kDamaged},  // cut after its header
      {whole, LoadStatus::kLoaded},
  };
  for (const auto& c : cases) {
    const LoadOutcome found = Load(c.file);
    ASSERT_EQ(found.status, c.found);
    EXPECT_EQ(CheckedAgainstBackup(found, false).status, c.found);
    EXPECT_EQ(CheckedAgainstBackup(found, true).status, LoadStatus::kChangedSinceBackup);
  }
}

TEST(SaveOutline, GivesEachPartItsPlace) {
  SaveModel model;
  model.globalVariables.data.integers = {1, 2, 3};
  model.globalVariables.objects = {testsupport::EmptyTemplateObject(kSaveVersion, 4)};
  testsupport::TableEntry entry;
  entry.key = 17;
  model.table = {entry};
  model.slots.resize(2);
  model.slots[0].record.hasChara = 1;
  model.slots[1].marker = 0;
  const Bytes file = testsupport::ComposeSave(model);
  const ReadTrace trace = TraceSave(file);
  EXPECT_FALSE(trace.failure);
  std::vector<std::string> names;
  for (const OutlinePart& part : trace.outline) {
    names.push_back(std::string(part.depth * 2, ' ') + part.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "header", "VariableData", "  task object 0, ClassID 1", "global fields",
                       "variable table", "  table entry 0, key 17", "    VariableData", "EventData",
                       "event slots", "  slot 0", "    EventData", "      CharaData", "  slot 1"}));
  const OutlinePart& variables = trace.outline[1];
  EXPECT_EQ(variables.offset, 6u);
  EXPECT_EQ(variables.length, kEmptyVariables + 3 * 4 + 13);  // three integers, one object
  EXPECT_EQ(variables.counts,
            (std::vector<std::pair<std::string, std::uint64_t>>{{"integers", 3},
                                                                {"strings", 0},
                                                                {"flags", 0},
                                                                {"integer arrays", 0},
                                                                {"string arrays", 0},
                                                                {"flag arrays", 0},
                                                                {"task objects", 1}}));
  // The parts of the top level follow one another and end with the last slot.
  std::size_t end = 0;
  for (const OutlinePart& part : trace.outline) {
    if (part.depth != 0) continue;
    EXPECT_EQ(part.offset, end) << part.name;
    end = part.offset + part.length;
  }
  EXPECT_EQ(end, file.size() - model.trailing.size());
}

}  // namespace
