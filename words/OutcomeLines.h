// What the load of a save came to, in the tool's words: the line shown after the file's
// "converting" line, the run report's outcome, and whether the run goes on. It knows no
// file and no console, so that every front end that converts saves (the console tool, the
// web page) says the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/ReadTrace.h"
#include "archive/SaveVersions.h"
#include "savedata/SaveFile.h"
#include "words/Messages.h"

namespace words {

// The run report's words for what a run did to a file, beside those of its load, for the
// tool and the web page alike.
namespace outcomes {
inline constexpr std::string_view kConverted = "converted";
inline constexpr std::string_view kRestored = "restored from the backup";
inline constexpr std::string_view kNotConverted = "not converted";  // a conversion's, and
inline constexpr std::string_view kNotRestored = "not restored";    // a restore's, followed by
// the reason: one of these, or ": " and the failure
inline constexpr std::string_view kNotReached =
    ": the run ended before this file, at an earlier file's failure";
inline constexpr std::string_view kBackupIncomplete = ": the backup could not be completed";
inline constexpr std::string_view kRestoreEndedLater =
    ": the restore ended at a later file's failure";
// Followed by the failure.
inline constexpr std::string_view kNotWritten = "not written: ";
inline constexpr std::string_view kNotBackedUp = "not backed up: ";
inline constexpr std::string_view kLinkLeft = "left as it is: it is a link to a file elsewhere";
inline constexpr std::string_view kChangedSinceBackup =
    "left as another program wrote it: it changed after its backup copy was made";
inline constexpr std::string_view kChangedWhileRunning =
    "left as another program wrote it: it changed while the run worked";
}  // namespace outcomes

struct LoadLines {
  std::optional<CatalogueLine> line;  // shown when the load refused the file
  // What the report says of the file; empty for a loaded one, whose write-back tells.
  std::string reportOutcome;
  std::optional<std::uint32_t> version;  // the version the report shows, when known
  // False when the run ends here with the conversion error, whose line follows.
  bool goesOn = true;
};

inline LoadLines LinesOfLoad(const LoadOutcome& outcome) {
  const std::string version = std::to_string(outcome.version);
  switch (outcome.status) {
    case LoadStatus::kLoaded:
      return {std::nullopt, "", outcome.version, true};
    case LoadStatus::kUnreadable:  // from bytes: none at all (see UnreadableLines)
      return {CatalogueLine{&kLoadFailed, ""}, "left as it is: it is empty", std::nullopt, true};
    case LoadStatus::kNotASave:
      return {CatalogueLine{&kNotASaveFile, ""},
              "left as it is: it is not a save file (its first value is not " +
                  std::to_string(kSaveMagic) + ")",
              std::nullopt, true};
    case LoadStatus::kNewerVersion:
      return {CatalogueLine{&kNewerVersion, ""},
              "left as it is: its version " + version + " is newer than this tool reads (" +
                  std::to_string(kSaveVersion) + ")",
              outcome.version, true};
    case LoadStatus::kUnknownClassId:
      return {CatalogueLine{&kInvalidClassId, std::to_string(outcome.classId)},
              "damaged: an object of unknown ClassID " + std::to_string(outcome.classId) + " at " +
                  DescribePlace(outcome.place),
              outcome.version, false};
    case LoadStatus::kDamaged:
      return {std::nullopt, "damaged: " + DescribePlace(outcome.place), outcome.version, false};
    case LoadStatus::kChangedSinceBackup:
      return {std::nullopt, std::string(outcomes::kChangedSinceBackup), std::nullopt, false};
  }
  return {std::nullopt, "", std::nullopt, false};
}

// A file that could not be read, `why` telling the step and the reason: refused as an
// empty one is, with the reason in the report.
inline LoadLines UnreadableLines(const std::string& why) {
  return {CatalogueLine{&kLoadFailed, ""}, "left as it is: it could not be read: " + why,
          std::nullopt, true};
}

}  // namespace words
