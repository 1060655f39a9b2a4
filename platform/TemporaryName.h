// The names of the tool's temporary files: short and of one length, so that a save whose own
// path works never fails for its temporary's name, and matching none of the save patterns.
// They are numbered within a run: "~savemigrate-" followed by six digits and ".tmp".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kTemporaryPrefix = "~savemigrate-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
// The same names as a wildcard, and the names that earlier versions of the tool gave a
// save's temporary file (the save's name followed by ".savemigrate-tmp").
inline constexpr const char* kTemporaryPattern = "~savemigrate-*.tmp";
inline constexpr const char* kOldTemporaryPattern = "*.savemigrate-tmp";

inline std::string TemporaryName(unsigned number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", number % 1000000);
  return std::string(kTemporaryPrefix) + digits + std::string(kTemporarySuffix);
}

inline bool IsTemporaryName(std::string_view name) {
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

}  // namespace platform
