// Whole runs that convert saves: the lines, the exit code, and every file afterwards.
#include <gtest/gtest.h>

#include "platform/TemporaryName.h"
#include "testsupport/SaveWriter.h"
#include "wholetool/Expected.h"
#include "wholetool/ToolRun.h"

namespace {

// A version newer than the tool reads, as the low byte of a save's version.
constexpr std::uint8_t kNextVersion = kSaveVersion + 1;

using testsupport::ComposeSave;
using testsupport::GenerateSave;
using testsupport::SaveModel;

using testsupport::GeneratedConversion;
using testsupport::GeneratedSave;

// One run meets a save of each version from 0 to kSaveVersion in the same folder. Each conversion
// must end up under the save's own name, and the backup must hold the bytes from before the run.
TEST(Conversion, EveryVersionIsConvertedInPlaceAndBackedUp) {
  ToolFolder folder;
  std::string lines;
  for (std::uint32_t version = 0; version <= kSaveVersion; ++version) {
    // Adding 100 keeps the numbers at three digits, so the names sort as the versions do: version
    // 2 gives v102.sav, ahead of v110.sav, where a plain v2.sav would sort after v10.sav. The
    // expected lines are built in that order.
    const std::string name = "v" + std::to_string(100 + version) + ".sav";
    folder.Put(name, GeneratedSave(version, version));
    lines += expected::Converting(name);
  }
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, lines + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  for (std::uint32_t version = 0; version <= kSaveVersion; ++version) {
    const std::string name = "v" + std::to_string(100 + version) + ".sav";
    EXPECT_EQ(folder.Get(name), GeneratedConversion(version, version)) << name;
    EXPECT_EQ(folder.Get("Backup01/" + name), GeneratedSave(version, version)) << name;
  }
}

TEST(Conversion, FilesAreTakenPatternByPattern) {
  ToolFolder folder;
  folder.Put("b.cmsave", GeneratedSave(3));
  folder.Put("c.SAV", GeneratedSave(4));
  folder.Put("a.sav", GeneratedSave(5));
  folder.Put("z.Ini", GeneratedSave(6));
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("z.Ini") + expected::Converting("a.sav") +
                            expected::Converting("c.SAV") + expected::Converting("b.cmsave") +
                            expected::Completed());
  EXPECT_EQ(folder.Get("b.cmsave"), GeneratedConversion(3));
}

// Files the load refuses are named, left alone, and do not stop the run.
TEST(Conversion, RefusedFilesAreSkipped) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(10));
  // An empty file is refused and the run goes on, whereas a file of a single byte ends the run, as
  // CutShortSavesAreLeftUntouched checks.
  folder.Put("b.sav", Bytes{});
  folder.Put("c.sav", GeneratedSave(20));
  // The third byte is the low byte of the version. Here it is 35, which the tool can convert, so
  // it is the leading 4, where e.sav has 5, that gets this file refused as no save.
  folder.Put("d.sav", Bytes{4, 0, 35, 0, 0, 0});
  // The leading 5, 0 gets this file past that check, so its version is what the run reports.
  folder.Put("e.sav", Bytes{5, 0, kNextVersion, 0, 0, 0, 1, 2, 3});
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                            expected::LoadFailed() + expected::Converting("c.sav") +
                            expected::Converting("d.sav") + expected::NotASaveFile() +
                            expected::Converting("e.sav") + expected::NewerVersion() +
                            expected::Completed());
  // Refused files do not count as a failure of the run, so the exit code stays 0.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(10));
  EXPECT_TRUE(folder.Get("b.sav").empty());
  EXPECT_EQ(folder.Get("c.sav"), GeneratedConversion(20));
  EXPECT_EQ(folder.Get("d.sav"), (Bytes{4, 0, 35, 0, 0, 0}));
  EXPECT_EQ(folder.Get("e.sav"), (Bytes{5, 0, kNextVersion, 0, 0, 0, 1, 2, 3}));
}

// A file that ends inside a field ends the run; it and every later file stay as they were.
TEST(Conversion, DamagedFileEndsTheRun) {
  ToolFolder folder;
  Bytes damaged = GeneratedSave(12);
  damaged.resize(damaged.size() / 2);
  folder.Put("a.sav", GeneratedSave(11));
  folder.Put("b.sav", damaged);
  folder.Put("c.sav", GeneratedSave(13));
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Converting("b.sav") +
                            expected::ConversionFailed());
  EXPECT_EQ(run.exitCode, 1);
  // A conversion finished before the damaged file was met is still put in place, even though the
  // run fails.
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(11));
  EXPECT_EQ(folder.Get("b.sav"), damaged);
  EXPECT_EQ(folder.Get("c.sav"), GeneratedSave(13));
  // The backup is complete before the first conversion starts, so it holds even a save the run
  // never came to.
  EXPECT_EQ(folder.Get("Backup01/c.sav"), GeneratedSave(13));
}

// The id shown is not simply the stored byte: 0 in version 31 is shown as 255, the value of 0 - 1
// in an unsigned byte, while 2 in version 30 and 200 in version 33 are shown as stored.
TEST(Conversion, InvalidClassIdIsNamedBeforeTheErrorLine) {
  struct Case {
    std::uint32_t version;
    std::uint8_t stored;
    unsigned shown;
  } cases[] = {{30, 2, 2}, {31, 0, 255}, {33, 200, 200}};
  for (const Case& c : cases) {
    SaveModel model;
    model.version = c.version;
    // The first value is the class id under test; the object is otherwise zeros.
    model.globalVariables.objects.push_back({c.stored, 0, 0, 0, 0});
    ToolFolder folder;
    folder.Put("x.sav", ComposeSave(model));
    const RunResult run = folder.Run();
    EXPECT_EQ(run.output, expected::Converting("x.sav") + expected::InvalidClassId(c.shown) +
                              expected::ConversionFailed());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(folder.Get("x.sav"), ComposeSave(model));
  }
}

// A save that cannot be written back keeps its old content, and the run says so.
TEST(Conversion, FailedWriteBackIsReportedAndLosesNothing) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(0));
  // Every name the write-back may try for its temporary file is taken by a folder that the
  // removal of leftovers cannot remove.
  for (int i = 1; i <= 200; ++i) {
    // The inner folder keeps the outer one from being empty, and a plain remove fails on a folder
    // that is not empty.
    folder.MakeFolder(platform::TemporaryName(i, "a.sav") + "/taken");
  }
  folder.Put("b.sav", GeneratedSave(1));
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::ConversionFailed());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedSave(0));
  // The failure on a.sav ends the run, so b.sav gets no progress line and no conversion.
  EXPECT_EQ(folder.Get("b.sav"), GeneratedSave(1));
}

// A leftover temporary file that cannot be removed only takes its number.
TEST(Conversion, LeftoverThatCannotBeRemovedDoesNotStopTheRun) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(0));
  // Only numbers 1 to 3 are taken, so a higher one is still free and the conversion succeeds,
  // unlike in the test above.
  for (int i = 1; i <= 3; ++i) {
    folder.MakeFolder(platform::TemporaryName(i) + "/taken");
  }
  const RunResult run = folder.Run();
  EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::Completed());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(folder.Get("a.sav"), GeneratedConversion(0));
}

// The second run does not skip a save that is already converted: it prints the same lines and
// writes the same bytes. Backup01 is taken by then, so the second backup goes to Backup02 and
// holds the converted save, not the original.
TEST(Conversion, ConvertedSaveConvertsToItself) {
  ToolFolder folder;
  folder.Put("a.sav", GeneratedSave(7, 9));
  const std::string lines = expected::Converting("a.sav") + expected::Completed();
  EXPECT_EQ(folder.Run().output, lines);
  const Bytes once = folder.Get("a.sav");
  const RunResult again = folder.Run();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.output, lines);
  EXPECT_EQ(folder.Get("a.sav"), once);
  EXPECT_EQ(folder.Get("Backup02/a.sav"), once);
}

// Cut short at a sample of places, a save is refused or ends the run, and stays untouched.
TEST(Conversion, CutShortSavesAreLeftUntouched) {
  SaveModel model = GenerateSave(22, 4);
  // With trailing bytes left in, the cut one byte before the end could fall among them instead of
  // inside a field, and the run might not fail.
  model.trailing.clear();
  const Bytes full = ComposeSave(model);
  // Size 0 is not among these, because an empty file is refused with exit code 0 and each size
  // here must give 1.
  for (std::size_t size :
       {std::size_t{1}, std::size_t{5}, std::size_t{6}, full.size() / 3, full.size() - 1}) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    ToolFolder folder;
    folder.Put("a.sav", cut);
    const RunResult run = folder.Run();
    EXPECT_EQ(run.exitCode, 1) << "cut at " << size;
    EXPECT_EQ(run.output, expected::Converting("a.sav") + expected::ConversionFailed()) << size;
    EXPECT_EQ(folder.Get("a.sav"), cut) << "cut at " << size;
  }
}

// The name has two spellings: the file is created and read back as onDisk, while the progress line
// must show the shiftJis bytes.
TEST(Conversion, ProgressLineShowsTheNameByteForByte) {
  ToolFolder folder;
  // The second byte, 0x5C, is also the code of the backslash, so code that searched the name byte
  // by byte for a separator would cut it there.
  const JapaneseName name("\x83\x5C\x83\x74\x83\x67.sav");
  if (!name.available) GTEST_SKIP() << "no ja_JP.UTF-8 locale for wine's code page 932";
  folder.Put(name.onDisk, GeneratedSave(kSaveVersion));
  EXPECT_EQ(folder.Run({.env = name.env}).output,
            expected::Converting(name.shiftJis) + expected::Completed());
  EXPECT_EQ(folder.Get(name.onDisk), GeneratedConversion(kSaveVersion));
}

}  // namespace
