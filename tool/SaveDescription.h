// --inspect: what a file holds, as JSON for a maintainer who has a player's save in hand.
// The files are only read: nothing is held, backed up, staged or written, and nothing waits.
// The JSON is written as it is made: the outline of a save with millions of parts is never
// held, neither as a tree nor as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/ReadTrace.h"
#include "platform/Environment.h"
#include "savedata/SaveFile.h"

// JSON text written piece by piece, laid out as nlohmann's dump with an indent of 2 lays it
// out, and in ASCII: a name that is no valid UTF-8 cannot make it invalid, and any console
// shows it as it is. The text goes to `output` in pieces of about `piece` bytes; room for
// two is taken at the start, so that writing a value takes no memory beyond its own text.
class JsonWriter {
 public:
  using Output = std::function<void(std::string_view)>;
  explicit JsonWriter(Output output, std::size_t piece = std::size_t{1} << 20);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next value, inside an object.
  void Key(std::string_view key);
  void String(std::string_view text);
  void Number(std::uint64_t number);
  void Null();
  // Closes objects and arrays until `depth` of them are open.
  void CloseTo(std::size_t depth);
  std::size_t Depth() const { return open_.size(); }
  // Hands what is written and not yet handed over to the output.
  void Flush();

 private:
  void BeginValue();
  void Open(char bracket, bool object);  // an object or an array
  void Append(std::string_view text);
  // `text` in quotes, or its escaped form `quoted`, when it has one.
  void AppendQuoted(std::string_view text, const std::optional<std::string>& quoted);
  void Indent();

  Output output_;
  std::size_t piece_;
  static constexpr std::size_t kSmallestPiece = 4096;
  std::string text_;
  std::vector<bool> open_;  // per open object or array: whether it is an object
  bool empty_ = true;       // the innermost open one holds nothing yet
  bool afterKey_ = false;
};

// The length and counts of a part that holds parts, known only once it is read whole.
struct PartEnd {
  std::size_t length = 0;
  std::vector<std::pair<std::string, std::uint64_t>> counts;
};

// What one read of a file's bytes finds: its outcome, where a damaged one fails, and the
// ends of the parts that hold parts, which a second read needs to write the outline in
// stream order. The records of the read are gone once it ends.
struct ContentSurvey {
  LoadStatus status = LoadStatus::kUnreadable;
  ReadPlace place;  // kDamaged, kUnknownClassId
  std::vector<PartEnd> parents;
};

// Reads `bytes` as the load reads them. Throws std::bad_alloc when they do not fit in memory.
ContentSurvey SurveyContent(const std::vector<std::uint8_t>& bytes);

// Writes what `bytes` hold, as members of the object open in `json`: the magic value and
// version found, what their load comes to, and the outline of a save that loads or the place
// where reading a damaged one stopped. Throws std::bad_alloc when memory ran out on the way;
// `json` is then at a place between two values.
void WriteContent(const std::vector<std::uint8_t>& bytes, const ContentSurvey& survey,
                  JsonWriter& json);

// Describes each file of `paths` on standard output, in one JSON document. Answers 0 when
// every file loads and the whole document was written, 1 otherwise.
int InspectFiles(platform::Environment& env, const std::vector<std::string>& paths);
