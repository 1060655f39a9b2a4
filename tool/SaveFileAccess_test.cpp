#include "tool/SaveFileAccess.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/SaveWriter.h"
#include "testsupport/TestFolder.h"

namespace {

using testsupport::Bytes;

// The file as its backup found it: a file that changed since is not read.
class SaveFileOnDisk : public testsupport::TestFolder {};

TEST_F(SaveFileOnDisk, LoadHandsTheFileToItsWriteBack) {
  const Bytes file = testsupport::GeneratedSave(20);
  Put("a.sav", file);
  SaveGlobalState state;
  platform::InputFile opened;
  ASSERT_TRUE(platform::OpenInputFile(env_, Path("a.sav"), opened));
  const platform::FileIdentity asBackedUp = opened.identity;
  opened = {};
  SaveFileLoad outcome = LoadSaveFile(env_, Path("a.sav"), state, &asBackedUp);
  ASSERT_EQ(outcome.status, LoadStatus::kLoaded);
  EXPECT_EQ(outcome.version, 20u);
  EXPECT_EQ(outcome.file.identity, asBackedUp);
  EXPECT_EQ(outcome.file.bytes, file);
  ASSERT_TRUE(WriteSaveFile(env_, Path("a.sav"), state, outcome.file));
  EXPECT_EQ(GetBytes("a.sav"), testsupport::GeneratedConversion(20));

  EXPECT_EQ(LoadSaveFile(env_, Path("a.sav"), state, &asBackedUp).status,
            LoadStatus::kChangedSinceBackup);
  EXPECT_EQ(LoadSaveFile(env_, Path("missing.sav"), state).status, LoadStatus::kUnreadable);
}

// A file that is no save is refused after its header, whatever its size; a save cut short
// in its header is damaged, as its body cannot be read.
TEST_F(SaveFileOnDisk, HeaderDecidesBeforeTheRestIsRead) {
  SaveGlobalState state;
  const struct {
    const char* name;
    Bytes content;
    LoadStatus status;
  } cases[] = {
      {"empty.sav", {}, LoadStatus::kUnreadable},
      {"text.ini", Bytes(1 << 20, 'x'), LoadStatus::kNotASave},
      {"short.sav", {5, 0, 35}, LoadStatus::kDamaged},
      {"newer.sav", {5, 0, 36, 0, 0, 0, 1, 2, 3}, LoadStatus::kNewerVersion},
  };
  for (const auto& c : cases) {
    Put(c.name, c.content);
    const SaveFileLoad load = LoadSaveFile(env_, Path(c.name), state);
    EXPECT_EQ(load.status, c.status) << c.name;
    EXPECT_TRUE(load.file.bytes.empty()) << c.name;
  }
}

TEST_F(SaveFileOnDisk, MissingEmptyAndFolderPathsAreUnreadable) {
  Put("empty.sav", Bytes{});
  std::filesystem::create_directory(Path("folder.sav"));
  SaveGlobalState state;
  for (const char* name : {"missing.sav", "empty.sav", "folder.sav"}) {
    EXPECT_EQ(LoadSaveFile(env_, Path(name), state).status, LoadStatus::kUnreadable) << name;
  }
}

// When the write cannot complete, the save keeps its content and the caller hears of it;
// no temporary file is left either way.
TEST_F(SaveFileOnDisk, WriteReplacesExactlyOrLeavesTheFileAlone) {
  const Bytes file = testsupport::GeneratedSave(7);
  Put("a.sav", file);
  Put("b.sav", file);
  SaveGlobalState state;
  SaveFileLoad a = LoadSaveFile(env_, Path("a.sav"), state);
  ASSERT_EQ(a.status, LoadStatus::kLoaded);
  ASSERT_TRUE(WriteSaveFile(env_, Path("a.sav"), state, a.file));
  EXPECT_EQ(GetBytes("a.sav"), testsupport::GeneratedConversion(7));

  SaveFileLoad b = LoadSaveFile(env_, Path("b.sav"), state);
  ASSERT_EQ(b.status, LoadStatus::kLoaded);
  b.file.identity = {};  // as if another program had written it since
  EXPECT_FALSE(WriteSaveFile(env_, Path("b.sav"), state, b.file));
  EXPECT_EQ(GetBytes("b.sav"), file);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

}  // namespace
