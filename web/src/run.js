// The runs of the page, as the tool makes them: over files the player picked (each
// conversion offered for download), or over a folder the browser lets the page write (a
// new BackupNN first, then each save converted in place, the run report into BackupNN),
// and the undo of a run from its backup folder. The lines, the words for each load's
// outcome and those for what a run did to a file come from the converter (engine.js); which
// of them each of the browser's file steps comes to is decided here.
import { kReportName, Report } from './report.js';

// What the report of files mode gives as the run's folder and backup.
const kFilesFolder = '(files picked on the page)';
export const kOriginalsName = 'savemigrate-originals.zip';

// Gives the page a moment to show what changed, between two files.
function breathe() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

function describe(step, name, error) {
  return `${step} of ${name} failed: ${error && error.name ? `${error.name}: ${error.message}` : String(error)}`;
}

// `engine`: the page's converter; `convert`: its convertBlob, run where it does not stop
// the page.
class Run {
  constructor(engine, convert, ui, report = null) {
    this.engine = engine;
    this.convert = convert;
    this.ui = ui;
    this.report = report;
    this.lines = [];
    // What became of each file, for the page to say in its own language: {name, kind,
    // version, field, offset}, kind being a load's (Module.cpp), or 'converted',
    // 'tooLarge', 'unreadable', 'changed', 'notWritten', 'notReached', 'notASaveName',
    // 'sameName' or 'folder'.
    this.outcomes = [];
  }

  outcome(name, kind, detail = {}) {
    this.outcomes.push({ name, kind, ...detail });
  }

  // Every file of `names` that has no outcome yet was not reached.
  notReached(names) {
    const known = new Set(this.outcomes.map((o) => o.name));
    for (const name of names) if (!known.has(name)) this.outcome(name, 'notReached');
  }

  // The answer of a run that the page refused before it touched anything: `refused` names
  // the reason for the page's words.
  refuse(refused) {
    return { lines: this.lines, exitCode: 1, backup: '', outcomes: [], refused };
  }

  show(kind, argument) {
    this.showLine(this.engine.line(kind, argument));
  }

  showLine(line) {
    this.lines.push(line);
    this.ui.line(line);
    if (this.report) this.report.lastLine = line;
  }
}

// Converts one file as the tool's conversion phase does, showing the load's line.
// `changedSinceOpened`, if given, tells whether a file that could not be read changed
// meanwhile: the browser refuses to read a file that changed after it was opened.
// `keepRead`: the answer keeps the bytes as read (convertBlob).
async function convertFile(run, file, changedSinceBackup, limits, changedSinceOpened = null, keepRead = false) {
  let result = await run.convert(file, changedSinceBackup, limits.maxFileBytes, keepRead);
  if (result.readError && changedSinceOpened && (await changedSinceOpened())) {
    const report = run.report.words.changedWhileRunning;
    result = { kind: 'changed', loaded: false, goesOn: false, line: null, report, version: null };
  } else if (result.readError) {
    result = run.engine.unreadable(describe('the read', file.name, result.readError));
  }
  if (result.line) run.showLine(result.line);
  return result;
}

// The detail of a load's answer that the page's words for it show.
function detailOf(result) {
  return { version: result.version, field: result.field, offset: result.offset };
}

// Reads all of `file`, a slice at a time; throws where the browser cannot read it to its
// end. With `keep`, answers a Blob of the bytes read, which the browser keeps (on disk where
// it is large) whatever becomes of the file; without, keeps none of them.
async function readToEnd(file, keep = false) {
  const kGathered = 16 * 1024 * 1024;
  let kept = new Blob([]);
  let slices = [];
  let pending = 0;
  let read = 0;
  const reader = file.stream().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    read += value.length;
    if (!keep) continue;
    slices.push(value);
    pending += value.length;
    // A Blob made of a Blob holds it without a copy: the slices so far go into it.
    if (pending >= kGathered) {
      kept = new Blob([kept, ...slices]);
      slices = [];
      pending = 0;
    }
  }
  if (read !== file.size) throw new DOMException('the file changed while it was read', 'NotReadableError');
  return keep ? new Blob([kept, ...slices]) : null;
}

// --- Files

// Converts `files` (File objects) as a run over a folder holding them would: the names the
// tool takes, in its order. `folders`: the names of folders dropped with them, which it
// cannot take. Returns {lines, outcomes, converted: [{name, blob}], originals: [{name,
// blob}] (each file taken, as it was read), unreadOriginals (the names of those the page
// could not read whole), skipped, exitCode, report(originalsMade) (its text, the originals'
// zip made or not)}, or, when it was given no save, a refusal.
export async function convertFiles(engine, convert, files, ui, limits, folders = []) {
  const report = new Report(engine, kFilesFolder, '');
  const run = new Run(engine, convert, ui, report);
  const order = engine.saveOrder(files.map((f) => f.name));
  const seen = new Set();
  const taken = [];
  for (const index of order) {
    // A folder holds one file of a name: a second one picked is left out.
    if (seen.has(files[index].name)) continue;
    seen.add(files[index].name);
    taken.push(files[index]);
  }
  for (const name of folders) run.outcome(name, 'folder');
  for (const file of files) {
    if (taken.includes(file)) continue;
    run.outcome(file.name, seen.has(file.name) ? 'sameName' : 'notASaveName');
  }
  const skipped = files.filter((f) => !taken.includes(f)).map((f) => f.name);
  if (taken.length === 0) return { ...run.refuse('nothingToConvert'), outcomes: run.outcomes, skipped };
  report.listed(taken.map((f) => f.name));
  for (const file of taken) report.sized(file.name, file.size);
  const converted = [];
  // The way back: each file's bytes as the page read them, kept from then on, so that a
  // conversion or a game's save written over the file later changes nothing of them. A file
  // that the conversions never read (not reached, too large) is read at the run's end.
  const originals = taken.map((file) => ({ name: file.name, blob: file }));
  let exitCode = 0;
  for (let i = 0; i < taken.length; ++i) {
    ui.progress(i, taken.length);
    await breathe();
    const file = taken[i];
    run.show('converting', file.name);
    const result = await convertFile(run, file, false, limits, null, true);
    if (result.read) originals[i].blob = result.read;
    if (result.loaded) {
      converted.push({ name: file.name, blob: result.output });
      report.outcome(file.name, report.words.converted, result.version, engine.about.saveVersion);
      run.outcome(file.name, 'converted', detailOf(result));
    } else {
      report.outcome(file.name, result.report, result.version);
      run.outcome(file.name, result.kind, detailOf(result));
    }
    if (!result.goesOn) {
      run.show('conversionFailed');
      report.unfinished(report.notReached());
      run.notReached(taken.map((f) => f.name));
      exitCode = 1;
      break;
    }
  }
  if (exitCode === 0) run.show('completed');
  for (let i = 0; i < taken.length; ++i) {
    if (originals[i].blob !== taken[i]) continue;
    try {
      const read = await readToEnd(taken[i], true);
      // A file removed or cut since it was picked is not what was picked.
      originals[i].blob = read.size === taken[i].size ? read : null;
    } catch {
      originals[i].blob = null;  // unreadable now
    }
  }
  // The zip holds what the page could read; the player is told which files it lacks, so
  // that one file that changed meanwhile never costs the others their way back.
  const unreadOriginals = originals.filter((o) => o.blob === null).map((o) => o.name);
  ui.progress(1, 1);
  return {
    lines: run.lines, outcomes: run.outcomes, converted, skipped, exitCode, unreadOriginals,
    originals: originals.filter((o) => o.blob !== null),
    // The report names the originals' zip as its backup only once that zip is made.
    report: (originalsMade) => {
      report.backupFolderMade(originalsMade ? kOriginalsName : '', null);
      return report.text(exitCode);
    },
  };
}

// --- Folders

// Every entry of `folder` as {name, handle}, or null when it cannot be listed to its end.
async function listFolder(folder) {
  try {
    const entries = [];
    for await (const [name, handle] of folder.entries()) entries.push({ name, handle });
    return entries;
  } catch {
    return null;
  }
}

function savesOf(engine, entries) {
  return engine.saveOrder(entries.map((e) => e.name)).map((i) => entries[i]);
}

// Thrown by replaceContent when the file changed before its new content was put in place.
class ChangedMeanwhile extends Error {}

// Whether the file of `handle` is still the one described by `seen` ({size, lastModified}),
// read afresh.
async function isUnchanged(handle, seen) {
  const now = await handle.getFile();
  return now.size === seen.size && now.lastModified === seen.lastModified;
}

// Writes `bytes` (bytes, or a Blob that the browser reads as it writes) over the file of
// `handle` through a writable stream, which replaces the
// file only when it is closed: until then, and if anything fails, the file is as it was.
// With `seen`, the file must still be the one it describes just before the close, or the
// stream is aborted and the file keeps what another program wrote (ChangedMeanwhile). The
// few moments between that check and the close remain: the browser offers no way to
// replace a file only if it is unchanged.
async function replaceContent(handle, bytes, seen = null) {
  const writable = await handle.createWritable({ keepExistingData: false });
  try {
    await writable.write(bytes);
    if (seen && !(await isUnchanged(handle, seen))) throw new ChangedMeanwhile();
    await writable.close();
  } catch (error) {
    try {
      await writable.abort();
    } catch {
      // already closed or aborted: the file keeps its content all the same
    }
    throw error;
  }
}

// Removes the file of `handle`, made empty by this run as `name` in `folder`, if it is still
// empty: what another program wrote there meanwhile stays.
async function removeIfStillEmpty(folder, name, handle) {
  try {
    if ((await handle.getFile()).size === 0) await folder.removeEntry(name);
  } catch {
    // gone already, or held: an empty file is all that is left
  }
}

// Whether anything of the name `name` is in `folder`, looked up afresh.
async function isTaken(folder, name) {
  try {
    await folder.getFileHandle(name);
    return true;
  } catch (error) {
    if (error && error.name === 'NotFoundError') return false;
    if (error && error.name === 'TypeMismatchError') return true;  // a folder
    throw error;
  }
}

// Makes the save `name`, which `folder` lacked, with `bytes`, only if no other program makes
// one meanwhile (ChangedMeanwhile). It is written whole into a temporary file of the tool's
// form beside it, then moved to the save's name: a page closed before the move leaves only
// that temporary file, which the next run settles (the backup holds its bytes), never an
// empty or a partial save. The browser's move replaces a file of the new name, so the name
// is looked up just before it: a save that the game makes between that look and the move
// is the one moment the browser leaves no way to keep.
async function putMissingSave(engine, folder, name, bytes) {
  const temporary = await folder.getFileHandle(engine.temporaryName(name), { create: true });
  if (typeof temporary.move !== 'function') {
    await folder.removeEntry(temporary.name);
    await writeInPlace(folder, name, bytes);
    return;
  }
  try {
    await replaceContent(temporary, bytes);
    if (await isTaken(folder, name)) throw new ChangedMeanwhile();
    await temporary.move(name);
  } catch (error) {
    try {
      await folder.removeEntry(temporary.name);
    } catch {
      // nothing was left under that name
    }
    throw error;
  }
}

// putMissingSave where the browser cannot rename a file: the save is made empty and then
// written; one that the game writes meanwhile keeps the game's content, and an empty file
// is not left in its place where the write fails.
async function writeInPlace(folder, name, bytes) {
  const handle = await folder.getFileHandle(name, { create: true });
  try {
    const seen = await handle.getFile();
    if (seen.size !== 0) throw new ChangedMeanwhile();
    await replaceContent(handle, bytes, seen);
  } catch (error) {
    await removeIfStillEmpty(folder, name, handle);
    throw error;
  }
}

function temporaryName() {
  const digits = String(Math.floor(Math.random() * 1e6)).padStart(6, '0');
  return `~savemigrate-${digits}.tmp`;
}

// A complete copy of `bytes` as `name` in `folder`: written under a temporary name and
// renamed once complete, so that the folder only ever holds complete copies under the
// saves' names. Where the browser cannot rename a file, the copy is written in place.
async function putCopy(folder, name, bytes) {
  const probe = await folder.getFileHandle(temporaryName(), { create: true });
  if (typeof probe.move !== 'function') {
    await folder.removeEntry(probe.name);
    await replaceContent(await folder.getFileHandle(name, { create: true }), bytes);
    return;
  }
  try {
    await replaceContent(probe, bytes);
    await probe.move(name);
  } catch (error) {
    try {
      await folder.removeEntry(probe.name);
    } catch {
      // nothing was left under that name
    }
    throw error;
  }
}

// What a run stopped halfway leaves, settled by the next one as the tool settles it. In each
// backup folder (named exactly as a run names them), regular files named exactly in
// the temporary form are removed: only the tool's own copies and reports are ever written
// there. Beside the saves, a temporary file of the tool's (either form, or a save's name
// followed by `.savemigrate-tmp`, as earlier versions named it) is removed only when it
// holds nothing that is not elsewhere; any other is kept under a name the player sees.
// And the swap files that Chromium writes a file's new content into (`<name>.crswap`, or
// `<name>.<number>.crswap` where that is taken), of the files that the page writes there
// and only where that file is: a save or a temporary file beside the saves; a save's copy, a
// temporary file or the report in a backup folder. One that a writer still uses the browser
// refuses to remove.
const kOldTemporarySuffix = '.savemigrate-tmp';
const kKeptSuffix = '.savemigrate-kept';
// The longest file name, in UTF-8 bytes, that every system takes.
const kLongestName = 255;

// The file among `files` whose swap file `name` is, or null: `a.sav.7.crswap` is that of
// `a.sav.7` where there is one, and the seventh of `a.sav` only where there is not.
function swapOwner(name, files) {
  const swap = /^(.+)\.crswap$/.exec(name);
  if (!swap) return null;
  if (files.has(swap[1])) return swap[1];
  const numbered = /^(.+)\.[1-9][0-9]*$/.exec(swap[1]);
  return numbered && files.has(numbered[1]) ? numbered[1] : null;
}

// Removes the regular files of `folder` (listed as `entries`) that `isLeftover(name, files)`
// takes, `files` being the names of the folder's files.
async function removeFrom(folder, entries, isLeftover) {
  const files = new Set(entries.filter((e) => e.handle.kind === 'file').map((e) => e.name));
  for (const name of files) {
    if (!isLeftover(name, files)) continue;
    try {
      await folder.removeEntry(name);
    } catch {
      // left for the next run
    }
  }
}

// The file of `entries` named exactly `name`, or null.
function fileIn(entries, name) {
  const entry = entries.find((e) => e.name === name && e.handle.kind === 'file');
  return entry ? entry.handle : null;
}

// Whether the bytes of the Blob `part` are the first bytes, or all, of the Blob `whole`,
// compared a slice at a time.
async function isStartOf(part, whole) {
  const kSlice = 1 << 20;
  if (part.size > whole.size) return false;
  for (let at = 0; at < part.size; at += kSlice) {
    const [a, b] = await Promise.all([part, whole].map(async (blob) => new Uint8Array(
      await blob.slice(at, Math.min(at + kSlice, part.size)).arrayBuffer())));
    if (a.some((byte, i) => byte !== b[i])) return false;
  }
  return true;
}

// Whether the bytes of `part` start the file of `handle` (or the conversion of the save in
// it, with `convert`); false where there is none or it cannot be read.
async function startsFile(part, handle, convert = null) {
  try {
    if (!handle) return false;
    const whole = await handle.getFile();
    if (!convert) return await isStartOf(part, whole);
    const converted = await convert(whole);
    return converted.loaded === true && (await isStartOf(part, converted.output));
  } catch {
    return false;
  }
}

// Whether the leftover `file` holds nothing that is not elsewhere: it is empty, or the start
// of one of the files it may have been made for (`madeFor`), as that is beside the saves
// (`entries`) or in a backup folder (`backups`, each as listed), or of the conversion of the
// save there, where its name says which save that is. A killed run leaves its own staged
// file, whole or in part, or a save it took out of its place, which a backup copy holds.
async function isHeldElsewhere(run, file, madeFor, entries, backups, limits) {
  if (file.size === 0) return true;
  const convert = (blob) => run.convert(blob, false, limits.maxFileBytes);
  for (const name of madeFor) {
    const save = fileIn(entries, name);
    for (const handle of [save, ...backups.map((inside) => fileIn(inside, name))]) {
      if (await startsFile(file, handle)) return true;
    }
    if (madeFor.length === 1 && (await startsFile(file, save, convert))) return true;
  }
  return false;
}

// The name that a leftover of the save `save` is kept under at its `number`th try, cut at a
// character's edge so that it fits the longest name.
function keptName(save, number) {
  const suffix = `${kKeptSuffix}${number === 1 ? '' : `-${number}`}`;
  let stem = new TextEncoder().encode(save);
  if (stem.length + suffix.length > kLongestName) {
    let end = kLongestName - suffix.length;
    // Never half a character: continuation bytes go with the one they follow.
    while (end > 0 && (stem[end - 1] & 0xc0) === 0x80) --end;
    if (end > 0 && stem[end - 1] >= 0xc0) --end;
    stem = stem.subarray(0, end);
  }
  return new TextDecoder().decode(stem) + suffix;
}

// Renames the leftover of `handle` in `folder` to a name of its own after the save `save`,
// taking no name that anything has, in any letter case; answers the name it is kept under.
// Where the browser cannot rename it, it stays, under the name it has. The browser has no
// rename that never replaces: the folder is listed afresh just before each one.
async function keepVisible(folder, handle, save) {
  if (typeof handle.move !== 'function') return handle.name;
  for (let number = 1; number <= 99; ++number) {
    const name = keptName(save, number);
    const entries = await listFolder(folder);
    if (!entries) break;
    if (entries.some((e) => e.name.toLowerCase() === name.toLowerCase())) continue;
    try {
      await handle.move(name);
      return name;
    } catch {
      break;
    }
  }
  return handle.name;
}

// Whether `name` is exactly one of the tool's temporary names, of either form.
function isTemporaryName(engine, name) {
  return name.startsWith('~savemigrate-') && engine.leftoverOf(name, []) !== null;
}

// Compares two names by their UTF-8 bytes, as the tool sorts them.
function byBytes(a, b) {
  const [x, y] = [a, b].map((s) => new TextEncoder().encode(s));
  for (let i = 0; i < Math.min(x.length, y.length); ++i) {
    if (x[i] !== y[i]) return x[i] - y[i];
  }
  return x.length - y.length;
}

// Settles the tool's temporary files beside the saves (`entries` of `folder`), in the
// tool's order, so that the kept ones are numbered alike: its own form by name, then those
// named after a save, by name without regard to ASCII case. Each kept one is shown with
// the tool's line and listed in the report.
async function settleBesideSaves(run, folder, entries, saves, backups, limits) {
  const folded = (name) => name.replace(/[A-Z]/g, (c) => c.toLowerCase());
  const old = (name) => name.endsWith(kOldTemporarySuffix);
  const leftovers = entries.filter((e) => e.handle.kind === 'file' &&
    (e.name.startsWith('~savemigrate-') || old(e.name)))
    .sort((a, b) => Number(old(a.name)) - Number(old(b.name)) ||
      (old(a.name) ? byBytes(folded(a.name), folded(b.name)) : 0) || byBytes(a.name, b.name));
  if (leftovers.length === 0) return;  // as after every run that was not stopped
  const names = [...new Set([...saves, ...backups.flatMap((inside) => savesOf(run.engine, inside))]
    .map((s) => s.name))];
  for (const { name, handle } of leftovers) {
    const madeFor = run.engine.leftoverOf(name, names);
    if (!madeFor) continue;
    const forNames = madeFor.map((i) => names[i]);
    let heldElsewhere = false;
    try {
      heldElsewhere = await isHeldElsewhere(run, await handle.getFile(), forNames, entries, backups, limits);
    } catch {
      // unreadable: what it holds is not known to be elsewhere
    }
    if (heldElsewhere) {
      try {
        await folder.removeEntry(name);
      } catch {
        // left for the next run
      }
      continue;
    }
    const keptAs = await keepVisible(folder, handle, forNames.length === 1 ? forNames[0] : 'savemigrate');
    run.show('kept', keptAs);
    run.report.kept(name, keptAs);
  }
}

// Settles what a stopped run left in `folder` (listed as `entries`, with the saves `saves`):
// first in the backup folders, whose copies then tell what a leftover beside the saves holds.
async function settleLeftovers(run, folder, entries, saves, limits) {
  const temporary = (name) => isTemporaryName(run.engine, name);
  const backups = [];
  for (const { name, handle } of entries) {
    if (handle.kind !== 'directory' || !run.engine.backupNames.includes(name)) continue;
    const inside = (await listFolder(handle)) || [];
    const copies = new Set(savesOf(run.engine, inside).map((s) => s.name));
    const written = (owner) => owner !== null && (temporary(owner) || owner === kReportName || copies.has(owner));
    await removeFrom(handle, inside, (entry, files) => temporary(entry) || written(swapOwner(entry, files)));
    backups.push(inside);
  }
  await settleBesideSaves(run, folder, entries, saves, backups, limits);
  const saveNames = new Set(saves.map((s) => s.name));
  await removeFrom(folder, entries, (name, files) => {
    const owner = swapOwner(name, files);
    return owner !== null && (saveNames.has(owner) || temporary(owner));
  });
}

// Whether `folder` (listed as `entries`) is, or looks like, a backup folder of a run: named
// as a run names them, or holding a run's report and no backup folder of its own (a save
// folder holds its runs' backup folders; a backup holds none).
function isBackupFolder(engine, folder, entries) {
  if (engine.backupNames.includes(folder.name)) return true;
  const holdsReport = entries.some((e) => e.name === kReportName && e.handle.kind === 'file');
  return holdsReport && !entries.some((e) => e.handle.kind === 'directory' && engine.isBackupName(e.name));
}

// Whether the folder of `handle` is, or looks like, a backup folder.
export async function isBackupFolderHandle(engine, handle) {
  return isBackupFolder(engine, handle, (await listFolder(handle)) || []);
}

// The steps every folder run takes before it changes a save: the saves are found, and
// each is copied into a new BackupNN folder; `entries` are those of `folder`. Returns {saves: [{name, handle, size,
// lastModified}], backup} or null after showing why not.
async function backUp(run, folder, entries, steps, limits) {
  const saves = savesOf(run.engine, entries);
  await settleLeftovers(run, folder, entries, saves, limits);
  // A number is taken by anything of that name, in any letter case: a folder that may not
  // tell names by case must never give an existing folder for a new one.
  const taken = new Set(entries.map((e) => e.name.toLowerCase()));
  const name = run.engine.backupNames.find((candidate) => !taken.has(candidate.toLowerCase()));
  if (!name) {
    run.show('backupLimit');
    return null;
  }
  let backup;
  try {
    backup = await folder.getDirectoryHandle(name, { create: true });
  } catch {
    run.show('backupFolderFailed');
    return null;
  }
  run.report.backupFolderMade(name, backup);
  run.report.listed(saves.map((s) => s.name));
  for (let i = 0; i < saves.length; ++i) {
    run.ui.progress(i, steps(saves.length));
    await breathe();
    const save = saves[i];
    try {
      if (save.handle.kind !== 'file') throw new TypeError('it is no file');
      const file = await save.handle.getFile();
      save.size = file.size;
      save.lastModified = file.lastModified;
      run.report.sized(save.name, file.size);
      // Written from the file itself: the browser reads it as it writes the copy.
      await putCopy(backup, save.name, file);
    } catch (error) {
      run.report.outcome(save.name, `${run.report.words.notBackedUp}${describe('the copy', save.name, error)}`);
      run.report.unfinished(`${run.report.notDone}${run.report.words.backupIncomplete}`);
      run.show('backupCopyFailed', save.name);
      return null;
    }
  }
  return { saves, backup };
}

// Ends a folder run: its report into the backup folder, and where it is.
async function finish(run, exitCode) {
  run.ui.progress(1, 1);
  if (run.report.backupFolder) {
    try {
      const handle = await run.report.backupHandle.getFileHandle(kReportName, { create: true });
      await replaceContent(handle, new TextEncoder().encode(run.report.text(exitCode)));
      run.show('reportPlace', `${run.report.backupFolder}/${kReportName}`);
    } catch {
      // A report that cannot be written changes nothing of the run.
    }
  }
  return {
    lines: run.lines, exitCode, backup: run.report.backupFolder, outcomes: run.outcomes,
    restoredFrom: run.report.restoredFrom,
  };
}

// Runs `work` while no other folder run of the page, in any of its tabs, runs: the browser
// cannot tell whether two picked folders are the same, so one folder run at a time is
// allowed in all. Another one meanwhile touches nothing, as a second tool does.
async function held(run, work) {
  if (!navigator.locks) return work();
  return navigator.locks.request('savemigrate-folder-run', { ifAvailable: true }, async (lock) => {
    // The browser cannot tell whether the other run's folder is this one: the page says
    // so in its own words rather than with the tool's line for the same folder.
    if (!lock) return run.refuse('busy');
    return work();
  });
}

// Converts the saves of `folder` in place, as the tool converts its folder.
// A backup folder is refused: its copies are what an undo puts back.
export function convertFolder(engine, convert, folder, ui, limits) {
  const run = new Run(engine, convert, ui, new Report(engine, folder.name, ''));
  return held(run, () => convertHeldFolder(run, folder, limits));
}

async function convertHeldFolder(run, folder, limits) {
  const { engine, ui } = run;
  const entries = await listFolder(folder);
  if (!entries) {
    run.show('folderUnreadable');
    return finish(run, 1);
  }
  if (isBackupFolder(engine, folder, entries)) return run.refuse('backupFolderPicked');
  const made = await backUp(run, folder, entries, (n) => 2 * n, limits);
  if (!made) return finish(run, 1);
  const { saves } = made;
  const stop = () => {
    run.show('conversionFailed');
    run.report.unfinished(run.report.notReached());
    run.notReached(saves.map((s) => s.name));
    return finish(run, 1);
  };
  for (let i = 0; i < saves.length; ++i) {
    ui.progress(saves.length + i, 2 * saves.length);
    await breathe();
    const save = saves[i];
    run.show('converting', save.name);
    let file = null;
    let openError = null;
    try {
      file = await save.handle.getFile();
    } catch (error) {
      openError = error;
    }
    // One the game wrote since its backup copy is not converted.
    const changed = !file || file.size !== save.size || file.lastModified !== save.lastModified;
    const changedSinceOpened = async () => {
      try {
        return !(await isUnchanged(save.handle, save));
      } catch {
        return false;  // unreadable, as it was
      }
    };
    let result;
    if (file) {
      result = await convertFile(run, file, changed, limits, changedSinceOpened);
    } else {
      result = engine.unreadable(describe('the read', save.name, openError));
      run.showLine(result.line);
    }
    if (result.loaded && result.goesOn) {
      try {
        // Written only over the file that the backup holds: one the game writes meanwhile
        // keeps the game's content.
        await replaceContent(save.handle, result.output, save);
        run.report.outcome(save.name, run.report.words.converted, result.version, engine.about.saveVersion);
        run.outcome(save.name, 'converted', detailOf(result));
        continue;
      } catch (error) {
        const changedMeanwhile = error instanceof ChangedMeanwhile;
        const outcome = changedMeanwhile
          ? run.report.words.changedWhileRunning
          : `${run.report.words.notWritten}${describe('the write', save.name, error)}`;
        run.report.outcome(save.name, outcome, result.version);
        run.outcome(save.name, changedMeanwhile ? 'changed' : 'notWritten');
        return stop();
      }
    }
    run.report.outcome(save.name, result.report, result.version);
    run.outcome(save.name, result.kind, detailOf(result));
    if (!result.goesOn) return stop();
  }
  run.show('completed');
  return finish(run, 0);
}

// The report of the backup folder `handle` (listed as `entries`), parsed: {date (text),
// sizes: Map of each file's size as backed up, incomplete (its backup lacks copies: it
// says so, or a copy it made is missing)}, or null where it has none.
// A name as a report shows it, with its escapes of control characters and of the backslash
// read back: a name here holds no other byte that a report escapes.
function reportedName(shown) {
  return shown.replace(/\\x([0-7][0-9A-F])/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
}

async function reportOf(handle, entries, words) {
  if (!entries.some((e) => e.name === kReportName && e.handle.kind === 'file')) return null;
  let text;
  try {
    text = await (await (await handle.getFileHandle(kReportName)).getFile()).text();
  } catch {
    return null;
  }
  const found = { date: null, sizes: new Map(), incomplete: false };
  let name = null;
  let conversion = false;
  for (const line of text.replace(/^\ufeff/, '').split(/\r?\n/)) {
    let m;
    if ((m = /^Date: (.*)$/.exec(line))) found.date = m[1];
    else if (line === 'Run: conversion') conversion = true;
    else if ((m = /^\d+\. (.*)$/.exec(line))) name = reportedName(m[1]);
    else if ((m = /^ {3}Size: (\d+) bytes$/.exec(line)) && name !== null) found.sizes.set(name, Number(m[1]));
    else if ((m = /^ {3}Outcome: (.*)$/.exec(line))) {
      if (m[1].startsWith(words.notBackedUp) || m[1].endsWith(words.backupIncomplete)) found.incomplete = true;
    }
  }
  // A conversion's report gives a size to each save it copied: each must have its copy.
  const copies = new Set(entries.filter((e) => e.handle.kind === 'file').map((e) => e.name));
  if (conversion && [...found.sizes.keys()].some((copy) => !copies.has(copy))) found.incomplete = true;
  return found;
}

// Whether each of the saves `files` (entries with handles of files) is already of the newest
// version, by its header, by name; one that cannot be read counts as not.
async function newestByName(engine, files) {
  const newest = new Map();
  for (const { name, handle } of files) {
    let isNewest = false;
    try {
      const file = await handle.getFile();
      const header = engine.header(new Uint8Array(await file.slice(0, engine.about.headerSize).arrayBuffer()));
      isNewest = header.kind === 'loaded' && header.version === engine.about.saveVersion;
    } catch {
      // unreadable: the undo says so when it comes to it
    }
    newest.set(name, isNewest);
  }
  return newest;
}

// The BackupNN folders of `folder` that an undo may take, newest first: {name, date (a
// Date, or null), count (its save copies), newest (how many of them are already of the
// newest version), convertedSince (how many of them are not, while their saves in the folder
// now are: what a run converted after this backup), reported (its run wrote its report: it
// did not stop before its end), lacksCopies (its report says that its backup lacks copies,
// or a copy it made is gone)}.
export async function backupFolders(engine, folder) {
  const entries = (await listFolder(folder)) || [];
  const found = [];
  const savesNow = await newestByName(engine, savesOf(engine, entries).filter((e) => e.handle.kind === 'file'));
  for (const { name, handle } of entries) {
    if (handle.kind !== 'directory' || !engine.isBackupName(name)) continue;
    const inside = (await listFolder(handle)) || [];
    const report = await reportOf(handle, inside, engine.words);
    let date = report && report.date ? new Date(report.date) : null;
    if (!date || Number.isNaN(date.getTime())) {
      // The newest of its files, where its report does not tell.
      date = null;
      for (const entry of inside) {
        if (entry.handle.kind !== 'file') continue;
        try {
          const modified = (await entry.handle.getFile()).lastModified;
          if (!date || modified > date.getTime()) date = new Date(modified);
        } catch {
          // unreadable: its date stays unknown
        }
      }
    }
    const copies = await newestByName(engine, savesOf(engine, inside).filter((e) => e.handle.kind === 'file'));
    const newest = [...copies.values()].filter(Boolean).length;
    const convertedSince = [...copies].filter(([copy, isNewest]) => !isNewest && savesNow.get(copy)).length;
    found.push({
      name, date, count: copies.size, newest, convertedSince,
      reported: !!report, lacksCopies: !!report && report.incomplete,
    });
  }
  // To the second, as a report tells it: a backup dated by its newest file, to the
  // millisecond, must not pass a later one whose report was written in that same second.
  const time = (b) => (b.date ? Math.floor(b.date.getTime() / 1000) : -Infinity);
  return found.sort((a, b) => time(b) - time(a) || (a.name < b.name ? 1 : -1));
}

// The backup of `found` (as backupFolders lists them, newest first) that an undo should take
// unless the player chooses another: the newest that holds the copy of a save converted since
// (which puts back what the latest run that changed a save changed, whether or not it
// stopped part way), of those that lack no copy where there is one; the newest of all where
// none holds such a copy (one that holds any copy before an empty one).
export function backupToUndo(found) {
  const complete = found.filter((b) => !b.lacksCopies);
  const from = complete.length > 0 ? complete : found;
  return from.find((b) => b.convertedSince > 0) || from.find((b) => b.count > 0) || from[0] || null;
}

// Puts the saves of the backup folder `name` back into `folder`, after a new backup of the
// saves as they are, as the tool's restore does. A folder that is itself a backup is
// refused: the saves it would put back are those of the folder that holds it.
export function restoreFolder(engine, convert, folder, name, ui, limits) {
  const run = new Run(engine, convert, ui, new Report(engine, folder.name, name));
  return held(run, () => restoreHeldFolder(run, folder, name, limits));
}

// Thrown for a copy of a backup that is not what the backup made: its size is not the one
// the backup's report gives.
class NotItsCopy extends Error {}

async function restoreHeldFolder(run, folder, name, limits) {
  const { engine, ui } = run;
  const entries = await listFolder(folder);
  if (!entries) {
    run.show('folderUnreadable');
    return finish(run, 1);
  }
  if (isBackupFolder(engine, folder, entries)) return run.refuse('undoInBackup');
  const source = entries.find((e) => e.name === name && e.handle.kind === 'directory');
  if (!engine.isBackupName(name) || !source) {
    run.show('backupNotFound', name);
    return finish(run, 1);
  }
  const copies = await listFolder(source.handle);
  if (!copies) {
    run.show('folderUnreadable');
    return finish(run, 1);
  }
  const backedUp = savesOf(engine, copies);
  const sourceReport = await reportOf(source.handle, copies, engine.words);
  const sizes = sourceReport ? sourceReport.sizes : new Map();
  run.report.listed(backedUp.map((c) => c.name));
  const made = await backUp(run, folder, entries, (n) => n + 2 * backedUp.length, limits);
  if (!made) return finish(run, 1);
  const current = new Map(made.saves.map((s) => [s.name, s]));
  // The saves that the backup holds no copy of, which an undo leaves as they are.
  const copyNames = new Set(backedUp.map((c) => c.name));
  const ended = (exitCode) => {
    for (const save of made.saves) if (!copyNames.has(save.name)) run.outcome(save.name, 'noCopy');
    return finish(run, exitCode);
  };
  // Every copy is read whole before any save is changed: one that cannot be read changes
  // none. Each is read a slice at a time and let go, and later written from its file, so
  // that the undo holds no more than a slice of any copy at once.
  const checked = [];
  for (let i = 0; i < backedUp.length; ++i) {
    ui.progress(made.saves.length + i, made.saves.length + 2 * backedUp.length);
    await breathe();
    const copy = backedUp[i];
    run.show('restoring', copy.name);
    try {
      if (copy.handle.kind !== 'file') throw new TypeError('it is no file');
      const file = await copy.handle.getFile();
      if (sizes.has(copy.name) && sizes.get(copy.name) !== file.size) throw new NotItsCopy();
      await readToEnd(file);
      // The size a save had when it was backed up, where the new backup has it.
      if (run.report.entry(copy.name).size === null) run.report.sized(copy.name, file.size);
      checked.push({ name: copy.name, file });
    } catch (error) {
      const why = error instanceof NotItsCopy
        ? `${run.report.words.notRestored}: the copy is not the one this backup made: its size is not the one its report gives`
        : `${run.report.words.notRestored}: ${describe('the read', copy.name, error)}`;
      run.report.outcome(copy.name, why);
      run.outcome(copy.name, error instanceof NotItsCopy ? 'notItsCopy' : 'unreadable');
      for (const done of checked) {
        run.report.outcome(done.name, `${run.report.words.notRestored}${run.report.words.restoreEndedLater}`);
      }
      run.show('restoreFailed');
      run.notReached(backedUp.map((c) => c.name));
      return ended(1);
    }
  }
  for (let i = 0; i < checked.length; ++i) {
    ui.progress(made.saves.length + backedUp.length + i, made.saves.length + 2 * backedUp.length);
    await breathe();
    // The copy as it was read: the browser refuses to read it again if it changed since,
    // and the write then fails with the save as it was.
    const { name: saveName, file: copy } = checked[i];
    try {
      const before = current.get(saveName);
      if (before) {
        // Written only over the save as the new backup holds it: one that the game writes
        // meanwhile keeps the game's content.
        if (!(await isUnchanged(before.handle, before))) throw new ChangedMeanwhile();
        await replaceContent(before.handle, copy, before);
      } else {
        await putMissingSave(run.engine, folder, saveName, copy);
      }
      run.report.outcome(saveName, run.report.words.restored);
      run.outcome(saveName, 'restored');
    } catch (error) {
      const changedMeanwhile = error instanceof ChangedMeanwhile;
      const outcome = changedMeanwhile
        ? run.report.words.changedWhileRunning
        : `${run.report.words.notWritten}${describe('the write', saveName, error)}`;
      run.report.outcome(saveName, outcome);
      run.outcome(saveName, changedMeanwhile ? 'changed' : 'notWritten');
      run.report.unfinished(run.report.notReached());
      run.notReached(checked.map((c) => c.name));
      run.show('restoreFailed');
      return ended(1);
    }
  }
  run.show('restored', name);
  return ended(0);
}
