// What the tool asks of the operating system: finding its folder, holding it for one run,
// listing saves, backing them up, reading them and putting their conversions in place.
// The steps of each are written once (Files.cpp) over the system calls of System.h, those
// that tests can make fail passing through FileSteps.h; only the console and process calls
// below are per system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Operation.h"
#include "platform/Paths.h"
#include "platform/System.h"

namespace platform {

// The types of System.h that the tool works with; the calls there are the layer's own.
using sys::EntryKind;
using sys::File;
using sys::FileIdentity;
using sys::HoldResult;

// Why a file step failed: the step, the path it worked on, and the system's own reason
// (errno on Linux, GetLastError on Windows) with its text. Code 0 for a step that failed
// for a reason of the tool's own: a file that changed, one that is no regular file, an
// injected failure.
struct Failure {
  Operation operation = Operation::kHold;
  std::string path;
  int code = 0;
  std::string text;
  // Where a file that another program wrote was taken out of the save's place and could not
  // be put back: the path it is kept at, which the player must be told.
  std::string kept;
  // Whether the file staged for `path` is in its place all the same (the other program's
  // file being kept).
  bool placed = false;
};

// What a file step answers: success, or the failure and why.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  explicit Status(Failure failure) : failed_(true), failure_(std::move(failure)) {}
  explicit operator bool() const { return !failed_; }
  const Failure& failure() const { return failure_; }
  void MarkPlaced() { failure_.placed = true; }

 private:
  bool failed_ = false;
  Failure failure_;
};

// A failure of `operation` on `path` for the reason the system gave just now.
Status SystemFailure(Operation operation, const std::string& path);
// A failure of the tool's own finding, with `why` for its text.
Status ToolFailure(Operation operation, const std::string& path, const std::string& why);

// --- The process

// Standard input, output and error that the process was started without are opened on the
// null device (Linux) or set to no handle (Windows), before anything else is opened: no
// file of the run can then take their place and receive the console's lines. False when
// that cannot be done: the run must then touch nothing.
bool KeepStandardStreams();

// Asks the heap to keep the memory that is freed for later allocations rather than give
// it back to the system at once: each save's records are freed just before the next
// save's are made, and fresh pages from the system cost far more than reused ones.
void KeepFreedMemory();
// A console that goes away (standard output closed, the terminal hung up) does not end
// the run: its lines are lost, the work goes on.
void KeepRunningWithoutConsole();

// --- The program's folder

// The separator between a folder and a name ('/' on Linux, '\\' on Windows; paths are cut
// as Paths.h cuts them), and the full path of the running program's own file (empty if it
// cannot be found).
using sys::PathSeparator;
using sys::ProgramPath;
// Whether the system takes two names for the same one: letter case aside on Windows.
using sys::SameName;

// A folder of the run, reached through a handle open on it rather than by its path, for as
// long as this lives: a user who owns a folder on the way, and renames it or puts a link in
// its place meanwhile, cannot lead a run as root to another folder. Its entries are
// addressed as Path() + name: on Linux the open folder in /proc (/proc/self/fd/N/), on
// Windows its own path, which the open handle keeps from being renamed.
class PinnedPaths;
class PinnedFolder {
 public:
  PinnedFolder() = default;
  ~PinnedFolder();
  PinnedFolder(const PinnedFolder&) = delete;
  PinnedFolder& operator=(const PinnedFolder&) = delete;

  // Where its entries are reached, ending with the separator.
  const std::string& Path() const { return path_; }

 private:
  friend Status PinFolder(const std::string& path, PinnedFolder& folder, PinnedPaths* paths);
  friend HoldResult HoldFolder(const std::string& dir, PinnedFolder& hold, PinnedPaths* paths);
  void Pin(sys::File handle, const std::string& dir, PinnedPaths* paths);
  sys::File handle_;
  std::string path_;
  PinnedPaths* paths_ = nullptr;  // where it is noted while it lives, if anywhere
};

// The pinned folders of one run, each with the path the player knows it by where the path
// its entries are reached through differs (on Linux, /proc/self/fd/N/). The run makes one
// and hands it to each pin it takes; reports and logs show only the players' paths.
class PinnedPaths {
 public:
  PinnedPaths();
  ~PinnedPaths();
  PinnedPaths(const PinnedPaths&) = delete;
  PinnedPaths& operator=(const PinnedPaths&) = delete;

  // `path` as the player knows it: a pinned folder's Path() at its start, with or without
  // the separator, is put back as that folder's own path.
  std::string Shown(const std::string& path) const;

 private:
  friend class PinnedFolder;
  struct Entry {
    std::string path, shown;
  };
  std::vector<Entry> entries_;
};

// Pins the folder at `path` itself: never a link there (nor on Windows a junction), and
// notes it in `paths`, when given. A step of its caller, with no failure point of its own.
Status PinFolder(const std::string& path, PinnedFolder& folder, PinnedPaths* paths = nullptr);

// Holds the folder `dir` (ending with the separator; the program's) for this run alone,
// until `hold` ends or the process does, and pins it, noted in `paths` when given. A run
// that does not get the hold must touch nothing.
HoldResult HoldFolder(const std::string& dir, PinnedFolder& hold, PinnedPaths* paths = nullptr);
// Whether the pinned `folder` holds the running program itself, under its name: the folder
// held is then the program's, whatever changed on the way since its path was found.
bool HoldsTheProgram(const PinnedFolder& folder);

// Removes the temporary files that a killed run left in the backup folder `dir`: regular
// files whose names are exactly the tool's temporary form. Only a run that holds the folder
// may call it: then no other run can be writing them. Nothing but the tool's own copies and
// reports is ever staged there.
void RemoveLeftoverTemporaryFiles(const std::string& dir);

// Converts a save's bytes, in place, as the tool would; false for bytes it would not convert.
using ConvertBytes = std::function<bool(std::vector<std::uint8_t>& bytes)>;
// A leftover that another program's file may be: its name, and the name it is kept under.
struct KeptLeftover {
  std::string leftover;
  std::string keptAs;
};
// The same beside the saves, where a killed run may also have left a save it took out of
// its place, and where a game's save may have come under a temporary name at the instant
// the run was killed. A leftover is removed only when it holds nothing that is not elsewhere:
// it is empty, or the first bytes (or all) of the save it was made for as it is now, of that
// save's copy in one of `backupDirs`, or of that save's conversion by `convert`. Any other is
// kept under a name the player sees (KeepVisible) and answered. Each leftover's name tells
// which file it was made for, among `saveNames` and the copies in `backupDirs` (the names
// that match `savePatterns`); the tool's temporary form of earlier versions tells none: then
// each is tried.
std::vector<KeptLeftover> SettleLeftoverTemporaryFiles(const std::string& dir,
                                                       const std::vector<std::string>& saveNames,
                                                       const std::vector<std::string>& backupDirs,
                                                       std::span<const char* const> savePatterns,
                                                       const ConvertBytes& convert);

// Whether a save lies aside in `dir` (on Windows, where a save is put aside for a moment to
// be replaced: see WriteBack::Commit), as a run killed meanwhile leaves it.
bool HasSetAsideSaves(const std::string& dir);
// Settles the saves set aside in `dir`, each of which tells by its name the save it was, among
// the names of the copies in `backupDirs`: one whose save is not in its place goes back under
// the save's name; one whose save is back in its place is removed where its bytes are those
// of that save's copy in one of `backupDirs`, and is otherwise kept under a name the player
// sees (KeepVisible) and answered. Only a run that holds the folder may call it.
// `allBack` tells whether every save found only aside is back under its name: one that
// could not be put back (another program holds it) stays aside, and the run must then touch
// nothing. One whose name neither a backup copy nor a save there tells is kept too.
std::vector<KeptLeftover> PutBackSetAsideSaves(const std::string& dir,
                                               const std::vector<std::string>& backupDirs,
                                               std::span<const char* const> savePatterns,
                                               bool& allBack);

// Appends the bare names of the entries of `dir` (ending with the separator) whose names
// match the wildcard `pattern` ('*' and '?', ASCII letters compared without regard to
// case). Entries of every kind are listed. A failure if the folder could not be read to
// its end; a pattern that matches nothing is none.
Status ListMatching(const std::string& dir, const std::string& pattern,
                    std::vector<std::string>& names);

// Whether anything at all exists at `path`; any failure counts as nothing.
bool PathExists(const std::string& path);
// Whether the entry at `path` is a symbolic link (on Windows, a link or a junction).
bool IsLink(const std::string& path);
// Whether `path` is a regular file, or a link to one.
bool LeadsToAFile(const std::string& path);
// Whether the entry at `path` itself (not what a link there points to) is the regular file
// that was opened as `identity`.
bool IsEntryOf(const std::string& path, const FileIdentity& identity);
// What is at `path` itself (see sys::KindOf); any failure counts as nothing.
EntryKind KindOf(const std::string& path);
// Whether `a` and `b` name one and the same folder, however each path spells it (case,
// separators, links on the way); a path that names nothing is no folder.
bool SameFolder(const std::string& a, const std::string& b);

// Whether the process may open the handles that a run needs at the least (a file being
// read, one written, a listing, a folder's flush): a run that may not touches nothing.
bool EnoughHandlesForARun();

// --- Reading and replacing a save

// A save opened for reading: a regular file, and what it was when it was opened.
struct InputFile {
  std::string path;
  sys::File file;
  FileIdentity identity;
};
// A failure if nothing can be opened at `path` or what is there is not a regular file.
Status OpenInputFile(const std::string& path, InputFile& input);
// Reads on until `content` holds `total` bytes of the file, or all of it if it is shorter.
// A failure on a read error, or if the file ends before the size it had when it was opened.
Status ReadUpTo(InputFile& input, std::vector<std::uint8_t>& content, std::size_t total);

// The one way the tool writes a file: the backup copies, the conversions, the copies a
// restore puts back and the run report. Each file is written to a temporary file beside the
// one it stands for, and they are put in place all together by Commit, in this order:
//   1. Stage: the temporary file is made, given its attributes and written; the disk starts
//      on it at once, while the next file is being made.
//   2. Flush in batches: when a batch is full, and at the commit, each file is flushed on
//      the handle that wrote it and closed (a failed close is a failed flush).
//   3. Check and put in place, in the order staged: a file that replaces the one that was
//      read swaps places with it and checks the file taken out (see Commit).
//   4. Flush the folders whose entries changed.
// At the first failure, what came before it stays done and nothing after it is.
// Memory holds none of the files.
class WriteBack {
 public:
  WriteBack();
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;
  ~WriteBack();  // removes the temporary files of what was never committed

  // Writes `data` to a new temporary file beside `path`, with the attributes the file keeps.
  // A failure, with nothing staged for it, if that cannot be done. `original` (when given) is
  // the file as it was read: only that file is replaced, and its replacement has what it
  // had then.
  // `originalCopy` (when not empty) is the backup copy of that file: the file taken out of
  // its place must have its bytes, or it is not the one read.
  Status Stage(const std::string& path, const std::uint8_t* data, std::size_t size,
               const FileIdentity* original, const std::string& originalCopy = {});
  // The same for a restore: the rest of `copy` (a backup copy opened and not yet read) is
  // copied to the temporary file, a chunk at a time, never held in memory whole. It replaces
  // only the file that the backup of the run found as `original`, and only if it is of
  // that file's owner; with no `original`, it is made only where nothing is, with the
  // copy's access (see sys::KeepAttributes) and owner. A copy that changes while it is
  // copied fails.
  Status StageCopy(const std::string& path, InputFile& copy, const FileIdentity* original,
                   const std::string& originalCopy = {});
  // The same for a backup copy at `path` of the save `save` (opened, not yet read): whatever
  // is at `path` is replaced, and the copy takes the save's permission bits and, where the
  // run may give them, its owner and group (see sys::KeepAttributes). A save that changes
  // while it is copied fails.
  Status StageBackupCopy(const std::string& path, InputFile& save);
  // Flushes the staged files still open if a batch is full: room for the next one.
  Status MakeRoom();
  // A folder (ending with the separator) whose entries Commit makes durable, after the
  // renames, even where none of its files was put in place.
  void FlushFolderOnCommit(const std::string& dir) { foldersToFlush_.push_back(dir); }
  // Whether staged files are open, waiting for their flush.
  bool HasOpenFiles() const { return !open_.empty(); }
  // Makes the staged files durable, then puts each in place in the order staged: a file
  // that replaces the one read is first checked to be it, then swaps places with it, and
  // the file taken out must still be it, or the two are swapped back; a file made anew
  // takes only a free name; anything else is renamed over what is there. Then makes the
  // folders' entries durable. At the first failure (of a flush, here or
  // when a batch was flushed before, or of a file that is no longer the one read), that
  // file and the ones after it keep their content and their temporary files are removed;
  // the ones before it are replaced. A failure of the folders' flush comes last, with every
  // file in place (Operation::kSyncFolder): the new names may not outlast a power cut.
  Status Commit();

 private:
  struct Staged {
    // What the rename may replace: the file that was read, nothing, or whatever is there.
    enum Replaces { kThatFile, kNothing, kAnything };
    std::string path;
    std::string temp;
    Replaces replaces = kAnything;
    FileIdentity original;
    std::string copy;   // the backup copy of the file read, whose bytes it must have
    FileIdentity made;  // the staged file as it was written
    // What it was written with, to tell it by its bytes: the file it is a copy of, or else
    // the hash of the bytes written (ContentHash).
    std::string copiedFrom;
    std::uint64_t hash = 0;
  };
  // Stages a temporary file for `path` whose content `write` gives it, answering a Status.
  template <typename Write>
  Status StageAs(const std::string& path, Write write, Staged::Replaces replaces,
                 const FileIdentity* original, const InputFile* copy,
                 const std::string& originalCopy = {}, std::uint64_t hash = 0);
  Status FlushOpen();
  // Stages a copy of the rest of `source`; `sourceStep` and `changed` tell a source that
  // changed while it was copied.
  Status StageFrom(const std::string& path, InputFile& source, Staged::Replaces replaces,
                   const FileIdentity* original, Operation sourceStep, const char* changed,
                   const std::string& originalCopy = {});
  // Puts `file`, which replaces the file read, in its place (see Commit).
  Status SwapChecked(Staged& file);
  friend class BackupCopies;  // which flushes the batch when it runs out of handles
  std::size_t batch_;
  std::vector<std::string> foldersToFlush_;
  std::vector<Staged> staged_;
  std::vector<sys::File> open_;  // the last staged files, open until they are flushed
  std::size_t durable_ = 0;      // the staged files flushed so far, from the first
  Status failure_;               // a flush failed: nothing from that file on is put in place
};

// A hash of `size` bytes, fast enough to take of every conversion, by which the tool tells a
// file it staged from one that another program wrote in its place.
std::uint64_t ContentHash(const std::uint8_t* data, std::size_t size);

// Whether the file at `part` holds the first bytes of the file at `whole` (all of them, and no
// more, when `exact`), or of `whole` in memory; false when either cannot be read.
bool ContentWithin(const std::string& part, const std::string& whole, bool exact);
bool ContentWithin(const std::string& part, const std::vector<std::uint8_t>& whole);
// Moves the file at `from`, which holds what another program wrote, to a name the player sees
// beside the save at `savePath`: the save's name followed by ".savemigrate-kept" (and a
// number where that is taken), shortened to fit. Answers its path now, or empty where it
// could not be moved and stays where it is.
std::string KeepVisible(const std::string& from, const std::string& savePath);

// Replaces the content of the file at `path` atomically: one file staged and committed.
// On any failure the temporary file is removed, the file is untouched, and the answer is
// false.
Status ReplaceFileContent(const std::string& path, const std::uint8_t* data, std::size_t size,
                          const FileIdentity* original);

// --- The backup

// Creates the backup folder at `path` (no trailing separator), pins it as `folder` at once
// (noted in `paths`, when given), gives it the owner of `ownerFolder`, and makes its entry
// durable. A link put at `path` as it was made is refused: the folder cannot be made then.
Status CreateBackupFolder(const std::string& path, const std::string& ownerFolder,
                          PinnedFolder& folder, PinnedPaths* paths = nullptr);

// The copies of one backup. Each copy is written under a temporary name inside the backup
// folder and renamed to the save's name only once it is on disk, so that the folder only
// ever holds complete copies under the saves' names.
class BackupCopies {
 public:
  // `fromDir` and `backupDir` end with the separator. Each copy may be read by whoever could
  // read its save, and by nobody else (see sys::KeepAttributes).
  BackupCopies(std::string fromDir, std::string backupDir);
  BackupCopies(const BackupCopies&) = delete;
  BackupCopies& operator=(const BackupCopies&) = delete;
  ~BackupCopies();  // puts the copies written so far under their names

  // Copies `fromDir` + name to `backupDir` + name. Only a regular file is copied, and
  // opening it never waits. A copy that cannot be finished, or whose save changed while it
  // was copied, is removed, giving its room back.
  Status Add(const std::string& name);
  // Every copy made on disk under its save's name, and the backup folder's entries too.
  Status MakeDurable();
  // After a failure: the name of the save whose copy failed, or empty when it was the
  // backup folder itself that could not be made durable.
  const std::string& FailedName() const { return failedName_; }
  // The save `name` as it was when it was copied: its conversion must find it so, or it
  // is no longer the file that the backup holds. Null for a name never copied.
  const FileIdentity* IdentityOf(const std::string& name) const;
  // The path of the copy of the save `name`; empty for a name never copied.
  std::string CopyOf(const std::string& name) const;
  // Whether the save `name` was a link when it was copied (its copy holds the file it leads
  // to). A save that is a link now and was not then has been changed since.
  bool WasLink(const std::string& name) const;

 private:
  // The name of the save that `failed` was about, or empty for the backup folder itself.
  std::string NameIn(const Status& failed) const;
  std::string fromDir_, backupDir_;
  WriteBack copies_;  // the copies, staged inside the backup folder
  std::map<std::string, FileIdentity> identities_;
  std::vector<std::string> links_;  // the saves copied that were links
  std::string failedName_;
};

// --- The console. Output goes to standard output, which is a text stream.

enum class ConsoleKind {
  kShiftJisBytes,  // a file, a pipe, or a console that shows Shift-JIS: the messages' own bytes
  kUtf8Terminal,   // an interactive terminal that shows UTF-8
  kWideConsole,    // a Windows console whose code page is not 932: wide-character output
};
ConsoleKind DetectConsoleKind();
// Whether the console's reader is likely to read Japanese (a Japanese locale or code page);
// otherwise each line is followed by its English gloss.
bool ConsoleReadsJapanese();

// Where a piece of console text comes from, so a wide console can decode it.
enum class TextOrigin { kMessage, kFileName };

void WriteStdout(std::string_view bytes);
// A file name as the bytes of the system's code page that a file or pipe gets: on Linux
// the name itself; on Windows the ANSI code page's form of the UTF-8 name.
std::string FileNameForOutput(const std::string& name);
// For kWideConsole only: decodes `bytes` (Shift-JIS for messages, UTF-8 for file names)
// and writes it to the console.
void WriteWideConsole(std::string_view bytes, TextOrigin origin);
// False if anything written to standard output since the start could not be written.
bool FlushStdout();

// Whether standard output is a console or terminal that a person reads (not a file or pipe).
bool OutputIsConsole();

// --- What a run report says of its run

// The local date and time now, in ISO 8601 with the offset from UTC: 2026-12-18T21:25:33+09:00.
std::string LocalTimeNow();
// The system the tool runs on, as its name, release and machine: "Linux 6.1.0 x86_64".
std::string SystemDescription();
// How a report file ends its lines: CR LF on Windows, so that Notepad shows them.
const char* ReportLineEnd();

// Reads one byte of standard input; false at its end or on an error.
bool ReadStdinByte(char& c);

// On a Windows console, a click into the window with QuickEdit on freezes the program
// until a key is pressed: QuickEdit is off while the saves are converted, for as long as
// one of these lives, and the mode the console had comes back when it ends, however its
// scope is left (before the pause). Nothing elsewhere.
class QuickEditOff {
 public:
  QuickEditOff();
  ~QuickEditOff();
  QuickEditOff(const QuickEditOff&) = delete;
  QuickEditOff& operator=(const QuickEditOff&) = delete;

 private:
  // The console input's mode before, where it was changed (the Windows build's alone).
  [[maybe_unused]] std::uint32_t savedMode_ = 0;
  [[maybe_unused]] bool saved_ = false;
};

}  // namespace platform
