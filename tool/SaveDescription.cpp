#include "tool/SaveDescription.h"

#include <cstdio>
#include <new>
#include <optional>

#include "platform/Platform.h"
#include "savedata/SaveFile.h"

namespace {

using Json = nlohmann::ordered_json;

const char* OutcomeName(LoadStatus status) {
  switch (status) {
    case LoadStatus::kLoaded:
      return "loaded";
    case LoadStatus::kUnreadable:
      return "unreadable-or-empty";
    case LoadStatus::kNotASave:
      return "not-a-save";
    case LoadStatus::kNewerVersion:
      return "newer-than-tool";
    case LoadStatus::kUnknownClassId:
      return "unknown-class-id";
    case LoadStatus::kDamaged:
      return "damaged";
    case LoadStatus::kChangedSinceBackup:  // a file read against no backup never changed since
      break;
  }
  return "changed-since-backup";
}

Json Place(const ReadPlace& place) {
  return {{"path", place.path},
          {"field", place.field},
          {"offset", place.offset},
          {"problem", DescribeProblem(place)}};
}

// The parts of `outline` from `at` on that lie at `depth`, each with the parts inside it.
Json Parts(const std::vector<OutlinePart>& outline, std::size_t& at, std::size_t depth) {
  Json parts = Json::array();
  while (at < outline.size() && outline[at].depth == depth) {
    const OutlinePart& part = outline[at++];
    Json entry = {{"name", part.name}, {"offset", part.offset}, {"length", part.length}};
    if (!part.counts.empty()) {
      Json& counts = entry["counts"] = Json::object();
      for (const auto& [what, count] : part.counts) counts[what] = count;
    }
    if (at < outline.size() && outline[at].depth > depth) {
      entry["parts"] = Parts(outline, at, depth + 1);
    }
    parts.push_back(std::move(entry));
  }
  return parts;
}

// The description of one file, its content read as the load reads it: the header first,
// and the rest only for a save of a version the tool reads, so that a huge file that is
// no save is described with the memory of a small one.
Json DescribeFile(const std::string& path, bool& loaded) {
  Json file = {{"name", path}, {"size", nullptr}};
  loaded = false;
  try {
    platform::InputFile input;
    std::vector<std::uint8_t> bytes;
    if (platform::OpenInputFile(path, input)) {
      file["size"] = input.identity.size;
      bool read = static_cast<bool>(platform::ReadUpTo(input, bytes, kSaveHeaderSize));
      if (read && ReadSaveHeader(bytes).status == LoadStatus::kLoaded) {
        read = static_cast<bool>(platform::ReadUpTo(input, bytes, static_cast<std::size_t>(-1)));
      }
      if (!read) bytes.clear();  // taken as empty, as the load takes it
    }
    file.update(DescribeContent(bytes));
    loaded = file["outcome"] == OutcomeName(LoadStatus::kLoaded);
  } catch (const std::bad_alloc&) {
    // The file, or its description, does not fit in the memory there is: said so, and the
    // next file is described as if this one had not been.
    const Json size = file["size"];
    file = {{"name", path}, {"size", size}, {"outcome", "too-large-to-describe"}};
  }
  return file;
}

}  // namespace

Json DescribeContent(const std::vector<std::uint8_t>& bytes) {
  const auto orNull = [](std::optional<std::uint32_t> value) {
    return value ? Json(*value) : Json(nullptr);
  };
  const SaveHeader header = ReadSaveHeader(bytes);
  Json description = {{"magic", orNull(header.magic)}, {"version", orNull(header.version)}};
  // The load's copy of the bytes and its records are gone before the outline's read makes
  // its own: a large file is held twice at the most, not three times.
  const LoadOutcome outcome = [&] {
    SaveGlobalState state;
    return LoadSave(bytes, state);
  }();
  description["outcome"] = OutcomeName(outcome.status);
  switch (outcome.status) {
    case LoadStatus::kLoaded: {
      const ReadTrace trace = TraceSave(bytes);
      std::size_t at = 0;
      description["outline"] = Parts(trace.outline, at, 0);
      break;
    }
    case LoadStatus::kUnknownClassId:
      description["classId"] = outcome.classId;
      [[fallthrough]];
    case LoadStatus::kDamaged:
      description["place"] = Place(outcome.place);
      break;
    default:
      break;
  }
  return description;
}

std::string JsonText(const Json& description) {
  return description.dump(2, ' ', true, Json::error_handler_t::replace) + "\n";
}

int InspectFiles(const std::vector<std::string>& paths) {
  Json files = Json::array();
  bool allLoaded = true;
  for (const std::string& path : paths) {
    bool loaded = false;
    files.push_back(DescribeFile(path, loaded));
    allLoaded = allLoaded && loaded;
  }
  std::string text;
  try {
    text = JsonText({{"newestVersion", kSaveVersion}, {"files", std::move(files)}});
  } catch (const std::bad_alloc&) {
    std::fputs("savemigrate: not enough memory to write the description\n", stderr);
    return 1;
  }
  platform::WriteStdout(text);
  // A script that reads the JSON must not take a description it never got for success.
  const bool written = platform::FlushStdout();
  return allLoaded && written ? 0 : 1;
}
