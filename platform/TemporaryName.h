// The names of the tool's temporary files: short and of one length, so that a save whose own
// path works never fails for its temporary's name, and matching none of the save patterns.
// They are numbered within a run: "~savemigrate-" followed by six digits and ".tmp". A save
// put aside for a moment to be replaced (on Windows) takes a name that tells which save it
// is: "~savemigrate-aside-" followed by 16 hexadecimal digits and ".tmp".
#pragma once

#include <cstdint>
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

// Exactly the names that TemporaryName gives, and no other: a player's own
// "~savemigrate-notes.tmp" is not the tool's.
inline bool IsTemporaryName(std::string_view name) {
  constexpr std::size_t kDigits = 6;
  if (name.size() != kTemporaryPrefix.size() + kDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view digits = name.substr(kTemporaryPrefix.size(), kDigits);
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

inline constexpr std::string_view kAsidePrefix = "~savemigrate-aside-";
inline constexpr const char* kAsidePattern = "~savemigrate-aside-*.tmp";

// The name that the save `saveName` (a bare name) takes while it is put aside: the 64-bit
// FNV-1a hash of its name, ASCII letters taken in lower case as the system takes names
// without regard to case. A run that finds the file tells the save it was by hashing the
// names of the copies in the backup folders.
inline std::string AsideName(std::string_view saveName) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : saveName) {
    const unsigned char byte = static_cast<unsigned char>(c);
    hash ^= byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
    hash *= 0x100000001b3u;
  }
  char digits[20];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(kAsidePrefix) + digits + std::string(kTemporarySuffix);
}

// The name of the save whose temporary file, in the form of earlier versions, `name` is;
// empty if it is none.
inline std::string_view OldTemporaryOwner(std::string_view name) {
  constexpr std::string_view kOldSuffix = ".savemigrate-tmp";
  return name.size() > kOldSuffix.size() && name.ends_with(kOldSuffix)
             ? name.substr(0, name.size() - kOldSuffix.size())
             : std::string_view();
}

}  // namespace platform
