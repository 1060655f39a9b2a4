#include "tool/SaveFileAccess.h"

#include <exception>
#include <utility>

#include "platform/Queries.h"

SaveFileLoad LoadSaveFile(platform::Environment& env, const std::string& path,
                          SaveGlobalState& state, const platform::FileIdentity* expected,
                          const std::string& expectedCopy) {
  SaveFileLoad load;
  platform::InputFile file;
  std::vector<std::uint8_t> content;
  // Unreadable: taken as empty, and refused as such, with the reason kept for the report.
  platform::Status read = platform::OpenInputFile(env, path, file);
  if (read) read = ReadSaveContent(file, content);
  if (!read) {
    load.unread = read.failure();
    content.clear();
  }
  const LoadOutcome found = LoadSave(content, state);
  // A file that could not be opened has changed when its backed-up entry is gone from its
  // name (removed, or another kind of entry there); a loaded save's bytes are compared with
  // its copy's when it is put in place.
  const bool changed =
      expected &&
      (file.file.IsOpen() ? !(file.identity == *expected) ||
                                (found.status != LoadStatus::kLoaded && !expectedCopy.empty() &&
                                 !platform::ContentWithin(path, expectedCopy, true))
                          : !platform::IsEntryOf(path, *expected));
  static_cast<LoadOutcome&>(load) = CheckedAgainstBackup(found, changed);
  if (load.status != LoadStatus::kLoaded) return load;
  load.file.identity = file.identity;
  load.file.bytes = std::move(content);
  return load;
}

platform::Status ReadSaveContent(platform::InputFile& file, std::vector<std::uint8_t>& content) {
  if (platform::Status read = platform::ReadUpTo(file, content, kSaveHeaderSize); !read)
    return read;
  if (ReadSaveHeader(content).status != LoadStatus::kLoaded) return {};
  return platform::ReadUpTo(file, content, static_cast<std::size_t>(-1));
}

bool ConvertSaveBytes(std::vector<std::uint8_t>& bytes) {
  try {
    SaveGlobalState state;
    if (LoadSave(bytes, state).status != LoadStatus::kLoaded) return false;
    bytes = BuildSaveBuffer(state).Bytes();
    return true;
  } catch (const std::exception&) {  // no memory: no conversion to compare with
    return false;
  }
}

platform::Status WriteSaveFile(platform::Environment& env, const std::string& path,
                               const SaveGlobalState& state, LoadedFile& loaded) {
  const CSaveBuffer converted = BuildSaveBuffer(state, std::move(loaded.bytes));
  return platform::ReplaceFileContent(env, path, converted.Bytes().data(), converted.Bytes().size(),
                                      &loaded.identity);
}

platform::Status StageSaveFile(const std::string& path, const SaveGlobalState& state,
                               LoadedFile& loaded, platform::WriteBack& writeBack,
                               const std::string& backupCopy) {
  const CSaveBuffer converted = BuildSaveBuffer(state, std::move(loaded.bytes));
  return writeBack.Stage(path, converted.Bytes().data(), converted.Bytes().size(), &loaded.identity,
                         backupCopy);
}
