#include "tool/ConversionPhase.h"

#include <exception>

#include "archive/SaveVersions.h"
#include "platform/Backup.h"
#include "platform/Queries.h"
#include "platform/Status.h"
#include "platform/WriteBack.h"
#include "savedata/SaveFile.h"
#include "tool/Console.h"
#include "tool/SaveFileAccess.h"
#include "words/OutcomeLines.h"

namespace {

// Prints what the load of a save that is not converted came to, and tells the report.
// True when the run goes on with the next file; false when the conversion error ends it
// (that line is the caller's, after the saves converted so far are put in place).
bool ReportLoad(const std::string& name, const SaveFileLoad& outcome, RunReport& report,
                console::Console& console) {
  if (outcome.status == LoadStatus::kLoaded) return true;
  const words::LoadLines lines = outcome.status == LoadStatus::kUnreadable && outcome.unread
                                     ? words::UnreadableLines(report.Describe(*outcome.unread))
                                     : words::LinesOfLoad(outcome);
  if (lines.line) console.PrintLine(*lines.line);
  report.Outcome(name, lines.reportOutcome, lines.version);
  return lines.goesOn;
}

}  // namespace

bool ConvertSaveFiles(platform::Environment& env, const std::string& programDir,
                      const std::vector<std::string>& saveFileNames,
                      const platform::BackupCopies& backup, RunReport& report,
                      console::Console& console) {
  // Each conversion is written beside its save at once; all are put in place together at
  // the end, or when a conversion error ends the run: then the saves converted before it
  // are put in place, as if each had been replaced on its own.
  platform::WriteBack writeBack(env);
  std::vector<std::string> staged;
  // The state of the save being converted: each load resets and refills it.
  SaveGlobalState saveGlobals;
  for (const std::string& name : saveFileNames) {
    console.PrintConverting(name);
    const std::string path = programDir + name;
    // A link's file lies in a folder that this run does not hold: the link and that file
    // stay as they are (the backup holds the file's content).
    const bool link = platform::IsLink(path);
    if (link && backup.WasLink(name)) {
      console.PrintLinkLeft();
      report.Outcome(name, std::string(words::outcomes::kLinkLeft));
      continue;
    }
    bool goesOn = false;
    if (link) {
      // A file that became a link after its backup copy was made is another file now.
      report.Outcome(name, std::string(words::outcomes::kChangedSinceBackup));
    } else {
      try {
        // Only the file that the backup holds is converted: one the game wrote since ends
        // the run.
        SaveFileLoad outcome =
            LoadSaveFile(env, path, saveGlobals, backup.IdentityOf(name), backup.CopyOf(name));
        // A file whose load fails is left as it is.
        goesOn = ReportLoad(name, outcome, report, console);
        if (goesOn && outcome.status == LoadStatus::kLoaded) {
          // A conversion that cannot be written (a full disk) ends the run like damage; so
          // does a failed flush of an earlier one, which its staging may come to.
          const platform::Status written =
              StageSaveFile(path, saveGlobals, outcome.file, writeBack, backup.CopyOf(name));
          if (written) {
            staged.push_back(name);
            report.Outcome(name, std::string(words::outcomes::kConverted), outcome.version,
                           kSaveVersion);
          } else if (written.failure().item == staged.size()) {  // its own, not an earlier one's
            report.Outcome(
                name,
                std::string(words::outcomes::kNotWritten) + report.Describe(written.failure()),
                outcome.version);
          } else {
            report.Outcome(name, "", outcome.version);
          }
          goesOn = static_cast<bool>(written);
        }
      } catch (const std::exception& error) {  // no memory, ...
        report.Outcome(name, std::string(words::outcomes::kNotConverted) + ": " + error.what());
        goesOn = false;
      }
    }
    if (!goesOn) {
      static_cast<void>(report.Commit(writeBack, staged, std::string(words::outcomes::kConverted),
                                      console));  // the error line in any case
      console.PrintConversionFailed();
      return false;
    }
  }
  switch (report.Commit(writeBack, staged, std::string(words::outcomes::kConverted), console)) {
    case RunReport::Placed::kAll:
      return true;
    case RunReport::Placed::kAllNamesUnsure:
      console.PrintConvertedNamesNotDurable();
      return false;
    case RunReport::Placed::kStoppedAtAFailure:
      break;
  }
  console.PrintConversionFailed();
  return false;
}
