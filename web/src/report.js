// The run report, written into a folder run's backup folder as the tool writes its own, and
// offered for download after a run over files: what became of each file and why, for a
// player to read or send to whoever helps.
export const kReportName = 'savemigrate-report.txt';
// The name files mode offers its report under: saved beside the saves, it is never taken
// for the report of a backup folder.
export const kFilesReportName = 'savemigrate-files-report.txt';

// The local time of `date` with its offset from UTC, as the tool writes it:
// 2027-01-04T09:30:00+09:00.
function localTime(date) {
  const two = (n) => String(Math.floor(n)).padStart(2, '0');
  const east = -date.getTimezoneOffset();  // minutes east of UTC
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}T` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}` +
    `${east < 0 ? '-' : '+'}${two(Math.abs(east) / 60)}:${two(Math.abs(east) % 60)}`;
}

export class Report {
  // `engine`: the page's converter, which writes the text and gives the tool's words for what
  // a run did to a file; `folderName`: the folder the player picked (or what stands for the
  // files picked); `restoredFrom`: the backup folder an undo puts back, empty for a conversion.
  constructor(engine, folderName, restoredFrom) {
    this.engine = engine;
    this.words = engine.words;
    this.folderName = folderName;
    this.restoredFrom = restoredFrom;
    this.run = restoredFrom ? `restore from ${restoredFrom}` : 'conversion';
    this.notDone = restoredFrom ? this.words.notRestored : this.words.notConverted;
    this.backupFolder = '';
    this.backupHandle = null;
    this.entries = [];
    this.keptFiles = [];  // {foundAs, keptAs} of what a stopped run left and this one kept
    this.lastLine = null;
    this.started = new Date();
  }

  notReached() {
    return `${this.notDone}${this.words.notReached}`;
  }

  backupFolderMade(name, handle) {
    this.backupFolder = name;
    this.backupHandle = handle;
  }

  entry(name) {
    let found = this.entries.find((e) => e.name === name);
    if (!found) {
      found = { name, size: null, before: null, after: null, outcome: '' };
      this.entries.push(found);
    }
    return found;
  }

  listed(names) {
    for (const name of names) this.entry(name);
  }

  sized(name, size) {
    this.entry(name).size = size;
  }

  outcome(name, outcome, before = null, after = null) {
    const e = this.entry(name);
    e.outcome = outcome;
    if (before !== null && before !== undefined) e.before = before;
    e.after = after;
  }

  // A file that a stopped run left as `foundAs`, kept under the name `keptAs`.
  kept(foundAs, keptAs) {
    this.keptFiles.push({ foundAs, keptAs });
  }

  // The same outcome for every file listed that has none yet.
  unfinished(outcome) {
    for (const e of this.entries) {
      if (!e.outcome) e.outcome = outcome;
    }
  }

  // The text as the tool writes it, with the page's own date, system and folder, and
  // Windows line ends.
  text(exitCode) {
    return this.engine.reportText({
      date: localTime(this.started),
      system: navigator.userAgent,
      folder: this.folderName,
      run: this.run,
      backup: this.backupFolder,
      entries: this.entries.map((e) => ({ ...e, outcome: e.outcome || this.notReached() })),
      kept: this.keptFiles,
      lastLine: this.lastLine,
      exitCode,
    });
  }
}
