// The streamed JSON writer lays its text out exactly as nlohmann's dump with an indent of 2
// and ASCII only: --inspect's output stays what scripts that read it were written against.
#include "tool/SaveDescription.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/JsonText.h"

namespace {

using Json = nlohmann::ordered_json;

// `json` as the streamed writer writes it, in pieces of `piece` bytes.
std::string Streamed(const Json& json, std::size_t piece) {
  std::string text;
  JsonWriter writer([&](std::string_view more) { text.append(more); }, piece);
  const auto write = [&](const auto& self, const Json& value) -> void {
    if (value.is_object()) {
      writer.BeginObject();
      for (const auto& [key, member] : value.items()) {
        writer.Key(key);
        self(self, member);
      }
      writer.EndObject();
    } else if (value.is_array()) {
      writer.BeginArray();
      for (const Json& element : value) self(self, element);
      writer.EndArray();
    } else if (value.is_string()) {
      writer.String(value.get_ref<const std::string&>());
    } else if (value.is_null()) {
      writer.Null();
    } else {
      writer.Number(value.get<std::uint64_t>());
    }
  };
  write(write, json);
  writer.Flush();
  return text;
}

TEST(JsonWriter, LaysOutAsNlohmannDumps) {
  Json document = Json::parse(R"({
    "newestVersion": 35,
    "files": [
      {"name": "a.sav", "size": null, "outcome": "unreadable-or-empty"},
      {"name": "b.sav", "size": 18446744073709551615, "outline": [
        {"name": "header", "offset": 0, "length": 6},
        {"name": "VariableData", "offset": 6, "length": 9, "counts": {"integers": 0},
         "parts": [{"name": "task object 0, ClassID 1", "offset": 7, "length": 2}]}]},
      {"name": "c.sav", "place": {"path": [], "field": "", "offset": 1, "problem": "x"}},
      {}, [], [[]], [{}]
    ]
  })");
  // Names that need escapes: quotes, backslashes, control characters, text outside ASCII
  // and bytes that are no UTF-8.
  document["files"][0]["name"] = "q\"uo\\te\t\x01\x7f.sav";
  document["files"][1]["name"] = "\xd0\xa1\xd0\xbe\xd1\x85\xd1\x80 \xf0\x9f\x98\x80.sav";
  document["files"][2]["name"] = "\xff\xfe.sav";
  const std::string dumped = document.dump(2, ' ', true, Json::error_handler_t::replace);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    EXPECT_EQ(Streamed(document, piece), dumped) << "pieces of " << piece;
  }
}

// Objects and arrays left open by a failure are closed, a key without its value gets null,
// and the text stays valid JSON.
// A text's JSON string is nlohmann's, byte for byte: every text of one or two bytes, every
// three-byte one that starts where UTF-8 is strictest, four-byte characters at the ends of
// their range, and mixed ones.
TEST(JsonText, QuotesAsNlohmannDumps) {
  const auto check = [](const std::string& text) {
    std::string quoted;
    platform::AppendJsonString(quoted, text);
    const std::string dumped =
        nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    ASSERT_EQ(quoted, dumped) << ::testing::PrintToString(text);
    EXPECT_EQ(platform::IsPlainJson(text), dumped == '"' + text + '"');
  };
  check("");
  for (int a = 0; a < 256; ++a) {
    check(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  for (const int lead : {0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5}) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        check({static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
      }
    }
  }
  for (const char* text : {"\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xf0\x9f\x8e\xae.sav",
                           "\xf4\x90\x80\x80", "\xf0\x90\x80", "a\"b\\c/\x7f\x01\xe3\x82\xbd",
                           "\x83\x5c\x83\x74\x83\x67.sav", "\xed\xa0\x80\xed\xb0\x80"}) {
    check(text);
  }
}

TEST(JsonWriter, ClosesWhatIsLeftOpen) {
  std::string text;
  JsonWriter writer([&](std::string_view more) { text.append(more); });
  writer.BeginObject();
  writer.Key("files");
  writer.BeginArray();
  writer.BeginObject();
  writer.Key("outline");
  writer.CloseTo(0);
  writer.Flush();
  const Json parsed = Json::parse(text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << text;
  EXPECT_TRUE(parsed["files"][0]["outline"].is_null());
  EXPECT_EQ(writer.Depth(), 0u);
}

}  // namespace
