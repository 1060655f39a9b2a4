/*
 * Cuts a path in two just after its last separator, so that folder and name joined give the path
 * back; FolderOf and NameOf each keep one half of SplitPath's answer.
 */
#include "platform/Paths.h"

#include "platform/System.h"

namespace platform {

bool IsSeparator(char c) { return c == '/' || c == sys::PathSeparator(); }

std::size_t LastSeparator(std::string_view path) {
  // Counting one past the character tested lets the unsigned index stop at 0 without wrapping.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

PathParts SplitPath(std::string_view path) {
  const std::size_t cut = LastSeparator(path) + 1;  // 0 for a bare name
  return {std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

std::string FolderOf(std::string_view path) { return SplitPath(path).folder; }

std::string NameOf(std::string_view path) { return SplitPath(path).name; }

}  // namespace platform
