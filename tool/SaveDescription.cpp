#include "tool/SaveDescription.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>

#include "platform/ConsoleIo.h"
#include "platform/JsonText.h"
#include "platform/Reading.h"
#include "platform/Status.h"
#include "tool/SaveFileAccess.h"

namespace {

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

// The quoted JSON form of `text`. Nothing, where the text needs no escape and goes between
// the quotes as it is: the names of the outline all do, and take no memory then.
std::optional<std::string> Quoted(std::string_view text) {
  if (platform::IsPlainJson(text)) return std::nullopt;
  std::string quoted;
  platform::AppendJsonString(quoted, text);
  return quoted;
}

// The first read: the ends of the parts that hold parts, in the order in which the first
// part inside each begins.
class ParentSurvey final : public OutlineSink {
 public:
  explicit ParentSurvey(std::vector<PartEnd>& parents) : parents_(parents) {}
  void Open(const ReadTrace&) override {
    open_.reserve(open_.size() + 1);  // before the part it lies in is taken for a parent
    if (!open_.empty() && open_.back() == kNone) {
      parents_.emplace_back();
      open_.back() = parents_.size() - 1;
    }
    open_.push_back(kNone);
  }
  void Close(OutlinePart& part) noexcept override {
    if (open_.back() != kNone) {
      parents_[open_.back()].length = part.length;
      parents_[open_.back()].counts = std::move(part.counts);
    }
    open_.pop_back();
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<PartEnd>& parents_;
  std::vector<std::size_t> open_;  // per part being read: its index in parents_, or kNone
};

void WritePartHead(JsonWriter& json, const std::string& name, std::size_t offset,
                   std::size_t length,
                   const std::vector<std::pair<std::string, std::uint64_t>>& counts) {
  json.BeginObject();
  json.Key("name");
  json.String(name);
  json.Key("offset");
  json.Number(offset);
  json.Key("length");
  json.Number(length);
  if (!counts.empty()) {
    json.Key("counts");
    json.BeginObject();
    for (const auto& [what, count] : counts) {
      json.Key(what);
      json.Number(count);
    }
    json.EndObject();
  }
}

// The second read: each part written as it is read, a part that holds parts as soon as the
// first part inside it begins, with the end the first read found for it.
class OutlineWriter final : public OutlineSink {
 public:
  OutlineWriter(JsonWriter& json, const std::vector<PartEnd>& parents)
      : json_(json), parents_(parents) {}
  bool RanOutOfMemory() const { return ranOut_; }

  void Open(const ReadTrace& trace) override {
    if (ranOut_) return;
    written_.reserve(written_.size() + 1);
    if (!written_.empty() && !written_.back()) {
      const OutlinePart& outer = trace.outline[trace.outline.size() - 2];
      const PartEnd& end = parents_.at(nextParent_++);
      WritePartHead(json_, outer.name, outer.offset, end.length, end.counts);
      json_.Key("parts");
      json_.BeginArray();
      written_.back() = true;
    }
    written_.push_back(false);
  }

  void Close(OutlinePart& part) noexcept override {
    if (ranOut_) return;
    try {
      if (written_.back()) {
        json_.EndArray();
        json_.EndObject();
      } else {
        WritePartHead(json_, part.name, part.offset, part.length, part.counts);
        json_.EndObject();
      }
    } catch (const std::bad_alloc&) {
      ranOut_ = true;  // nothing more is written; the caller sees it when the read returns
    }
    written_.pop_back();
  }

 private:
  JsonWriter& json_;
  const std::vector<PartEnd>& parents_;
  std::size_t nextParent_ = 0;
  std::vector<bool> written_;  // per part being read: whether its head is written
  bool ranOut_ = false;
};

void WritePlace(JsonWriter& json, const ReadPlace& place) {
  const std::string problem = DescribeProblem(place);
  json.Key("place");
  json.BeginObject();
  json.Key("path");
  json.BeginArray();
  for (const std::string& part : place.path) json.String(part);
  json.EndArray();
  json.Key("field");
  json.String(place.field);
  json.Key("offset");
  json.Number(place.offset);
  json.Key("problem");
  json.String(problem);
  json.EndObject();
}

void WriteOptional(JsonWriter& json, std::optional<std::uint32_t> value) {
  if (value) {
    json.Number(*value);
  } else {
    json.Null();
  }
}

// The description of one file, its content read as the load reads it (ReadSaveContent), so
// that a huge file that is no save is described with the memory of a small one. Everything is read
// before anything of the file is written, so that a file too large for the memory there is is said
// so in an entry of its own. Answers whether it loads.
bool DescribeFile(platform::Environment& env, const std::string& path, JsonWriter& json) {
  const std::size_t depth = json.Depth();
  std::optional<std::uint64_t> size;
  try {
    std::vector<std::uint8_t> bytes;
    ContentSurvey survey;
    std::optional<platform::Failure> unread;  // why it could not be opened or read
    {
      platform::InputFile input;
      platform::Status read = platform::OpenInputFile(env, path, input);
      if (read) {
        size = input.identity.size;
        read = ReadSaveContent(input, bytes);
      }
      if (!read) {
        unread = read.failure();
        bytes.clear();  // taken as empty, as the load takes it
      }
      survey = SurveyContent(bytes);
    }
    json.BeginObject();
    json.Key("name");
    json.String(path);
    json.Key("size");
    size ? json.Number(*size) : json.Null();
    if (unread) {
      json.Key("unread");
      json.String(platform::DescribeFailure(*unread, unread->path));
    }
    try {
      WriteContent(bytes, survey, json);
    } catch (const std::bad_alloc&) {
      // Rare: the first read fitted and the second did not. What is written stays valid
      // JSON, and says that it stops short.
      json.CloseTo(depth + 1);
      json.Key("cutShort");
      json.String("too-large-to-describe");
      json.EndObject();
      return false;
    }
    json.EndObject();
    return survey.status == LoadStatus::kLoaded;
  } catch (const std::bad_alloc&) {
    // The file, or what its read takes, does not fit in the memory there is: said so, and
    // the next file is described as if this one had not been.
    json.BeginObject();
    json.Key("name");
    json.String(path);
    json.Key("size");
    size ? json.Number(*size) : json.Null();
    json.Key("outcome");
    json.String("too-large-to-describe");
    json.EndObject();
    return false;
  }
}

}  // namespace

JsonWriter::JsonWriter(Output output, std::size_t piece)
    : output_(std::move(output)), piece_(piece) {
  // A value's text is far shorter than a piece. Where the memory there is cannot hold two
  // pieces, the text goes out in smaller ones.
  for (; piece_ > kSmallestPiece; piece_ /= 16) {
    try {
      text_.reserve(2 * piece_);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
}

void JsonWriter::Append(std::string_view text) { text_.append(text); }

void JsonWriter::Indent() { text_.append(2 * open_.size(), ' '); }

void JsonWriter::BeginValue() {
  if (text_.size() >= piece_) Flush();
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (open_.empty()) return;
  Append(empty_ ? "\n" : ",\n");
  empty_ = false;
  Indent();
}

void JsonWriter::AppendQuoted(std::string_view text, const std::optional<std::string>& quoted) {
  if (quoted) {
    Append(*quoted);
  } else {
    Append("\"");
    Append(text);
    Append("\"");
  }
}

void JsonWriter::Key(std::string_view key) {
  const std::optional<std::string> quoted = Quoted(key);
  if (text_.size() >= piece_) Flush();
  Append(empty_ ? "\n" : ",\n");
  empty_ = false;
  Indent();
  AppendQuoted(key, quoted);
  Append(": ");
  afterKey_ = true;
}

void JsonWriter::BeginObject() { Open('{', true); }

void JsonWriter::BeginArray() { Open('[', false); }

void JsonWriter::Open(char bracket, bool object) {
  open_.reserve(open_.size() + 1);
  BeginValue();
  Append(std::string_view(&bracket, 1));
  open_.push_back(object);
  empty_ = true;
}

void JsonWriter::EndObject() {
  const bool hadValues = !empty_;
  open_.pop_back();
  if (hadValues) {
    Append("\n");
    Indent();
  }
  Append("}");
  empty_ = false;
}

void JsonWriter::EndArray() {
  const bool hadValues = !empty_;
  open_.pop_back();
  if (hadValues) {
    Append("\n");
    Indent();
  }
  Append("]");
  empty_ = false;
}

void JsonWriter::CloseTo(std::size_t depth) {
  if (afterKey_) Append("null");  // a key left without its value
  afterKey_ = false;
  while (open_.size() > depth) open_.back() ? EndObject() : EndArray();
}

void JsonWriter::String(std::string_view text) {
  const std::optional<std::string> quoted = Quoted(text);
  BeginValue();
  AppendQuoted(text, quoted);
}

void JsonWriter::Number(std::uint64_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  BeginValue();
  Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void JsonWriter::Null() {
  BeginValue();
  Append("null");
}

void JsonWriter::Flush() {
  if (text_.empty()) return;
  output_(text_);
  text_.clear();
}

ContentSurvey SurveyContent(const std::vector<std::uint8_t>& bytes) {
  ContentSurvey survey;
  ParentSurvey parents(survey.parents);
  ReadTrace trace = TraceSave(bytes, &parents);
  if (trace.failure) {
    survey.place = std::move(*trace.failure);
    survey.status = survey.place.problem == ReadProblem::kUnknownClassId
                        ? LoadStatus::kUnknownClassId
                        : LoadStatus::kDamaged;
  } else {
    survey.status = ReadSaveHeader(bytes).status;
  }
  return survey;
}

void WriteContent(const std::vector<std::uint8_t>& bytes, const ContentSurvey& survey,
                  JsonWriter& json) {
  const SaveHeader header = ReadSaveHeader(bytes);
  json.Key("magic");
  WriteOptional(json, header.magic);
  json.Key("version");
  WriteOptional(json, header.version);
  json.Key("outcome");
  json.String(OutcomeName(survey.status));
  switch (survey.status) {
    case LoadStatus::kLoaded: {
      json.Key("outline");
      json.BeginArray();
      OutlineWriter outline(json, survey.parents);
      TraceSave(bytes, &outline);
      if (outline.RanOutOfMemory()) throw std::bad_alloc();
      json.EndArray();
      break;
    }
    case LoadStatus::kUnknownClassId:
      json.Key("classId");
      json.Number(static_cast<std::uint32_t>(survey.place.count));
      [[fallthrough]];
    case LoadStatus::kDamaged:
      WritePlace(json, survey.place);
      break;
    default:
      break;
  }
}

int InspectFiles(platform::Environment& env, const std::vector<std::string>& paths) {
  try {
    JsonWriter json([](std::string_view text) { platform::WriteStdout(text); });
    json.BeginObject();
    json.Key("newestVersion");
    json.Number(kSaveVersion);
    json.Key("files");
    json.BeginArray();
    bool allLoaded = true;
    for (const std::string& path : paths) allLoaded = DescribeFile(env, path, json) && allLoaded;
    json.EndArray();
    json.EndObject();
    json.Flush();
    platform::WriteStdout("\n");
    // A script that reads the JSON must not take a description it never got for success.
    const bool written = platform::FlushStdout();
    return allLoaded && written ? 0 : 1;
  } catch (const std::bad_alloc&) {
    // Not even the frame of the description fits in the memory there is: what was written
    // is no whole JSON, and the exit code says so.
    platform::WriteStdout("\n");
    static_cast<void>(platform::FlushStdout());
    return 1;
  }
}
