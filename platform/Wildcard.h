// The file-name wildcards of the directory search, shared by the platform implementations.
#pragma once

#include <string_view>

namespace platform {

char FoldAscii(char c);

// Windows-style match of a whole name: '*' any run of characters, '?' exactly one, ASCII
// letters compared without regard to case; every other byte must be equal.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace platform
