// Prints the tool's message catalogue, for the checks of the packages and the documents:
// each text's UTF-8 form (a text with line ends of its own as one line per part) and each
// English gloss, one a line, then the usage's lines. With --completed: the completion line's
// Shift-JIS bytes alone, as a pipe gets them, without the line end.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "tool/Messages.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--completed") == 0) {
    std::fwrite(console::kCompleted.shiftJis.data(), 1, console::kCompleted.shiftJis.size(),
                stdout);
    return 0;
  }
  std::vector<const console::Text*> texts(std::begin(console::kAllTexts),
                                          std::end(console::kAllTexts));
  for (const console::Text& line : console::kUsage) texts.push_back(&line);
  for (const console::Text* text : texts) {
    std::string_view rest = text->utf8;
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      const std::string_view part = rest.substr(0, end);
      if (!part.empty()) std::printf("%.*s\n", static_cast<int>(part.size()), part.data());
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    if (!text->english.empty()) {
      std::printf("%.*s\n", static_cast<int>(text->english.size()), text->english.data());
    }
  }
  return 0;
}
