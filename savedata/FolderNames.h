// The names a run goes by in the folder of the saves: which files are saves, and what its
// backup folders are called. The console tool, the web page and the tests' tools all take
// them from here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `c` with an ASCII capital made small: names are compared so where letter case does not count.
inline char FoldedAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The saves of a folder: every name that one of these matches, ASCII letters in any case,
// all of the first pattern first. Each is "*" and the ending.
inline constexpr const char* kSaveFilePatterns[] = {"*.ini", "*.sav", "*.cmsave"};

// Whether `name` ends with the ending of `pattern` (one of kSaveFilePatterns), ASCII letters
// in any case.
inline bool MatchesSavePattern(std::string_view name, std::string_view pattern) {
  const std::string_view ending = pattern.substr(1);
  if (name.size() < ending.size()) return false;
  const std::string_view end = name.substr(name.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (FoldedAscii(end[i]) != ending[i]) return false;
  }
  return true;
}

inline bool IsSaveName(std::string_view name) {
  for (const char* pattern : kSaveFilePatterns) {
    if (MatchesSavePattern(name, pattern)) return true;
  }
  return false;
}

// A run backs its saves up into the lowest free one of Backup01 to Backup99.
inline constexpr std::string_view kBackupPrefix = "Backup";
inline constexpr int kFirstBackupNumber = 1;
inline constexpr int kLastBackupNumber = 99;

// "Backup" and `number` (0 to 99) in two digits.
inline std::string BackupName(int number) {
  return std::string(kBackupPrefix) + static_cast<char>('0' + number / 10) +
         static_cast<char>('0' + number % 10);
}

// The number of a backup folder's name, "Backup" and any two digits (a run makes 01 to 99;
// a Backup00 made by hand is one too); none for any other name. `prefixInAnyCase`: the
// prefix's ASCII letters in any case, as a system that tells no names by case takes them.
inline std::optional<int> BackupNumber(std::string_view name, bool prefixInAnyCase = false) {
  if (name.size() != kBackupPrefix.size() + 2) return std::nullopt;
  for (std::size_t i = 0; i < kBackupPrefix.size(); ++i) {
    const bool same = prefixInAnyCase ? FoldedAscii(name[i]) == FoldedAscii(kBackupPrefix[i])
                                      : name[i] == kBackupPrefix[i];
    if (!same) return std::nullopt;
  }
  const char tens = name[kBackupPrefix.size()], ones = name[kBackupPrefix.size() + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
  return (tens - '0') * 10 + (ones - '0');
}

// Whether `name` is that of a backup folder that a run makes: Backup01 to Backup99, exactly.
inline bool IsMadeBackupName(std::string_view name) {
  const std::optional<int> number = BackupNumber(name);
  return number && *number >= kFirstBackupNumber && *number <= kLastBackupNumber;
}
