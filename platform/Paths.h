// Paths cut after their last separator: '/' on every system, and the system's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

bool IsSeparator(char c);
// The place of the last separator of `path`; npos when it has none.
std::size_t LastSeparator(std::string_view path);

// The folder of `path`, ending with its separator, empty for a bare name; and the name
// after it.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(std::string_view path);
std::string FolderOf(std::string_view path);
std::string NameOf(std::string_view path);

}  // namespace platform
