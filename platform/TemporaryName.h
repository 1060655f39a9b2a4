// The names of the tool's temporary files: short and of one length, so that a save whose own
// path works never fails for its temporary's name, and matching none of the save patterns.
// Each says which file it was made for, by a hash of that file's name, so that a run after a
// killed one knows what to compare a leftover with: "~savemigrate-", 16 hex digits of the
// hash, "-", a number of six digits within the run, ".tmp". Earlier versions left
// "~savemigrate-" + six digits + ".tmp", which names no file. A save put aside for a moment
// to be replaced (on Windows) is "~savemigrate-aside-" + the hash of its name + ".tmp".
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kTemporaryPrefix = "~savemigrate-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
// The same names as a wildcard, and the names that still earlier versions gave a save's
// temporary file (the save's name followed by ".savemigrate-tmp").
inline constexpr const char* kTemporaryPattern = "~savemigrate-*.tmp";
inline constexpr const char* kOldTemporaryPattern = "*.savemigrate-tmp";

// 64-bit FNV-1a of a file's name, as its temporary files carry it.
inline std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// The temporary file numbered `number` of the file named `forName`.
inline std::string TemporaryName(unsigned number, std::string_view forName) {
  char middle[40];
  std::snprintf(middle, sizeof middle, "%016llx-%06u",
                static_cast<unsigned long long>(NameHash(forName)), number % 1000000);
  return std::string(kTemporaryPrefix) + middle + std::string(kTemporarySuffix);
}

// The temporary files of one run, numbered within it. Leftovers of a killed run are removed
// before any is made, so a taken number is rare: the next one is tried.
class TemporaryPaths {
 public:
  // A temporary file's path in `dir`, for the file named `forName`, that this run has not
  // given before.
  std::string Next(const std::string& dir, std::string_view forName) {
    return dir + TemporaryName(++serial_, forName);
  }

 private:
  unsigned serial_ = 0;
};
// The form of earlier versions, which names no file.
inline std::string TemporaryName(unsigned number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", number % 1000000);
  return std::string(kTemporaryPrefix) + digits + std::string(kTemporarySuffix);
}

// What a temporary file's name says: whether it is one of the tool's, and the hash of the
// name of the file it was made for, where it carries one.
struct TemporaryNameParts {
  bool ours = false;
  std::optional<std::uint64_t> forHash;
};

inline TemporaryNameParts ParseTemporaryName(std::string_view name) {
  constexpr std::size_t kDigits = 6, kHashDigits = 16;
  const auto allOf = [](std::string_view text, std::string_view set) {
    return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
  };
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return {};
  const std::string_view middle = name.substr(
      kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  if (middle.size() == kDigits && allOf(middle, "0123456789")) return {true, std::nullopt};
  if (middle.size() != kHashDigits + 1 + kDigits || middle[kHashDigits] != '-' ||
      !allOf(middle.substr(0, kHashDigits), "0123456789abcdef") ||
      !allOf(middle.substr(kHashDigits + 1), "0123456789")) {
    return {};
  }
  std::uint64_t hash = 0;
  for (const char c : middle.substr(0, kHashDigits)) {
    hash = hash * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return {true, hash};
}

// Exactly the names that TemporaryName gives, and no other: a player's own
// "~savemigrate-notes.tmp" is not the tool's.
inline bool IsTemporaryName(std::string_view name) { return ParseTemporaryName(name).ours; }

inline constexpr std::string_view kAsidePrefix = "~savemigrate-aside-";
inline constexpr const char* kAsidePattern = "~savemigrate-aside-*.tmp";

// The name that the save `saveName` (a bare name) takes while it is put aside; a run that
// finds it tells the save by the hashes of the names of the copies in the backup folders.
inline std::string AsideName(std::string_view saveName) {
  char digits[20];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(NameHash(saveName)));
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
