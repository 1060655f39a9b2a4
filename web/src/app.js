// The page: its two languages, the folder and files modes, the lines of each run, the
// progress bar and the downloads.
import { zipSync } from 'fflate';

import { loadEngine } from './engine.js';
import { backupFolders, convertFiles, convertFolder, restoreFolder } from './run.js';
import { kTexts } from './texts.js';

const $ = (id) => document.getElementById(id);
const canPickFolders = typeof window.showDirectoryPicker === 'function';
// The page's memory is at most 2 GiB, which must hold a save, its conversion and its
// records at once.
const limits = { maxFileBytes: 512 * 1024 * 1024 };

let language = (navigator.language || '').toLowerCase().startsWith('ja') ? 'ja' : 'en';
let busy = false;
let downloadUrls = [];
let undoFolder = null;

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

function setStatus(key) {
  const status = $('status');
  if (key) {
    showText(status, key);
  } else {
    delete status.dataset.text;
    status.textContent = '';
  }
}

function setLanguage(chosen) {
  language = chosen;
  document.documentElement.lang = chosen;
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
  setStatus(value ? 'working' : 'done');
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
  },
  progress(done, total) {
    const bar = $('progress');
    bar.hidden = false;
    bar.max = Math.max(total, 1);
    bar.value = Math.min(done, bar.max);
  },
};

function clearRun() {
  $('lines').replaceChildren();
  $('download-list').replaceChildren();
  $('downloads').hidden = true;
  for (const url of downloadUrls) URL.revokeObjectURL(url);
  downloadUrls = [];
  for (const note of document.querySelectorAll('[data-run="note"]')) note.remove();
  setStatus(null);
}

function offerDownloads(converted) {
  if (converted.length === 0) return [];
  const offered = [];
  for (const { name, bytes } of converted) {
    const blob = new Blob([bytes], { type: 'application/octet-stream' });
    const url = URL.createObjectURL(blob);
    downloadUrls.push(url);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = name;
    const item = document.createElement('li');
    item.append(link);
    $('download-list').append(item);
    offered.push({ name, blob, url });
  }
  const zip = zipSync(Object.fromEntries(converted.map(({ name, bytes }) => [name, bytes])), { level: 6 });
  const zipUrl = URL.createObjectURL(new Blob([zip], { type: 'application/zip' }));
  downloadUrls.push(zipUrl);
  $('download-all').href = zipUrl;
  $('downloads').hidden = false;
  return offered;
}

// One run at a time; the page stays usable whatever the run came to.
async function exclusive(work) {
  if (busy) return null;
  clearRun();
  setBusy(true);
  try {
    const engine = await enginePromise;
    const result = await work(engine);
    api.lastRun = result;
    return result;
  } finally {
    setBusy(false);
  }
}

let enginePromise;

// What the tests and the controls call: the page's own runs.
const api = {
  lastRun: null,
  limits,
  convertFiles(files) {
    return exclusive(async (engine) => {
      const result = await convertFiles(engine, Array.from(files), ui, limits);
      if (result.skipped.length) {
        const note = document.createElement('p');
        note.className = 'note';
        showText(note, 'skipped', result.skipped.join(', '));
        $('lines').after(note);
        note.dataset.run = 'note';
      }
      result.downloads = offerDownloads(result.converted);
      return result;
    });
  },
  convertFolder(folder) {
    return exclusive((engine) => convertFolder(engine, folder, ui, limits));
  },
  restoreFolder(folder, backupName) {
    return exclusive((engine) => restoreFolder(engine, folder, backupName, ui, limits));
  },
  backupFolders,
  // The converter itself, for the benchmark that times it against the native build.
  converter: () => enginePromise,
};
window.savemigrate = api;

async function pickFolder() {
  try {
    return await window.showDirectoryPicker({ id: 'saves', mode: 'readwrite' });
  } catch (error) {
    // The player closed the picker: nothing to say. Anything else is shown.
    if (error && error.name !== 'AbortError') setStatus('pickFailed');
    return null;
  }
}

function wire() {
  for (const button of document.querySelectorAll('[data-language]')) {
    button.addEventListener('click', () => setLanguage(button.dataset.language));
  }
  if (!canPickFolders) {
    $('folder-missing').hidden = false;
    $('pick-folder').hidden = true;
    $('pick-undo').hidden = true;
  }
  $('pick-folder').addEventListener('click', async () => {
    const folder = await pickFolder();
    if (folder) await api.convertFolder(folder);
  });
  $('pick-undo').addEventListener('click', async () => {
    const folder = await pickFolder();
    if (!folder) return;
    undoFolder = folder;
    const names = await backupFolders(folder);
    const select = $('undo-backup');
    select.replaceChildren(...names.map((name) => new Option(name, name)));
    $('undo-choice').hidden = names.length === 0;
    setStatus(names.length === 0 ? 'noBackups' : null);
    if (names.length) select.focus();
  });
  $('undo-run').addEventListener('click', async () => {
    if (undoFolder && $('undo-backup').value) {
      await api.restoreFolder(undoFolder, $('undo-backup').value);
      $('undo-choice').hidden = true;
    }
  });
  $('file-input').addEventListener('change', async (event) => {
    const files = Array.from(event.target.files || []);
    if (files.length) await api.convertFiles(files);
    event.target.value = '';
  });
  const zone = $('drop-zone');
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const files = Array.from(event.dataTransfer?.files || []);
    if (files.length) await api.convertFiles(files);
  });
}

setLanguage(language);
wire();
enginePromise = loadEngine();
enginePromise.then(
  () => {
    document.body.dataset.ready = 'true';
  },
  () => {
    setStatus('loadFailedPage');
  },
);
