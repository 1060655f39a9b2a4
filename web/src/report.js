// The run report, written into a folder run's backup folder as the tool writes its own, and
// offered for download after a run over files: what became of each file and why, for a
// player to read or send to whoever helps.
export const kReportName = 'savemigrate-report.txt';

// The local time of `date` with its offset from UTC, as the tool writes it:
// 2027-01-04T09:30:00+09:00.
function localTime(date) {
  const two = (n) => String(Math.floor(n)).padStart(2, '0');
  const east = -date.getTimezoneOffset();  // minutes east of UTC
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}T` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}` +
    `${east < 0 ? '-' : '+'}${two(Math.abs(east) / 60)}:${two(Math.abs(east) % 60)}`;
}

// Control characters escaped, so that a name cannot look like an entry of its own, and the
// backslash itself, so that a name "\x83" is told from an escaped byte, as the tool does.
function oneLine(text) {
  // eslint-disable-next-line no-control-regex -- the control characters are what it finds
  return text.replace(/[\u0000-\u001f\u007f\\]/g, (c) => `\\x${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
}

export class Report {
  // `about`: the converter's name and versions; `words`: the tool's words for what a run did
  // to a file; `folderName`: the folder the player picked (or what stands for the files
  // picked); `restoredFrom`: the backup folder
  // an undo puts back, empty for a conversion.
  constructor(about, words, folderName, restoredFrom) {
    this.about = about;
    this.words = words;
    this.folderName = folderName;
    this.run = restoredFrom ? `restore from ${restoredFrom}` : 'conversion';
    this.notDone = restoredFrom ? words.notRestored : words.notConverted;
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

  text(exitCode) {
    const lines = [
      `${this.about.name} ${this.about.version} run report (web page)`,
      `Date: ${localTime(this.started)}`,
      `System: ${oneLine(navigator.userAgent)}`,
      `Folder: ${oneLine(this.folderName)}`,
      `Run: ${this.run}`,
      `Backup: ${this.backupFolder}`,
      '',
      `Files: ${this.entries.length}`,
    ];
    this.entries.forEach((e, i) => {
      lines.push(`${i + 1}. ${oneLine(e.name)}`);
      if (e.size !== null) lines.push(`   Size: ${e.size} bytes`);
      if (e.before !== null) {
        lines.push(`   Version: ${e.before}${e.after !== null ? ` -> ${e.after}` : ', unchanged'}`);
      }
      lines.push(`   Outcome: ${oneLine(e.outcome || this.notReached())}`);
    });
    if (this.keptFiles.length) {
      lines.push('', `Kept: ${this.keptFiles.length}`);
      for (const { foundAs, keptAs } of this.keptFiles) {
        const found = foundAs === keptAs ? '' : ` (found as ${oneLine(foundAs)}, left by a run that was stopped)`;
        lines.push(`- ${oneLine(keptAs)}${found}: it may hold what another program wrote; nothing was removed`);
      }
    }
    lines.push('');
    const last = this.lastLine;
    lines.push(`Last line: ${last ? oneLine(last.utf8) + (last.english ? ` (${last.english})` : '') : ''}`);
    lines.push(`Exit code: ${exitCode}`);
    // UTF-8 with its mark, as Notepad knows it; Windows line ends.
    return `\ufeff${lines.join('\r\n')}\r\n`;
  }
}
