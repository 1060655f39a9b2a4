// --inspect, run as a maintainer runs it on saves a player sent: the JSON it prints for
// saves of every version and for damaged files, its exit codes, and that it changes nothing
// and never waits.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/ByteWriter.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/OperationLog.h"
#include "wholetool/ToolRun.h"

namespace {

using nlohmann::json;
using testsupport::ByteWriter;

const char kLog[] = "operations.log";

struct Inspection {
  RunResult run;
  json files;  // one description per file, as printed
};

// Runs --inspect over `names` of the folder with its standard input left open, as a
// terminal leaves it: a run that waited for Enter would never end. The tool with failure
// points logs each platform operation, and every one must be a read: no hold, no backup, no
// temporary file. Nothing in the folder may change.
Inspection Inspect(const ToolFolder& folder, const std::vector<std::string>& names) {
  std::vector<std::string> arguments = {"--inspect"};
  for (const std::string& name : names) arguments.push_back(folder.PathForTool(name));
  const std::vector<std::string> before = folder.Names();
  std::vector<Bytes> contents;
  for (const std::string& name : before) {
    if (std::filesystem::is_regular_file(folder / name)) contents.push_back(folder.Get(name));
  }
  Inspection inspection;
  inspection.run = folder.Run({.keepInputOpen = true,
                               .env = {{"SAVEMIGRATE_OPERATION_LOG", (folder / kLog).string()}},
                               .tool = FaultInjectingTool(),
                               // in place of the tool's copy, which the listing leaves out
                               .toolName = std::filesystem::path(ToolUnderTest()).filename(),
                               .arguments = arguments});
  for (const LoggedOperation& operation : ReadOperationLog((folder / kLog).string())) {
    EXPECT_EQ(operation.name, "read") << operation.path;
  }
  std::filesystem::remove(folder / kLog);
  EXPECT_EQ(folder.Names(), before);
  std::vector<Bytes> after;
  for (const std::string& name : before) {
    if (std::filesystem::is_regular_file(folder / name)) after.push_back(folder.Get(name));
  }
  EXPECT_EQ(after, contents);
  // Lines end as every line of the tool does: CR LF on Windows, its stream being a text one.
  EXPECT_TRUE(inspection.run.output.ends_with(Lines("}\n")));
  const json document = json::parse(inspection.run.output, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << inspection.run.output;
  if (document.is_discarded()) return inspection;
  EXPECT_EQ(document["newestVersion"], kSaveVersion);
  inspection.files = document["files"];
  EXPECT_EQ(inspection.files.size(), names.size());
  for (std::size_t i = 0; i < names.size() && i < inspection.files.size(); ++i) {
    EXPECT_EQ(inspection.files[i]["name"], folder.PathForTool(names[i]));
  }
  return inspection;
}

// Each part lies within [begin, end), after the part before it; at the top level (`joined`)
// each starts where the one before it ends, from byte 0. Answers where the last one ends.
std::size_t ExpectPartsInOrder(const json& parts, std::size_t begin, std::size_t end, bool joined) {
  std::size_t at = begin;
  for (const json& part : parts) {
    SCOPED_TRACE(part["name"].get<std::string>());
    const std::size_t offset = part["offset"], length = part["length"];
    if (joined) {
      EXPECT_EQ(offset, at);
    } else {
      EXPECT_GE(offset, at);
    }
    EXPECT_LE(offset + length, end);
    if (part.contains("parts")) ExpectPartsInOrder(part["parts"], offset, offset + length, false);
    at = offset + length;
  }
  return at;
}

TEST(Inspect, DescribesASaveOfEveryVersion) {
  ToolFolder folder;
  std::vector<std::string> names;
  std::vector<testsupport::SaveModel> models;
  for (std::uint32_t version = 0; version <= kSaveVersion; ++version) {
    names.push_back("v" + std::to_string(version) + ".sav");
    models.push_back(testsupport::GenerateSave(version, version + 1));
    folder.Put(names.back(), testsupport::ComposeSave(models.back()));
  }
  const Inspection inspection = Inspect(folder, names);
  EXPECT_EQ(inspection.run.exitCode, 0);
  for (std::size_t i = 0; i < names.size() && i < inspection.files.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const json& file = inspection.files[i];
    const testsupport::SaveModel& model = models[i];
    const std::size_t size = folder.Get(names[i]).size();
    EXPECT_EQ(file["size"], size);
    EXPECT_EQ(file["magic"], kSaveMagic);
    EXPECT_EQ(file["version"], model.version);
    EXPECT_EQ(file["outcome"], "loaded");
    const json& outline = file["outline"];
    std::vector<std::string> top;
    for (const json& part : outline) top.push_back(part["name"]);
    EXPECT_EQ(top, (std::vector<std::string>{"header", "VariableData", "global fields",
                                             "variable table", "EventData", "event slots"}));
    EXPECT_EQ(ExpectPartsInOrder(outline, 0, size, true), size - model.trailing.size());
    const json& variables = outline[1]["counts"];
    EXPECT_EQ(variables["integers"], model.globalVariables.data.integers.size());
    EXPECT_EQ(variables["task objects"], model.globalVariables.objects.size());
    EXPECT_EQ(outline[3]["counts"]["entries"], model.table.size());
    EXPECT_EQ(outline[5]["counts"]["slots"], model.slots.size());
  }
}

TEST(Inspect, SaysWhyAFileDoesNotLoadAndWhere) {
  testsupport::SaveModel unknownClass;
  unknownClass.globalVariables.objects = {ByteWriter().U8(9).U32(0).bytes()};  // ClassID 9
  const Bytes save = testsupport::ComposeSave(testsupport::SaveModel{});
  struct Place {
    std::vector<std::string> path;
    std::string field;
    std::size_t offset;
    std::string problem;
  };
  struct Case {
    const char* what;
    Bytes content;
    const char* outcome;
    json magic = nullptr, version = nullptr;
    std::optional<Place> place = {};
    json classId = nullptr;
  } cases[] = {
      {"empty", {}, "unreadable-or-empty"},
      {"not a save", {'h', 'e', 'l', 'l', 'o'}, "not-a-save", 'h' | 'e' << 8},
      {"newer", ByteWriter().U16(kSaveMagic).U32(kSaveVersion + 1).Fill(40).bytes(),
       "newer-than-tool", kSaveMagic, kSaveVersion + 1},
      {"header cut short", ByteWriter().U16(kSaveMagic).U8(1).bytes(), "damaged", kSaveMagic,
       nullptr, Place{{"header"}, "version", 2, "needs 4 bytes, 1 left"}},
      {"cut short", Bytes(save.begin(), save.begin() + 9), "damaged", kSaveMagic, kSaveVersion,
       Place{{"VariableData"}, "string count", 8, "needs 2 bytes, 1 left"}},
      {"unknown ClassID", testsupport::ComposeSave(unknownClass), "unknown-class-id", kSaveMagic,
       kSaveVersion,
       Place{
           {"VariableData", "task object 0, ClassID 9"}, "ClassID", 20, "ClassID 9 names no class"},
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolFolder folder;
    folder.Put("x.sav", c.content);
    const Inspection inspection = Inspect(folder, {"x.sav"});
    EXPECT_EQ(inspection.run.exitCode, 1);
    if (inspection.files.size() != 1) continue;
    const json& file = inspection.files[0];
    EXPECT_EQ(file["size"], c.content.size());
    EXPECT_EQ(file["outcome"], c.outcome);
    EXPECT_EQ(file["magic"], c.magic);
    EXPECT_EQ(file["version"], c.version);
    EXPECT_FALSE(file.contains("outline"));
    EXPECT_EQ(file.contains("place"), c.place.has_value());
    if (c.place && file.contains("place")) {
      const json& place = file["place"];
      EXPECT_EQ(place["path"], c.place->path);
      EXPECT_EQ(place["field"], c.place->field);
      EXPECT_EQ(place["offset"], c.place->offset);
      EXPECT_EQ(place["problem"], c.place->problem);
    }
    EXPECT_EQ(file.contains("classId") ? file["classId"] : json(), c.classId);
  }
}

// What is no file (a folder, a name for nothing, and on Linux a FIFO, whose open would wait
// for a writer) is described as unreadable, at once, without a size, and with why.
TEST(Inspect, TakesWhatIsNoFileForUnreadable) {
  ToolFolder folder;
  folder.MakeFolder("folder.sav");
  std::vector<std::string> names = {"folder.sav", "gone.sav"};
  if (!TestingWindowsBuild()) {
    ASSERT_EQ(::mkfifo((folder / "fifo.sav").c_str(), 0666), 0);
    names.push_back("fifo.sav");
  }
  const Inspection inspection = Inspect(folder, names);
  EXPECT_EQ(inspection.run.exitCode, 1);
  for (const json& file : inspection.files) {
    SCOPED_TRACE(file["name"].get<std::string>());
    EXPECT_EQ(file["outcome"], "unreadable-or-empty");
    EXPECT_TRUE(file["size"].is_null());
    // With the reason, as a run report gives it.
    ASSERT_TRUE(file["unread"].is_string());
    const std::string unread = file["unread"];
    EXPECT_TRUE(unread.starts_with("read of ")) << unread;
    EXPECT_NE(unread.find(file["name"].get<std::string>() + " failed"), std::string::npos)
        << unread;
  }
}

// A save too large for the memory there is gets an outcome of its own, the next file is
// described all the same, and the tool never aborts.
TEST(Inspect, SaveTooLargeForTheMemoryIsSaidSo) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the memory of a process under wine is wine's";
#ifdef SAVEMIGRATE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limit gives";
#endif
  ToolFolder folder;
  folder.Put("huge.sav", ByteWriter().U16(kSaveMagic).U32(kSaveVersion).bytes());
  constexpr std::uintmax_t kHuge = std::uintmax_t{1} << 30;
  std::filesystem::resize_file(folder / "huge.sav", kHuge);  // sparse
  folder.Put("a.sav", testsupport::GeneratedSave(kSaveVersion));
  const RunResult run = folder.Run(
      {.keepInputOpen = true,
       .arguments = {"--inspect", folder.PathForTool("huge.sav"), folder.PathForTool("a.sav")},
       .memoryLimit = std::uint64_t{512} << 20});
  EXPECT_EQ(run.exitCode, 1);
  const json document = json::parse(run.output, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << run.output;
  ASSERT_EQ(document["files"].size(), 2u);
  EXPECT_EQ(document["files"][0]["outcome"], "too-large-to-describe");
  EXPECT_EQ(document["files"][0]["size"], kHuge);
  EXPECT_EQ(document["files"][1]["outcome"], "loaded");
}

// A large record-heavy save followed by a small one, under address-space limits from one
// too small for the large save to ones that hold it: the tool never aborts, the JSON is
// whole, the large save is described or said to be too large, and the small one is
// described all the same.
TEST(Inspect, MemoryPressureNeverCostsTheNextFile) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the memory of a process under wine is wine's";
#ifdef SAVEMIGRATE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limits give";
#endif
  ToolFolder folder;
  folder.Put("large.sav", testsupport::ComposeSave(testsupport::GenerateSave(
                              kSaveVersion, 7, testsupport::Shape::kRecordHeavy, 32767)));
  folder.Put("small.sav", testsupport::GeneratedSave(kSaveVersion));
  const struct {
    std::uint64_t mib;
    const char* large;  // the large save's outcome, or nullptr where either may come
  } cases[] = {{24, "too-large-to-describe"}, {48, nullptr}, {150, "loaded"}, {900, "loaded"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mib) + " MiB");
    const RunResult run = folder.Run({.keepInputOpen = true,
                                      .arguments = {"--inspect", folder.PathForTool("large.sav"),
                                                    folder.PathForTool("small.sav")},
                                      .memoryLimit = c.mib << 20});
    const json document = json::parse(run.output, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << run.output.substr(0, 200);
    ASSERT_EQ(document["files"].size(), 2u);
    const json& large = document["files"][0];
    if (c.large) {
      EXPECT_EQ(large["outcome"], c.large);
    }
    EXPECT_TRUE(large["outcome"] == "loaded" || large["outcome"] == "too-large-to-describe");
    EXPECT_FALSE(large.contains("cutShort"));
    EXPECT_EQ(large["size"], folder.Get("large.sav").size());
    EXPECT_EQ(document["files"][1]["outcome"], "loaded");
    EXPECT_EQ(run.exitCode, large["outcome"] == "loaded" ? 0 : 1);
  }
}

// Under an address space too small for the description's usual room (the program itself
// starts in under 2 MiB), the inspector never aborts: it describes the save in smaller
// pieces, or, where not even that fits, ends with exit code 1 and no claim of success.
TEST(Inspect, TinyAddressSpaceNeverAborts) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the memory of a process under wine is wine's";
#ifdef SAVEMIGRATE_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limits give";
#endif
  ToolFolder folder;
  folder.Put("small.sav", testsupport::GeneratedSave(kSaveVersion));
  for (std::uint64_t kib = 2048; kib <= 8192; kib += 256) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    const RunResult run = folder.Run({.keepInputOpen = true,
                                      .arguments = {"--inspect", folder.PathForTool("small.sav")},
                                      .memoryLimit = kib << 10});
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
    if (run.exitCode == 0) {
      const json document = json::parse(run.output, nullptr, false);
      ASSERT_FALSE(document.is_discarded()) << run.output.substr(0, 200);
      EXPECT_EQ(document["files"][0]["outcome"], "loaded");
    }
  }
}

// The outline is written as it is read, each part that holds parts as soon as the first
// part inside it begins: a part of many parts comes out whole, its counts ahead of them.
TEST(Inspect, OutlineOfManyPartsIsWhole) {
  // The global VariableData with 65,535 empty integer arrays: 2 bytes a part.
  testsupport::SaveModel model;
  model.globalVariables.data.integerArrays.assign(65535, {});
  ToolFolder folder;
  folder.Put("parts.sav", testsupport::ComposeSave(model));
  const Inspection inspection = Inspect(folder, {"parts.sav"});
  EXPECT_EQ(inspection.run.exitCode, 0);
  ASSERT_EQ(inspection.files.size(), 1u);
  const json& variables = inspection.files[0]["outline"][1];
  EXPECT_EQ(variables["counts"]["integer arrays"], 65535u);
  ASSERT_EQ(variables["parts"].size(), 65535u);
  EXPECT_EQ(variables["parts"][65534]["name"], "integer array 65534");
  EXPECT_EQ(variables["parts"][65534]["length"], 2u);
}

// A description, usage or version that could not be written is no answer: exit code 1.
TEST(Inspect, OutputThatCannotBeWrittenIsAFailure) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "/dev/full";
  ToolFolder folder;
  folder.Put("a.sav", testsupport::GeneratedSave(kSaveVersion));
  const std::vector<std::vector<std::string>> commands = {
      {"--inspect", folder.PathForTool("a.sav")}, {"--help"}, {"--version"}};
  for (const std::vector<std::string>& arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    const RunResult run =
        folder.Run({.keepInputOpen = true, .outputFile = "/dev/full", .arguments = arguments});
    EXPECT_EQ(run.exitCode, 1);
  }
}

TEST(Inspect, ExitsWithZeroOnlyWhenEveryFileLoads) {
  ToolFolder folder;
  folder.Put("a.sav", testsupport::GeneratedSave(kSaveVersion));
  folder.Put("b.sav", testsupport::GeneratedSave(3));
  folder.Put("c.sav", Bytes{'n', 'o'});
  EXPECT_EQ(Inspect(folder, {"a.sav", "b.sav"}).run.exitCode, 0);
  EXPECT_EQ(Inspect(folder, {"a.sav", "c.sav", "b.sav"}).run.exitCode, 1);
}

// A name outside ASCII comes through whole (escaped: the JSON is ASCII). A Linux name is
// bytes: one that is no UTF-8 still gives valid JSON, with the bytes it cannot carry replaced.
TEST(Inspect, NamesOutsideAsciiGiveValidJson) {
  struct Case {
    const char* what;
    std::string name, described;
  } cases[] = {
      {"Cyrillic", "\xd0\xa1\xd0\xbe\xd1\x85\xd1\x80.sav", "\xd0\xa1\xd0\xbe\xd1\x85\xd1\x80.sav"},
      {"no UTF-8", "\xff\xfe.sav", "\xef\xbf\xbd\xef\xbf\xbd.sav"},  // U+FFFD twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (TestingWindowsBuild() && c.name != c.described) continue;  // Windows names are UTF-16
    ToolFolder folder;
    folder.Put(c.name, testsupport::GeneratedSave(kSaveVersion));
    const RunResult run = folder.Run(
        {.env = {{"LC_ALL", "C.UTF-8"}}, .arguments = {"--inspect", folder.PathForTool(c.name)}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(std::all_of(run.output.begin(), run.output.end(),
                            [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }));
    const json document = json::parse(run.output, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << run.output;
    EXPECT_EQ(document["files"][0]["name"], folder.PathForTool("") + c.described);
  }
}

}  // namespace
