// Prints the tool's message catalogue, for the checks of the packages and the documents:
// each text's UTF-8 form (a text with line ends of its own as one line per part) and each
// English gloss, one a line, then the usage's lines. With --completed: the completion line's
// Shift-JIS bytes alone, as a pipe gets them, without the line end. With --lines-table: the
// players' guide's table of every line, in Markdown; with --usage: the usage's lines as the
// guide shows them. The documents' check compares both with the guide.
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "words/Messages.h"

namespace {

using words::Text;

// A piece of a line as the guide shows it: a text of the catalogue, or what the tool puts
// between two texts (a file's name, a folder's, a number).
struct Piece {
  const Text* text = nullptr;
  std::string_view placeholder = {};
};

// A row of the table: the line's pieces, and what it tells the player.
struct Row {
  std::vector<Piece> pieces;
  std::string_view meaning;
};

std::vector<Row> LinesTable() {
  using namespace words;
  const Piece name{nullptr, "NAME"};
  const Piece backup{nullptr, "BackupNN"};
  return {
      {{name, {&kConverting}}, "NAME is being converted. One such line comes before each file."},
      {{{&kLoadFailed}}, "The run goes on."},
      {{{&kNotASaveFile}}, "The run goes on."},
      {{{&kNewerVersion}}, "Its version is above the newest one the tool knows. The run goes on."},
      {{{&kInvalidClassId}, {nullptr, "N"}}, "The save is damaged; the error line follows."},
      {{{&kConversionFailed}},
       "The save is damaged or cut short, the converted file could not be written (a full disk, "
       "say), or the game changed the save meanwhile. The saves before it are converted. When "
       "the system could not make all the conversions last on the disk at once, none is "
       "converted. Exit code 1."},
      {{{&kCompleted}}, "Every file has been processed. Exit code 0."},
      {{{&kConvertedNamesNotDurable}},
       "Every save is converted, but the system could not make sure that the folder's new "
       "entries last on the disk. Restart the computer normally before you play; the report "
       "says why. Exit code 1."},
      {{{&kBackupLimit}}, "Nothing was done. Exit code 1."},
      {{{&kBackupFolderFailed}},
       "Or it could not be made sure to last on the disk. Nothing was converted. Exit code 1."},
      {{{&kBackupCopyBefore}, name, {&kBackupCopyAfter}},
       "NAME could not be copied into the backup folder: it is a folder, a device or another "
       "entry that is no file, or the disk is full. Exit code 1."},
      {{{&kFolderBusy}}, "The tool was started twice; let the first run finish. Exit code 1."},
      {{{&kToolFolderUnreadable}},
       "The tool could not find its own folder, or could not list it to its end. It never "
       "works on another folder instead. Exit code 1."},
      {{{&kLinkLeft}},
       "The save is a link (a shortcut the system follows) to a file in another folder; the "
       "tool works on its own folder only. The backup holds the file's content. The run goes "
       "on."},
      {{{&kKeptBefore}, name, {&kKeptAfter}},
       "NAME may hold what another program wrote, or what the disk kept of the tool's file; the "
       "tool did not remove it."},
      {{{&kReportBefore}, {nullptr, "BackupNN\\savemigrate-report.txt"}, {&kReportAfter}},
       "The run report, in the new backup folder (`BackupNN/savemigrate-report.txt` on Linux): "
       "see [the run report](#the-run-report). Shown last, on a console only."},
      {{name, {&kRestoring}},
       "NAME is being put back from the backup. One such line comes before each file of the "
       "backup."},
      {{{&kBackupNamedBefore}, backup, {&kRestoredAfter}},
       "Done. Your saves as they were before are in the new backup folder. Exit code 0."},
      {{{&kBackupNamedBefore}, name, {&kBackupNotFoundAfter}},
       "NAME is not there, or it is no folder, or a link to one elsewhere. Check the name: only "
       "a backup folder beside the tool can be restored. Exit code 1."},
      {{{&kBackupNamedBefore}, name, {&kBackupUnreadableAfter}},
       "The folder is there, but the tool could not open it or list it to its end. Exit code "
       "1."},
      {{{&kRestoreFailed}},
       "A file of the backup could not be read or put back, or the game changed a save "
       "meanwhile. Exit code 1."},
      {{{&kRestoredButLinks}},
       "The saves that are links were left as they are, with the link line; every other file "
       "of the backup is back. Exit code 1."},
      {{{&kRestoredNamesNotDurable}},
       "Every file of the backup is put back, but the system could not make sure that the "
       "folder's new entries last on the disk. Exit code 1."},
  };
}

// A line as the table's first column shows it: each of its lines in code, joined by " / ".
std::string LineCell(const Row& row) {
  std::string line;
  for (const Piece& piece : row.pieces) line += piece.text ? piece.text->utf8 : piece.placeholder;
  std::string cell;
  std::string_view rest = line;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (!cell.empty()) cell += " / ";
    cell += "`" + std::string(rest.substr(0, end)) + "`";
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  return cell;
}

// The gloss a console adds is that of the line's last text that has one.
std::string_view GlossOf(const Row& row) {
  std::string_view gloss;
  for (const Piece& piece : row.pieces) {
    if (piece.text && !piece.text->english.empty()) gloss = piece.text->english;
  }
  return gloss;
}

// Fails when a text of the catalogue is in no row, so that a new line cannot be left out.
int PrintLinesTable() {
  const std::vector<Row> rows = LinesTable();
  for (const Text* text : words::kAllTexts) {
    bool shown = false;
    for (const Row& row : rows) {
      for (const Piece& piece : row.pieces) shown = shown || piece.text == text;
    }
    if (!shown) {
      std::fprintf(stderr, "print_messages: no row of the lines table shows \"%.*s\"\n",
                   static_cast<int>(text->utf8.size()), text->utf8.data());
      return 1;
    }
  }
  std::printf("| Line | In English | What happened |\n|---|---|---|\n");
  for (const Row& row : rows) {
    const std::string_view gloss = GlossOf(row);
    std::printf("| %s | %.*s | %.*s |\n", LineCell(row).c_str(), static_cast<int>(gloss.size()),
                gloss.data(), static_cast<int>(row.meaning.size()), row.meaning.data());
  }
  return 0;
}

void PrintTexts(const std::vector<const Text*>& texts, bool withGlosses) {
  for (const Text* text : texts) {
    std::string_view rest = text->utf8;
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      const std::string_view part = rest.substr(0, end);
      if (!part.empty()) std::printf("%.*s\n", static_cast<int>(part.size()), part.data());
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    if (withGlosses && !text->english.empty()) {
      std::printf("%.*s\n", static_cast<int>(text->english.size()), text->english.data());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--completed") {
    std::fwrite(words::kCompleted.shiftJis.data(), 1, words::kCompleted.shiftJis.size(), stdout);
    return 0;
  }
  if (mode == "--lines-table") return PrintLinesTable();
  std::vector<const Text*> usage;
  for (const Text& line : words::kUsage) usage.push_back(&line);
  if (mode == "--usage") {
    PrintTexts(usage, false);
    return 0;
  }
  std::vector<const Text*> texts(std::begin(words::kAllTexts), std::end(words::kAllTexts));
  texts.insert(texts.end(), usage.begin(), usage.end());
  PrintTexts(texts, true);
  return 0;
}
