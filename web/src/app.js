// The page: its two languages, the folder and files modes, what each run came to (a summary,
// each file's outcome and the tool's lines), the progress bar and the downloads.
import { convertingWorker, loadEngine } from './engine.js';
import {
  backupFolders, backupToUndo, convertFiles, convertFolder, isBackupFolderHandle, restoreFolder,
} from './run.js';
import { kFilesReportName } from './report.js';
import { kTexts } from './texts.js';
import { fitsOneZip, kZipLimits, zipOf } from './zip.js';

const $ = (id) => document.getElementById(id);
const canPickFolders = typeof window.showDirectoryPicker === 'function';
// A screen that is touched, with no mouse beside it: nothing is dropped there.
const touchOnly = window.matchMedia('(pointer: coarse)').matches && !window.matchMedia('(any-pointer: fine)').matches;
// The page's memory is at most 2 GiB, which must hold a save, its conversion and its
// records at once.
// And a zip that the page makes holds at most what a zip without 64-bit records can.
const limits = { maxFileBytes: 512 * 1024 * 1024, zip: { ...kZipLimits } };
const kLanguageKey = 'savemigrate-language';

let language = chosenLanguage();
let busy = false;
let downloadUrls = [];
let undoFolder = null;

// The language the player chose last, or the first of the browser's that the page speaks.
function chosenLanguage() {
  try {
    const kept = window.localStorage.getItem(kLanguageKey);
    if (kept in kTexts) return kept;
  } catch {
    // no storage for this page: the browser's languages decide
  }
  for (const tag of navigator.languages || [navigator.language || '']) {
    const base = tag.toLowerCase().split('-')[0];
    if (base in kTexts) return base;
  }
  return 'en';
}

function text(key) {
  return kTexts[language][key];
}

// Shows the page's text `key` in `element`, with `argument` where the text takes one; the
// element keeps both, so that it follows a change of language.
function showText(element, key, argument) {
  element.dataset.text = key;
  if (argument !== undefined) element.dataset.argument = argument;
  const shown = text(key);
  element.textContent = typeof shown === 'function' ? shown(element.dataset.argument) : shown;
}

function setStatus(key, argument) {
  const status = $('status');
  delete status.dataset.argument;
  if (key) {
    showText(status, key, argument);
  } else {
    delete status.dataset.text;
    status.textContent = '';
  }
}

function setLanguage(chosen, keep = false) {
  language = chosen;
  document.documentElement.lang = chosen;
  if (keep) {
    try {
      window.localStorage.setItem(kLanguageKey, chosen);
    } catch {
      // not kept: the next visit starts from the browser's languages
    }
  }
  for (const element of document.querySelectorAll('[data-text]')) {
    showText(element, element.dataset.text, element.dataset.argument);
  }
  for (const button of document.querySelectorAll('[data-language]')) {
    button.setAttribute('aria-pressed', String(button.dataset.language === chosen));
  }
  // The tool's glosses, shown after each line for a reader of English.
  for (const gloss of document.querySelectorAll('#lines .gloss')) gloss.hidden = chosen !== 'en';
}

function setBusy(value) {
  busy = value;
  for (const control of document.querySelectorAll('button:not([data-language]), input, select')) {
    control.disabled = value;
  }
}

const ui = {
  line({ utf8, english }) {
    const item = document.createElement('li');
    const shown = document.createElement('span');
    shown.lang = 'ja';
    // The tool's own line ends (a line of two) show as such.
    shown.textContent = utf8.replace(/\r\n$/, '').replace(/\r\n/g, '\n');
    item.append(shown);
    if (english) {
      const gloss = document.createElement('span');
      gloss.className = 'gloss';
      gloss.lang = 'en';
      gloss.textContent = ` (${english})`;
      gloss.hidden = language !== 'en';
      item.append(gloss);
    }
    $('lines').append(item);
    $('lines-heading').hidden = false;
  },
  progress(done, total) {
    const bar = $('progress');
    bar.hidden = false;
    bar.max = Math.max(total, 1);
    bar.value = Math.min(done, bar.max);
  },
};

// Clears what the last run showed. The list of an undo goes too, with its folder: its
// button must never put back the backups of a folder that another run has since left.
function clearRun() {
  $('undo-choice').hidden = true;
  undoFolder = null;
  $('run').hidden = false;
  $('lines').replaceChildren();
  $('lines-heading').hidden = true;
  $('outcome-list').replaceChildren();
  $('download-list').replaceChildren();
  for (const id of ['outcomes', 'originals', 'downloads', 'report-item', 'zip-failed', 'drop-busy']) $(id).hidden = true;
  for (const url of downloadUrls) URL.revokeObjectURL(url);
  downloadUrls = [];
  for (const id of ['download-originals', 'download-all']) {
    // A zip made for the last run goes: its button comes back.
    const shown = $(id);
    if (shown.tagName === 'A') shown.replaceWith(zipButton(shown));
    $(id).onclick = null;
  }
  setStatus(null);
}

function offer(blob) {
  const url = URL.createObjectURL(blob);
  downloadUrls.push(url);
  return url;
}

// Gives the page a moment between two slices of a zip.
function pause() {
  return new Promise((resolve) => {
    setTimeout(resolve, 0);
  });
}

// The button of a zip, for `element` (its link once made): the zip is made only once the
// player asks for it, and until then there is nothing that a link could lead to.
function zipButton(element) {
  const button = document.createElement('button');
  button.type = 'button';
  button.id = element.id;
  button.dataset.zip = element.dataset.zip;
  showText(button, element.dataset.text);
  return button;
}

// Makes the zip `button` download what `make()` gives, made only once it is asked for, off
// the way of the page; once made, the button becomes a link to the zip, which the browser
// downloads then and whenever it is followed again.
function madeWhenAsked(button, make, made = () => {}) {
  let making = false;
  button.onclick = async () => {
    if (making) return;
    making = true;
    button.setAttribute('aria-busy', 'true');
    try {
      const link = document.createElement('a');
      link.id = button.id;
      link.dataset.zip = button.dataset.zip;
      link.download = button.dataset.zip;
      link.href = offer(await make());
      showText(link, button.dataset.text);
      button.replaceWith(link);
      link.focus();
      link.click();
      made();
    } catch {
      $('zip-failed').hidden = false;
    } finally {
      making = false;
      button.removeAttribute('aria-busy');
    }
  };
}

// The originals first, as the way back; then the conversions, one by one and, for more
// than one, as a zip; then the report.
function offerDownloads(result) {
  // Too much for one zip: the player is told to keep a copy of the files instead.
  const originalsFit = fitsOneZip(result.originals, limits.zip);
  $('download-originals-item').hidden = !originalsFit || result.originals.length === 0;
  $('originals-too-large').hidden = originalsFit;
  const leftOut = $('originals-left-out');
  leftOut.hidden = result.unreadOriginals.length === 0;
  if (!leftOut.hidden) showText(leftOut, 'originalsLeftOut', result.unreadOriginals.join(', '));
  const offerReport = (originalsMade) => {
    $('download-report').href = offer(new Blob([result.report(originalsMade)], { type: 'text/plain;charset=utf-8' }));
  };
  if (originalsFit) madeWhenAsked($('download-originals'), () => zipOf(result.originals, pause), () => offerReport(true));
  $('originals').hidden = false;
  const offered = [];
  for (const { name, blob } of result.converted) {
    const url = offer(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = name;
    const item = document.createElement('li');
    item.append(link);
    $('download-list').append(item);
    offered.push({ name, blob, url });
  }
  if (result.converted.length) {
    const convertedFit = fitsOneZip(result.converted, limits.zip);
    $('download-all-item').hidden = result.converted.length < 2 || !convertedFit;
    $('converted-too-large').hidden = result.converted.length < 2 || convertedFit;
    if (convertedFit) madeWhenAsked($('download-all'), () => zipOf(result.converted, pause));
    $('downloads').hidden = false;
  }
  offerReport(false);
  $('report-item').hidden = false;
  return offered;
}

// The order of the summary's counts, whatever the order of the files.
const kSummaryOrder = ['converted', 'restored', 'left', 'noCopy', 'damaged', 'tooLarge', 'changed', 'failed', 'notReached', 'notTaken'];

// What the summary counts each outcome as.
const kCounted = {
  noCopy: 'noCopy',
  converted: 'converted', restored: 'restored', empty: 'left', notASave: 'left', newer: 'left',
  unreadable: 'left', damaged: 'damaged', tooLarge: 'tooLarge', failed: 'failed', changed: 'changed',
  notWritten: 'failed', notItsCopy: 'failed', notReached: 'notReached', notASaveName: 'notTaken',
  sameName: 'notTaken', folder: 'notTaken',
};

// The summary of a run that ended, each file's outcome, and the summary in view with the
// focus on it.
function showResult(result) {
  const counts = {};
  for (const outcome of result.outcomes || []) {
    const counted = kCounted[outcome.kind];
    counts[counted] = (counts[counted] || 0) + 1;
    const item = document.createElement('li');
    showText(item, 'outcome', JSON.stringify({ ...outcome, limit: limits.maxFileBytes }));
    $('outcome-list').append(item);
  }
  $('outcomes').hidden = !(result.outcomes && result.outcomes.length);
  if (result.refused) {
    setStatus(result.refused);
  } else if (Object.keys(counts).every((key) => key === 'noCopy')) {
    // A run that came to no file: it found none, or it stopped before its first (its lines
    // say why).
    setStatus(result.exitCode !== 0 ? 'stoppedBeforeSaves' : result.restoredFrom ? 'noCopies' : 'noSaves');
  } else {
    const ordered = Object.fromEntries(kSummaryOrder.filter((key) => counts[key]).map((key) => [key, counts[key]]));
    setStatus('summary', JSON.stringify({ ended: result.exitCode === 0 ? 'done' : 'stopped', counts: ordered }));
  }
  $('status').focus();
}

// One run at a time; the page stays usable whatever the run came to.
async function exclusive(work) {
  if (busy) return null;
  clearRun();
  setBusy(true);
  setStatus('working');
  let result = null;
  try {
    const engine = await enginePromise;
    result = await work(engine, await convertPromise);
    api.lastRun = result;
    return result;
  } finally {
    setBusy(false);
    $('progress').hidden = true;
    if (result) showResult(result);
  }
}

let enginePromise;
let convertPromise;

// What the tests and the controls call: the page's own runs.
const api = {
  lastRun: null,
  limits,
  // `folders`: the names of folders dropped with the files, which files mode cannot take.
  convertFiles(files, folders = []) {
    return exclusive(async (engine, convert) => {
      const result = await convertFiles(engine, convert, Array.from(files), ui, limits, folders);
      result.downloads = result.refused ? [] : offerDownloads(result);
      return result;
    });
  },
  convertFolder(folder) {
    return exclusive((engine, convert) => convertFolder(engine, convert, folder, ui, limits));
  },
  restoreFolder(folder, backupName) {
    return exclusive((engine, convert) => restoreFolder(engine, convert, folder, backupName, ui, limits));
  },
  async backupFolders(folder) {
    return backupFolders(await enginePromise, folder);
  },
  // The converter itself, for the benchmark that times it against the native build.
  converter: () => enginePromise,
  // Whether the saves are converted in the worker, off the page's thread.
  async convertsOffThread() {
    return (await convertPromise).offThread();
  },
};
window.savemigrate = api;

async function pickFolder() {
  try {
    return await window.showDirectoryPicker({ id: 'saves', mode: 'readwrite' });
  } catch (error) {
    // The player closed the picker: nothing to say. Anything else is shown.
    if (error && error.name !== 'AbortError') {
      clearRun();
      setStatus('pickFailed');
    }
    return null;
  }
}

// Offers the backups of `folder` for an undo, newest first, the one to undo chosen.
async function offerBackups(folder) {
  clearRun();
  if (await isBackupFolderHandle(await enginePromise, folder)) {
    setStatus('undoInBackup');
    $('status').focus();
    return;
  }
  undoFolder = folder;
  const found = await api.backupFolders(folder);
  const select = $('undo-backup');
  const saveVersion = (await enginePromise).about.saveVersion;
  const options = found.map((backup) => {
    const option = new Option('', backup.name);
    showText(option, 'backupOption', JSON.stringify({
      ...backup, date: backup.date ? backup.date.getTime() : null, saveVersion,
    }));
    return option;
  });
  select.replaceChildren(...options);
  select.selectedIndex = found.indexOf(backupToUndo(found));
  if (found.length === 0) {
    setStatus('noBackups');
    $('status').focus();
    return;
  }
  $('run').hidden = true;
  $('undo-choice').hidden = false;
  select.focus();
}

// The files and the names of the folders of a drop.
function dropped(transfer) {
  const files = [];
  const folders = [];
  const items = Array.from(transfer.items || []);
  Array.from(transfer.files || []).forEach((file, i) => {
    const entry = items[i] && typeof items[i].webkitGetAsEntry === 'function' ? items[i].webkitGetAsEntry() : null;
    if (entry && entry.isDirectory) folders.push(file.name);
    else files.push(file);
  });
  return { files, folders };
}

function wire() {
  $('download-report').download = kFilesReportName;
  for (const button of document.querySelectorAll('[data-language]')) {
    button.addEventListener('click', () => setLanguage(button.dataset.language, true));
  }
  if (!canPickFolders) {
    // Files first, where folders cannot be picked.
    $('files-section').after($('folder-section'));
    $('folder-missing').hidden = false;
    for (const id of ['pick-folder', 'pick-undo', 'undo-help']) $(id).hidden = true;
  }
  if (touchOnly) $('files-help').dataset.text = 'filesHelpTouch';
  $('pick-folder').addEventListener('click', async () => {
    const folder = await pickFolder();
    if (folder) await api.convertFolder(folder);
  });
  $('pick-undo').addEventListener('click', async () => {
    const folder = await pickFolder();
    if (folder) await offerBackups(folder);
  });
  $('undo-run').addEventListener('click', async () => {
    if (undoFolder && $('undo-backup').value) {
      $('undo-choice').hidden = true;
      await api.restoreFolder(undoFolder, $('undo-backup').value);
    }
  });
  // The page's own button, in its language, for the browser's file input.
  $('pick-files').addEventListener('click', () => $('file-input').click());
  $('file-input').addEventListener('change', async (event) => {
    const files = Array.from(event.target.files || []);
    event.target.value = '';
    if (files.length) await api.convertFiles(files);
  });
  // The whole page takes a drop: a file dropped beside the box is never opened by the
  // browser in place of the page.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('over');
  });
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) document.body.classList.remove('over');
  });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    document.body.classList.remove('over');
    if (!event.dataTransfer) return;
    // Taken only between runs: the player is told to drop them again.
    if (busy) {
      $('drop-busy').hidden = false;
      return;
    }
    const { files, folders } = dropped(event.dataTransfer);
    if (files.length || folders.length) await api.convertFiles(files, folders);
  });
}

wire();
setLanguage(language);
enginePromise = loadEngine();
convertPromise = enginePromise.then((engine) => convertingWorker(engine));
enginePromise.then(
  () => {
    document.body.dataset.ready = 'true';
  },
  () => {
    $('run').hidden = false;
    setStatus('loadFailedPage');
  },
);
