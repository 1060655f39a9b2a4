// The converter as the web page calls it: the core's load and write of one save, and the
// tool's words for each outcome, from the tool's own catalogue. Every answer is UTF-8
// JSON, valid until the next call; the page passes names as UTF-8 too.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/SaveVersions.h"
#include "platform/JsonText.h"
#include "platform/TemporaryName.h"
#include "savedata/FolderNames.h"
#include "savedata/SaveFile.h"
#include "web/src/SaveOrder.h"
#include "words/Messages.h"
#include "words/OutcomeLines.h"
#include "words/ReportText.h"

namespace {

using platform::AppendJsonString;

// {"utf8": ..., "shiftJis": its bytes in hexadecimal, as the tool writes them to a file or a
// pipe, "english": ...}
void AppendLine(std::string& out, const std::string& utf8, std::string_view shiftJis,
                std::string_view english) {
  static const char kHex[] = "0123456789abcdef";
  out += "{\"utf8\":";
  AppendJsonString(out, utf8);
  out += ",\"shiftJis\":\"";
  for (const char c : shiftJis) {
    out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
    out += kHex[c & 0xF];
  }
  out += "\",\"english\":";
  AppendJsonString(out, english);
  out += '}';
}

// The page's name for what a load came to, for the words it shows in its own language.
const char* KindOf(LoadStatus status) {
  switch (status) {
    case LoadStatus::kLoaded:
      return "loaded";
    case LoadStatus::kUnreadable:
      return "empty";
    case LoadStatus::kNotASave:
      return "notASave";
    case LoadStatus::kNewerVersion:
      return "newer";
    case LoadStatus::kUnknownClassId:
    case LoadStatus::kDamaged:
      return "damaged";
    case LoadStatus::kChangedSinceBackup:
      return "changed";
  }
  return "failed";
}

// "kind", "loaded", "goesOn", "line", "report", "version" and "size" (`size`, the bytes of a
// loaded save's conversion) of a load's answer, and for a damaged save "field" (the field or
// part whose read failed) and "offset" (its byte in the file).
void AppendLoad(std::string& json, std::string_view kind, bool loaded,
                const words::LoadLines& lines, std::size_t size = 0,
                const ReadPlace* place = nullptr) {
  json += "\"kind\":";
  AppendJsonString(json, kind);
  if (place) {
    json += ",\"field\":";
    AppendJsonString(json, !place->field.empty() ? place->field
                           : place->path.empty() ? std::string()
                                                 : place->path.back());
    json += ",\"offset\":" + std::to_string(place->offset);
  }
  json += std::string(",\"loaded\":") + (loaded ? "true" : "false");
  json += std::string(",\"goesOn\":") + (lines.goesOn ? "true" : "false");
  json += ",\"line\":";
  if (lines.line) {
    AppendLine(json, lines.line->Utf8(), lines.line->ShiftJis(), lines.line->English());
  } else {
    json += "null";
  }
  json += ",\"report\":";
  AppendJsonString(json, lines.reportOutcome);
  json += ",\"version\":" + (lines.version ? std::to_string(*lines.version) : "null");
  json += ",\"size\":" + std::to_string(loaded ? size : 0);
}

// The `count` names at `names`, each ended by a 0 byte.
std::vector<std::string> NamesAt(const char* names, int count) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) {
    list.emplace_back(names);
    names += list.back().size() + 1;
  }
  return list;
}

// Everything the module keeps from one call of the page to the next, in one object: the
// save being converted, the state its load fills, its conversion, the memory kept for the
// next save, the last answer and the run report so far.
class PageConverter {
 public:
  // Room for a save of `size` bytes, or null when the page's memory cannot hold it.
  std::uint8_t* Input(std::size_t size) {
    output_ = {};
    input_ = std::move(spare_);
    spare_ = {};
    // A larger room is made afresh: the old one's bytes are not worth a copy.
    if (input_.capacity() < size) input_ = {};
    try {
      input_.resize(size);
    } catch (const std::bad_alloc&) {
      input_ = {};
      return nullptr;
    }
    return input_.data();
  }

  // Converts the save in Input's room: the answer of sm_convert.
  const char* Convert(bool changedSinceBackup) {
    std::string json = "{";
    try {
      const LoadOutcome outcome = CheckedAgainstBackup(LoadSave(input_, save_), changedSinceBackup);
      const words::LoadLines lines = words::LinesOfLoad(outcome);
      const bool loaded = outcome.status == LoadStatus::kLoaded;
      // The conversion takes the memory the save was read into, unless lists of the save
      // are left in those bytes: it then writes into memory of its own.
      if (loaded) output_ = BuildSaveBuffer(save_, std::move(input_)).TakeBytes();
      spare_ = std::move(input_);
      input_ = {};
      ResetSaveGlobals(save_);
      const bool damaged =
          outcome.status == LoadStatus::kDamaged || outcome.status == LoadStatus::kUnknownClassId;
      AppendLoad(json, KindOf(outcome.status), loaded, lines, output_.size(),
                 damaged ? &outcome.place : nullptr);
    } catch (const std::exception& error) {  // no memory, ...
      input_ = {};
      output_ = {};
      spare_ = {};
      ResetSaveGlobals(save_);
      json = "{\"kind\":\"failed\",\"loaded\":false,\"goesOn\":false,\"line\":null,\"report\":";
      AppendJsonString(json, std::string("not converted: ") + error.what());
      json += ",\"version\":null,\"size\":0";
    }
    json += '}';
    return Answer(std::move(json));
  }

  const std::uint8_t* Output() const { return output_.data(); }

  // Lets go of the last save and its conversion, whose memory serves the next save.
  void Release() {
    for (std::vector<std::uint8_t>* held : {&input_, &output_}) {
      if (held->capacity() > spare_.capacity()) spare_ = std::move(*held);
      *held = {};
    }
  }

  // Keeps `json` as the last answer, valid until the next.
  const char* Answer(std::string json) {
    answer_ = std::move(json);
    return answer_.c_str();
  }

  // The run report so far, which ReportText writes and then starts afresh.
  words::ReportContent& Report() { return report_; }

  const char* ReportText() {
    std::string text = words::ReportText(report_);
    report_ = {};
    return Answer(std::move(text));
  }

 private:
  std::vector<std::uint8_t> input_;  // the save the page is about to convert
  // The memory of the last save or its conversion, kept for the next save's room: the
  // module's memory never shrinks anyway, and a room already there needs no filling.
  std::vector<std::uint8_t> spare_;
  std::vector<std::uint8_t> output_;  // its conversion, once converted
  SaveGlobalState save_;              // each load resets and refills it
  std::string answer_;                // the last answer's JSON
  words::ReportContent report_;       // the run report's files and kept files so far
};

// The page's one converter: made at its first call, kept for the page's life.
PageConverter& Converter() {
  static PageConverter converter;
  return converter;
}

const char* Answer(std::string json) { return Converter().Answer(std::move(json)); }

}  // namespace

extern "C" {

// Room for a save of `size` bytes, to be filled by the page before sm_convert; null when
// the page's memory cannot hold it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* sm_input(std::size_t size) { return Converter().Input(size); }

// Converts the save in sm_input's room, as the tool converts a file; `changedSinceBackup`
// says that the file is no longer the one its backup copy holds, so that it is not
// converted, whatever the load found, and the run ends:
//   {"kind": what it came to, in the page's names (KindOf), "field" and "offset" where
//    the save is damaged, "loaded": bool, "goesOn": bool, "line": {utf8, english} or null,
//    "report": words, "version": number or null, "size": bytes of the conversion}
// A loaded save's conversion is then at sm_output. Memory that runs out ends the run, as
// in the tool.
EMSCRIPTEN_KEEPALIVE const char* sm_convert(int changedSinceBackup) {
  return Converter().Convert(changedSinceBackup != 0);
}

// The answer of sm_convert for a file that the browser could not read, `why` telling how.
EMSCRIPTEN_KEEPALIVE const char* sm_unreadable(const char* why) {
  std::string json = "{";
  AppendLoad(json, "unreadable", false, words::UnreadableLines(why));
  json += '}';
  return Answer(std::move(json));
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* sm_output() { return Converter().Output(); }

// Lets go of the last save and its conversion, whose memory serves the next save.
EMSCRIPTEN_KEEPALIVE void sm_release() { Converter().Release(); }

// A line of the run that does not come from a load: `kind` names it, `argument` is the
// file or backup folder's name it shows, if any.
EMSCRIPTEN_KEEPALIVE const char* sm_line(const char* kind, const char* argument) {
  using namespace words;
  const std::string_view k = kind;
  const std::string name = argument;
  std::string json;
  // A file name is shown as the system names it, in both forms.
  const auto named = [&](const Text& before, const Text& after) {
    AppendLine(json, std::string(before.utf8) + name + std::string(after.utf8),
               std::string(before.shiftJis) + name + std::string(after.shiftJis), after.english);
  };
  const auto after = [&](const Text& text) {
    AppendLine(json, name + std::string(text.utf8), name + std::string(text.shiftJis),
               text.english);
  };
  const auto plain = [&](const Text& text) {
    AppendLine(json, std::string(text.utf8), text.shiftJis, text.english);
  };
  if (k == "converting") {
    after(kConverting);
  } else if (k == "restoring") {
    after(kRestoring);
  } else if (k == "conversionFailed") {
    plain(kConversionFailed);
  } else if (k == "restoreFailed") {
    plain(kRestoreFailed);
  } else if (k == "completed") {
    plain(kCompleted);
  } else if (k == "backupLimit") {
    plain(kBackupLimit);
  } else if (k == "backupFolderFailed") {
    plain(kBackupFolderFailed);
  } else if (k == "backupCopyFailed") {
    named(kBackupCopyBefore, kBackupCopyAfter);
  } else if (k == "folderBusy") {
    plain(kFolderBusy);
  } else if (k == "folderUnreadable") {
    plain(kToolFolderUnreadable);
  } else if (k == "restored") {
    named(kBackupNamedBefore, kRestoredAfter);
  } else if (k == "backupNotFound") {
    named(kBackupNamedBefore, kBackupNotFoundAfter);
  } else if (k == "reportPlace") {
    named(kReportBefore, kReportAfter);
  } else if (k == "kept") {
    named(kKeptBefore, kKeptAfter);
  } else {
    json = "null";
  }
  return Answer(std::move(json));
}

// The names among `names` (each ended by a 0 byte, `count` of them) that a run takes, in
// the tool's order: all "*.ini" first, then "*.sav", then "*.cmsave", each by name. Answers
// a JSON array of their indices.
EMSCRIPTEN_KEEPALIVE const char* sm_save_order(const char* names, int count) {
  std::string json = "[";
  for (const std::size_t index : web::SaveOrder(NamesAt(names, count))) {
    if (json.size() > 1) json += ',';
    json += std::to_string(index);
  }
  json += ']';
  return Answer(std::move(json));
}

// The names of the backup folders that a run makes, in the order it tries them: a JSON array.
EMSCRIPTEN_KEEPALIVE const char* sm_backup_names() {
  std::string json = "[";
  for (int number = kFirstBackupNumber; number <= kLastBackupNumber; ++number) {
    if (json.size() > 1) json += ',';
    AppendJsonString(json, BackupName(number));
  }
  json += ']';
  return Answer(std::move(json));
}

// Whether `name` is that of a backup folder, one that a run makes or one made by hand
// (Backup00), letter case and all: 1 or 0.
EMSCRIPTEN_KEEPALIVE int sm_is_backup_name(const char* name) {
  return BackupNumber(name).has_value() ? 1 : 0;
}

// What the file `name` beside the saves is, by its name, as the tool tells its temporary
// files: null when it is none of them; else a JSON array of the indices of the names among
// `names` (as for sm_save_order: the saves and their backup copies) that it may have been
// made for. That is the one whose hash its name carries; every one for a name of an earlier
// version, which carries none; and the save it is named after, for the form of still
// earlier versions, which is the tool's only beside that save.
EMSCRIPTEN_KEEPALIVE const char* sm_leftover(const char* name, const char* names, int count) {
  const std::vector<std::string> list = NamesAt(names, count);
  const platform::TemporaryNameParts parts = platform::ParseTemporaryName(name);
  const std::string_view owner = platform::OldTemporaryOwner(name);
  std::vector<std::size_t> madeFor;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (parts.ours ? !parts.forHash || platform::NameHash(list[i]) == *parts.forHash
                   : !owner.empty() && list[i] == owner) {
      madeFor.push_back(i);
    }
  }
  if (!parts.ours && madeFor.empty()) return Answer("null");
  std::string json = "[";
  for (const std::size_t index : madeFor) {
    if (json.size() > 1) json += ',';
    json += std::to_string(index);
  }
  json += ']';
  return Answer(std::move(json));
}

// The name of the temporary file numbered `number` (kept to six digits) that a run makes
// beside the file `forName`, as the tool names it: a JSON string.
EMSCRIPTEN_KEEPALIVE const char* sm_temporary_name(const char* forName, unsigned number) {
  std::string json;
  AppendJsonString(json, platform::TemporaryName(number, forName));
  return Answer(std::move(json));
}

// {"name": ..., "version": ..., "saveVersion": the newest layout, "headerSize": the bytes
// of a save that sm_header reads}
EMSCRIPTEN_KEEPALIVE const char* sm_about() {
  return Answer(std::string("{\"name\":\"") + SAVEMIGRATE_NAME + "\",\"version\":\"" +
                SAVEMIGRATE_VERSION + "\",\"saveVersion\":" + std::to_string(kSaveVersion) +
                ",\"headerSize\":" + std::to_string(kSaveHeaderSize) + "}");
}

// What the first `size` bytes at `bytes` of a file tell of it, as a load reads them:
// {"kind": the load's kind (KindOf) so far, "version": number or null}.
EMSCRIPTEN_KEEPALIVE const char* sm_header(const std::uint8_t* bytes, std::size_t size) {
  const SaveHeader header = ReadSaveHeader({bytes, size});
  std::string json = "{\"kind\":";
  AppendJsonString(json, KindOf(header.status));
  json += ",\"version\":" + (header.version ? std::to_string(*header.version) : "null") + "}";
  return Answer(std::move(json));
}

// The report's words for what a run did to a file, beside those of its loads, as the tool
// writes them: {"converted": ..., "restored": ..., ...}.
EMSCRIPTEN_KEEPALIVE const char* sm_words() {
  namespace outcomes = words::outcomes;
  const std::pair<const char*, std::string_view> all[] = {
      {"converted", outcomes::kConverted},
      {"restored", outcomes::kRestored},
      {"notConverted", outcomes::kNotConverted},
      {"notRestored", outcomes::kNotRestored},
      {"notReached", outcomes::kNotReached},
      {"backupIncomplete", outcomes::kBackupIncomplete},
      {"restoreEndedLater", outcomes::kRestoreEndedLater},
      {"notWritten", outcomes::kNotWritten},
      {"notBackedUp", outcomes::kNotBackedUp},
      {"changedWhileRunning", outcomes::kChangedWhileRunning},
  };
  std::string json = "{";
  for (const auto& [key, text] : all) {
    if (json.size() > 1) json += ',';
    AppendJsonString(json, key);
    json += ':';
    AppendJsonString(json, text);
  }
  json += '}';
  return Answer(std::move(json));
}

// A file of the run report that sm_report makes next, in the run's order: its size, and its
// versions before and after, each -1 when unknown.
EMSCRIPTEN_KEEPALIVE void sm_report_entry(const char* name, double size, int before, int after,
                                          const char* outcome) {
  const auto known = [](int version) {
    return version < 0 ? std::nullopt : std::optional<std::uint32_t>(version);
  };
  Converter().Report().entries.push_back(
      {name,
       size < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(size)),
       known(before), known(after), outcome});
}

// A file that a stopped run left as `foundAs`, kept under the name `keptAs`, for sm_report.
EMSCRIPTEN_KEEPALIVE void sm_report_kept(const char* foundAs, const char* keptAs) {
  Converter().Report().kept.emplace_back(foundAs, keptAs);
}

// The run report's text, as the tool writes it, with the files and kept files given since
// the last one and Windows line ends; `gloss` is the last line in English, if it needs one.
EMSCRIPTEN_KEEPALIVE const char* sm_report(const char* date, const char* system, const char* folder,
                                           const char* run, const char* backup,
                                           const char* lastLine, const char* gloss, int exitCode) {
  words::ReportContent& report = Converter().Report();
  report.program = std::string(SAVEMIGRATE_NAME) + " " + SAVEMIGRATE_VERSION;
  report.date = date;
  report.system = system;
  report.folder = folder;
  report.run = run;
  report.backup = backup;
  report.lastLine = lastLine;
  report.lastLineGloss = gloss;
  report.exitCode = exitCode;
  report.lineEnd = "\r\n";
  return Converter().ReportText();
}

}  // extern "C"
