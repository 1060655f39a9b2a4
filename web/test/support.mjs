// What the browser tests stand on: the native tool's run over a folder (what the page must
// say and write), Debian's Chromium started headless with a fresh profile, a server on the
// loopback that serves the page alone, and helpers that the tests put into the page to
// reach its Origin Private File System.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync,
  statSync,
} from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repository = resolve(here, '../..');
const fromRepository = (path) => resolve(repository, path);

// Where the build put what the tests need; each can be set from outside.
export const paths = {
  page: process.env.SAVEMIGRATE_PAGE || fromRepository('build/web/savemigrate.html'),
  tool: process.env.SAVEMIGRATE_TOOL || fromRepository('build/linux/tool/savemigrate'),
  makeCases: process.env.SAVEMIGRATE_MAKE_WEB_CASES || fromRepository('build/linux/web/make_web_cases'),
  regressions: fromRepository('fuzz/regressions'),
};

export function chromiumPath() {
  if (process.env.SAVEMIGRATE_CHROMIUM) return process.env.SAVEMIGRATE_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(folder, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (or set SAVEMIGRATE_CHROMIUM)');
}

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

export function workFolder() {
  return mkdtempSync(join(tmpdir(), 'savemigrate-web-'));
}

// The files right in `folder` (no folder, not the tool), by name.
export function filesOf(folder, except = []) {
  const files = {};
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (except.includes(name) || !statSync(path).isFile()) continue;
    files[name] = readFileSync(path);
  }
  return files;
}

// The report's files: {name: {size, version, outcome}}, with its last line and exit code.
export function parseReport(text) {
  const entries = {};
  let current = null;
  const report = { entries, lastLine: null, exitCode: null, run: null, backup: null };
  for (const line of text.replace(/^\ufeff/, '').split(/\r?\n/)) {
    let m;
    if ((m = /^\d+\. (.*)$/.exec(line))) {
      current = entries[m[1]] = {};
    } else if ((m = /^ {3}(Size|Version|Outcome): (.*)$/.exec(line)) && current) {
      current[m[1].toLowerCase()] = m[2];
    } else if ((m = /^Last line: (.*)$/.exec(line))) {
      report.lastLine = m[1];
    } else if ((m = /^Exit code: (.*)$/.exec(line))) {
      report.exitCode = Number(m[1]);
    } else if ((m = /^Run: (.*)$/.exec(line))) {
      report.run = m[1];
    } else if ((m = /^Backup: (.*)$/.exec(line))) {
      report.backup = m[1];
    }
  }
  return report;
}

// The entries of `folder` and those of its folders, as 'name' and 'Folder/name', sorted;
// the tool itself left out.
export function entriesOf(folder) {
  const names = [];
  for (const name of readdirSync(folder)) {
    if (name === 'savemigrate') continue;
    names.push(name);
    if (statSync(join(folder, name)).isDirectory()) {
      for (const inner of readdirSync(join(folder, name))) names.push(`${name}/${inner}`);
    }
  }
  return names.sort();
}

// The native tool's run over a copy of `source`, with the arguments `args`: its standard
// output (bytes), exit code, the files of the folder afterwards, its entries, and the
// report of its run (in the last backup folder).
export function runTool(source, work, args = []) {
  const folder = join(work, 'native', source.split('/').pop());
  mkdirSync(dirname(folder), { recursive: true });
  cpSync(source, folder, { recursive: true });
  const tool = join(folder, 'savemigrate');
  copyFileSync(paths.tool, tool);
  chmodSync(tool, 0o755);
  const run = spawnSync(tool, args, { input: '', cwd: folder, timeout: 60000 });
  if (run.error) throw run.error;
  const reports = readdirSync(folder).filter((n) => /^Backup\d\d$/.test(n)).sort()
    .map((n) => join(folder, n, 'savemigrate-report.txt')).filter((p) => existsSync(p));
  return {
    stdout: run.stdout,
    exitCode: run.status,
    files: filesOf(folder, ['savemigrate']),
    entries: entriesOf(folder),
    report: reports.length ? parseReport(readFileSync(reports.at(-1), 'utf8')) : null,
    reportText: reports.length ? readFileSync(reports.at(-1), 'utf8') : null,
  };
}

// A report's lines but those that tell where and when it was made (Date, System, Folder),
// whatever its line ends.
export function reportWithoutPlace(text) {
  return text.replace(/^\ufeff/, '').split(/\r?\n/).filter((line) => !/^(Date|System|Folder): /.test(line));
}

// The lines of a run as the tool writes them to a file or a pipe.
export function transcript(lines) {
  return Buffer.concat(lines.flatMap((l) => [Buffer.from(l.shiftJis, 'hex'), Buffer.from('\n')]));
}

// Serves the page, and nothing else, on the loopback; counts every request.
export async function servePage() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    if (request.url === '/savemigrate.html') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(readFileSync(paths.page));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const url = `http://127.0.0.1:${server.address().port}/savemigrate.html`;
  return { url, requests, close: () => new Promise((done) => server.close(done)) };
}

// Lets the browser's downloads land in `folder` and waits for them: a download's file may
// be there, still being written, before the browser reports it complete, so a test waits for
// the report, not the name. `complete(name)` waits for one more completed download of `name`
// than it has waited for before, and gives its path.
export async function downloadsInto(browser, folder) {
  mkdirSync(folder, { recursive: true });
  const session = await browser.target().createCDPSession();
  const names = new Map();
  const completed = new Map();
  const awaited = new Map();
  session.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
  session.on('Browser.downloadProgress', (e) => {
    if (e.state !== 'completed') return;
    const name = names.get(e.guid);
    completed.set(name, (completed.get(name) ?? 0) + 1);
  });
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
  return {
    async complete(name, timeout = 20000) {
      const wanted = (awaited.get(name) ?? 0) + 1;
      for (const end = Date.now() + timeout; (completed.get(name) ?? 0) < wanted;) {
        if (Date.now() > end) throw new Error(`the download of ${name} did not complete`);
        await new Promise((r) => setTimeout(r, 20));
      }
      awaited.set(name, wanted);
      return join(folder, name);
    },
  };
}

// Debian's Chromium, headless, with the profile `userDataDir`, and nothing started that
// would reach the network by itself.
export async function launchChromium(userDataDir) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${userDataDir}`, '--remote-debugging-pipe', 'about:blank',
  ];
  // Chromium's sandbox cannot start for root.
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  return puppeteer.launch({
    executablePath: chromiumPath(), ignoreDefaultArgs: true, args, pipe: true,
    protocolTimeout: 120000,
  });
}

// Opens `url` in a new page of `browser`, records every request it makes and every breach
// of its security policy, and waits for the converter.
export async function openPage(browser, url, seen) {
  const page = await browser.newPage();
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') seen.errors.push(message.text());
  });
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      (window.__violations = window.__violations || []).push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  await page.evaluate(kPageHelpers);
  return page;
}

// Put into the page by the tests (never part of it): the Origin Private File System, which
// stands in for a folder the player picked.
const kPageHelpers = `
window.__t = {
  async dir(path, create = true) {
    let folder = await navigator.storage.getDirectory();
    for (const part of path.split('/').filter(Boolean)) folder = await folder.getDirectoryHandle(part, { create });
    return folder;
  },
  async clear(name) {
    const root = await navigator.storage.getDirectory();
    try { await root.removeEntry(name, { recursive: true }); } catch {}
  },
  async put(path, name, base64) {
    const folder = await this.dir(path);
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
    await writable.write(bytes);
    await writable.close();
  },
  async mkdir(path) { await this.dir(path); },
  async hex(buffer) {
    const digest = await crypto.subtle.digest('SHA-256', buffer);
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
  },
  // {name: sha256 or 'folder'} of the entries of path, and of its folders' entries as
  // 'Folder/name'.
  async hashes(path) {
    const out = {};
    const walk = async (folder, prefix, depth) => {
      for await (const [name, handle] of folder.entries()) {
        if (handle.kind === 'directory') {
          out[prefix + name] = 'folder';
          if (depth === 0) await walk(handle, prefix + name + '/', 1);
        } else {
          out[prefix + name] = await this.hex(await (await handle.getFile()).arrayBuffer());
        }
      }
    };
    await walk(await this.dir(path), '', 0);
    return out;
  },
  bound(target, key) {
    const value = Reflect.get(target, key);
    return typeof value === 'function' ? value.bind(target) : value;
  },
  // \`folder\` as the page's folder code sees it, but with the methods that
  // methods(handle) answers in place of those of its file \`name\`.
  withFile(folder, name, methods) {
    const bound = this.bound;
    const wrap = (handle) => {
      if (handle.name !== name) return handle;
      const own = methods(handle);
      return new Proxy(handle, { get: (target, key) => (key in own ? own[key] : bound(target, key)) });
    };
    return new Proxy(folder, {
      get(target, key) {
        if (key !== 'entries') return bound(target, key);
        return async function* entries() {
          for await (const [entry, handle] of target.entries()) yield [entry, wrap(handle)];
        };
      },
    });
  },
  // \`folder\` with the file \`name\`'s getFile answered by getFile(handle, count), count
  // being 1 for its first read.
  withGetFile(folder, name, getFile) {
    return this.withFile(folder, name, (handle) => {
      let reads = 0;
      return { getFile: () => getFile(handle, ++reads) };
    });
  },
  // What a game that saves does to the file of \`handle\`: new content, through a writable
  // of its own.
  async overwrite(handle, text) {
    const writable = await handle.createWritable();
    await writable.write(new TextEncoder().encode(text));
    await writable.close();
  },
  async text(path, name) {
    const folder = await this.dir(path);
    return (await (await folder.getFileHandle(name)).getFile()).text();
  },
};`;

// Copies the files and folders of `folder` into the page's private file system under
// `path`, and the files and folders of each of its folders.
export async function putFolder(page, path, folder, depth = 0) {
  if (depth === 0) await page.evaluate((p) => window.__t.clear(p.split('/')[0]), path);
  await page.evaluate((p) => window.__t.mkdir(p), path);
  for (const [name, bytes] of Object.entries(filesOf(folder))) {
    await page.evaluate((p, n, b) => window.__t.put(p, n, b), path, name, bytes.toString('base64'));
  }
  for (const name of readdirSync(folder)) {
    if (!statSync(join(folder, name)).isDirectory()) continue;
    if (depth === 0) {
      await putFolder(page, `${path}/${name}`, join(folder, name), 1);
    } else {
      await page.evaluate((p) => window.__t.mkdir(p), `${path}/${name}`);
    }
  }
}

export function hashesOf(files) {
  return Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, sha256(bytes)]));
}
