// The page in a real browser (Debian's Chromium, headless): it must say and write what the
// native tool says and writes over the same saves, in files mode (through the file input)
// and in folder mode (its own folder code over the Origin Private File System, which stands
// in for a picked folder), keep every save whole when it is killed halfway, make no network
// request, and pass an accessibility check.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { unzipSync } from 'fflate';

import { kTexts } from '../src/texts.js';
import { fitsOneZip } from '../src/zip.js';

import {
  downloadsInto, filesOf, hashesOf, launchChromium, openPage, parseReport, paths, putFolder, reportWithoutPlace,
  runTool, servePage, sha256, transcript, workFolder,
} from './support.mjs';

const require = createRequire(import.meta.url);
const work = workFolder();
const cases = join(work, 'cases');
const seen = { requests: [], errors: [] };
let server;
let browser;
let page;
const native = {};

function pageNames(files) {
  return Object.keys(files).sort();
}

before(async () => {
  const made = spawnSync(paths.makeCases, [cases]);
  assert.equal(made.status, 0, String(made.stderr));
  for (const name of readdirSync(cases)) native[name] = runTool(join(cases, name), work);
  // The fuzzer's kept inputs, each as the only save of a folder.
  for (const name of readdirSync(paths.regressions)) {
    const folder = join(cases, `fuzz-${name}`);
    mkdirSync(folder);
    writeFileSync(join(folder, `${name}.sav`), readFileSync(join(paths.regressions, name)));
    native[`fuzz-${name}`] = runTool(folder, work);
  }
  server = await servePage();
  browser = await launchChromium(join(work, 'profile'));
  page = await openPage(browser, server.url, seen);
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  rmSync(work, { recursive: true, force: true });  // hundreds of megabytes of cases and profile
});

// Converts the files of `folder` through the page's file input; answers the run.
async function convertThroughInput(target, folder) {
  await target.evaluate(() => {
    window.savemigrate.lastRun = null;
  });
  const input = await target.$('#file-input');
  const names = readdirSync(folder).filter((n) => n !== 'savemigrate');
  await input.uploadFile(...names.map((n) => join(folder, n)));
  await target.waitForFunction(() => window.savemigrate.lastRun !== null, { timeout: 60000 });
  return target.evaluate(async () => {
    const run = window.savemigrate.lastRun;
    const links = Array.from(document.querySelectorAll('#download-list a'));
    return {
      lines: run.lines,
      exitCode: run.exitCode,
      skipped: run.skipped,
      shown: Array.from(document.querySelectorAll('#lines li > span[lang="ja"]'), (s) => s.textContent),
      downloads: await Promise.all(run.downloads.map(async (d, i) => ({
        name: d.name,
        linkName: links[i].download,
        linkText: links[i].textContent,
        linked: links[i].href === d.url,
        sha: await window.__t.hex(await d.blob.arrayBuffer()),
      }))),
    };
  });
}

// The compression method of each entry of a zip, from its central directory.
function storedMethods(zip) {
  const methods = [];
  for (let at = 0; at + 46 <= zip.length; ++at) {
    if (zip.readUInt32LE(at) === 0x02014b50) methods.push(zip.readUInt16LE(at + 10));
  }
  return methods;
}

// The names that the tool converted, by its report.
function convertedByTool(run) {
  return Object.entries(run.report.entries)
    .filter(([, e]) => e.outcome === 'converted')
    .map(([name]) => name)
    .sort();
}

describe('files mode', () => {
  test('every version, and files the tool leaves, give the tool\'s lines and files', async () => {
    for (const name of Object.keys(native).sort()) {
      if (name === 'many') continue;
      const tool = native[name];
      const run = await convertThroughInput(page, join(cases, name));
      assert.deepEqual(transcript(run.lines), tool.stdout, `${name}: the lines`);
      assert.equal(run.exitCode, tool.exitCode, `${name}: the run's end`);
      // Each conversion is offered under the save's name, with the tool's bytes.
      assert.deepEqual(run.downloads.map((d) => d.name).sort(), convertedByTool(tool), name);
      for (const d of run.downloads) {
        assert.equal(d.linkName, d.name);
        assert.equal(d.linkText, d.name);
        assert.ok(d.linked, `${d.name}: the link leads to its conversion`);
        assert.equal(d.sha, sha256(tool.files[d.name]), `${name}/${d.name}: the bytes`);
      }
      // The page shows each line as the tool's UTF-8 text.
      assert.equal(run.shown.length, run.lines.length);
    }
  });

  test('a name that is no save\'s is left out and said so', async () => {
    const run = await convertThroughInput(page, join(cases, 'all'));
    assert.deepEqual(run.skipped, ['notes.txt']);
    const said = await page.$$eval('#outcome-list li', (items) => items.map((i) => i.textContent));
    assert.ok(said.includes('notes.txt: not taken: no save file name (.ini, .sav, .cmsave).') ||
      said.includes('notes.txt: セーブファイルの名前（.ini、.sav、.cmsave）ではないので、除きました。'), said.join('\n'));
  });

  test('the zip and a single link download the conversions, named as the saves', async () => {
    const downloads = await downloadsInto(browser, join(work, 'downloads'));
    await convertThroughInput(page, join(cases, 'all'));
    const expected = Object.fromEntries(convertedByTool(native.all).map((n) => [n, native.all.files[n]]));
    await page.click('#download-all');
    // The zip's button becomes its link once the zip is made, which moves what is below it.
    await page.waitForFunction(() => document.getElementById('download-all').tagName === 'A', { timeout: 60000 });
    await page.click('#download-list a');
    const zipPath = await downloads.complete('savemigrate-converted.zip');
    const firstName = await page.$eval('#download-list a', (a) => a.download);
    const firstPath = await downloads.complete(firstName);
    const zipped = unzipSync(new Uint8Array(readFileSync(zipPath)));
    assert.deepEqual(Object.keys(zipped).sort(), Object.keys(expected).sort());
    for (const [name, bytes] of Object.entries(expected)) {
      assert.equal(sha256(zipped[name]), sha256(bytes), `the zip's ${name}`);
    }
    assert.deepEqual(storedMethods(readFileSync(zipPath)), Object.keys(expected).map(() => 0), 'stored as they are');
    assert.equal(sha256(readFileSync(firstPath)), sha256(expected[firstName]));
  });

  test('offers the originals as one zip first, and the run report, before the conversions', async () => {
    const downloads = await downloadsInto(browser, join(work, 'downloads-originals'));
    await convertThroughInput(page, join(cases, 'damaged-cut'));
    // The way back comes first on the page, and no zip is made before it is asked for.
    const layout = await page.evaluate(() => ({
      order: Array.from(document.querySelectorAll('#originals, #downloads, #report-item'), (e) => e.id),
      hidden: Array.from(document.querySelectorAll('#originals, #downloads, #report-item'), (e) => e.hidden),
      made: ['download-originals', 'download-all'].map((id) => document.getElementById(id).tagName),
    }));
    // Until a zip is made it has a button, not a link that could be saved as something else.
    assert.deepEqual(layout, { order: ['originals', 'downloads', 'report-item'], hidden: [false, false, false], made: ['BUTTON', 'BUTTON'] });
    // One conversion needs no zip.
    assert.equal(await page.$eval('#download-all-item', (e) => e.hidden), true);
    // Before the originals' zip is made, the report names no backup.
    await page.click('#download-report');
    const firstReport = await downloads.complete('savemigrate-files-report.txt');
    assert.equal(parseReport(readFileSync(firstReport, 'utf8')).backup, '');
    rmSync(firstReport);
    await page.click('#download-originals');
    // Made, the zip has its link, which has the focus.
    await page.waitForFunction(() => document.getElementById('download-originals').tagName === 'A');
    assert.deepEqual(await page.evaluate(() => {
      const made = document.getElementById('download-originals');
      return { download: made.download, blob: made.href.startsWith('blob:'), focused: document.activeElement === made };
    }), { download: 'savemigrate-originals.zip', blob: true, focused: true });
    await page.click('#download-report');
    const zipPath = await downloads.complete('savemigrate-originals.zip');
    const reportPath = await downloads.complete('savemigrate-files-report.txt');
    const originals = filesOf(join(cases, 'damaged-cut'));
    const zipped = unzipSync(new Uint8Array(readFileSync(zipPath)));
    assert.deepEqual(Object.keys(zipped).sort(), Object.keys(originals).sort());
    for (const [name, bytes] of Object.entries(originals)) assert.equal(sha256(zipped[name]), sha256(bytes), name);
    // The report says of each file what the tool's says.
    const report = parseReport(readFileSync(reportPath, 'utf8'));
    assert.deepEqual(report.entries, native['damaged-cut'].report.entries);
    assert.equal(report.lastLine, native['damaged-cut'].report.lastLine);
    assert.equal(report.exitCode, 1);
    assert.equal(report.backup, 'savemigrate-originals.zip', 'once the zip is made, the report names it');
    // No text of files mode calls the player's own files, which the conversions replace,
    // the backup.
    for (const texts of Object.values(kTexts)) {
      for (const key of ['filesHelp', 'filesHelpTouch', 'downloadsHelp']) assert.doesNotMatch(texts[key], /backup|バックアップ/i, key);
    }
  });

  // The originals' zip, asked for through its button and downloaded into work/`folder`: its
  // entries.
  async function originalsZip(folder) {
    const downloads = await downloadsInto(browser, join(work, folder));
    await page.click('#download-originals');
    const zipPath = await downloads.complete('savemigrate-originals.zip');
    assert.equal(await page.$eval('#zip-failed', (e) => e.hidden), true, 'the zip is made');
    return unzipSync(new Uint8Array(readFileSync(zipPath)));
  }

  test('the originals\' zip holds the files as they were read, even once the conversions are put over them', async () => {
    const picked = join(work, 'picked-then-replaced');
    rmSync(picked, { recursive: true, force: true });
    mkdirSync(picked, { recursive: true });
    const originals = filesOf(join(cases, 'damaged-cut'));
    for (const [name, bytes] of Object.entries(originals)) writeFileSync(join(picked, name), bytes);
    await convertThroughInput(page, picked);
    // As the page tells the player: the conversion over its original; and a file it left,
    // which the game then saves.
    writeFileSync(join(picked, '0-first.ini'), native['damaged-cut'].files['0-first.ini']);
    writeFileSync(join(picked, 'a-damaged.sav'), 'saved by the game meanwhile');
    writeFileSync(join(picked, 'b-good.sav'), 'and one that the run never reached');
    const zipped = await originalsZip('downloads-replaced');
    assert.deepEqual(Object.keys(zipped).sort(), Object.keys(originals).sort());
    for (const [name, bytes] of Object.entries(originals)) assert.equal(sha256(zipped[name]), sha256(bytes), name);
  });

  test('an original the page cannot read at the run\'s end is left out of the zip and named; the others are in it', async () => {
    await page.click('[data-language="en"]');
    const originals = filesOf(join(cases, 'damaged-cut'));
    // b-good.sav comes after the damaged save: the run never reaches it, and reads it at its
    // end, when it can no longer be read (removed or changed since it was picked).
    await page.evaluate(async (entries) => {
      class Unreadable extends File {
        stream() {
          throw new DOMException('changed since it was picked', 'NotReadableError');
        }
      }
      const files = entries.map(([name, base64]) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        return name === 'b-good.sav' ? new Unreadable([bytes], name) : new File([bytes], name);
      });
      await window.savemigrate.convertFiles(files);
    }, Object.entries(originals).map(([name, bytes]) => [name, bytes.toString('base64')]));
    assert.equal(await page.$eval('#originals-left-out', (e) => (e.hidden ? null : e.textContent)),
      kTexts.en.originalsLeftOut('b-good.sav'));
    const zipped = await originalsZip('downloads-left-out');
    const expected = Object.keys(originals).filter((name) => name !== 'b-good.sav');
    assert.deepEqual(Object.keys(zipped).sort(), expected.sort());
    for (const name of expected) assert.equal(sha256(zipped[name]), sha256(originals[name]), name);
    assert.deepEqual(await axeViolations(page), []);
  });

  test('a zip beyond what one zip can hold is never made: the page says what to do instead', async () => {
    // The bound the page keeps: 32-bit offsets and sizes, 16-bit counts.
    const sized = (...sizes) => sizes.map((size, i) => ({ name: `s${i}.sav`, blob: { size } }));
    assert.equal(fitsOneZip(sized(2 ** 31, 2 ** 31 - 4096)), true);
    assert.equal(fitsOneZip(sized(2 ** 31, 2 ** 31)), false);
    assert.equal(fitsOneZip(sized(...new Array(0xffff).fill(1))), false);
    for (const language of ['en', 'ja']) {
      await page.click(`[data-language="${language}"]`);
      await page.evaluate(() => {
        window.savemigrate.limits.zip.bytes = 100;
      });
      await convertThroughInput(page, join(cases, 'all'));
      await page.evaluate(() => {
        window.savemigrate.limits.zip.bytes = 0xffffffff;
      });
      const shown = await page.evaluate(() => Object.fromEntries(
        ['download-originals-item', 'originals-too-large', 'download-all-item', 'converted-too-large']
          .map((id) => [id, document.getElementById(id).hidden ? null : document.getElementById(id).textContent])));
      assert.deepEqual(shown, {
        'download-originals-item': null, 'originals-too-large': kTexts[language].originalsTooLarge,
        'download-all-item': null, 'converted-too-large': kTexts[language].convertedTooLarge,
      }, language);
      assert.ok((await page.$$('#download-list a')).length > 1, 'each conversion is still offered');
    }
    assert.deepEqual(await axeViolations(page), []);
  });

  test('a file too large for the page ends the run with the error line; the page goes on', async () => {
    await page.evaluate(() => {
      window.savemigrate.limits.maxFileBytes = 100;
    });
    const run = await convertThroughInput(page, join(cases, 'damaged-cut'));
    await page.evaluate(() => {
      window.savemigrate.limits.maxFileBytes = 512 * 1024 * 1024;
    });
    const utf8 = run.lines.map((l) => l.utf8);
    // "0-first.ini" is larger than the limit: the run ends at it, as at no memory.
    assert.deepEqual(utf8, ['0-first.ini を変換中...', '変換中にエラーが発生しました。']);
    assert.equal(run.downloads.length, 0);
    const again = await convertThroughInput(page, join(cases, 'all'));
    assert.deepEqual(transcript(again.lines), native.all.stdout);
  });

  test('the page opened from disk (file://) converts the same', async () => {
    const local = await openPage(browser, pathToFileURL(paths.page).href, seen);
    const run = await convertThroughInput(local, join(cases, 'all'));
    assert.deepEqual(transcript(run.lines), native.all.stdout);
    for (const d of run.downloads) assert.equal(d.sha, sha256(native.all.files[d.name]));
    await local.close();
  });
});

// Runs the page's folder code over the private folder `path`.
function convertFolder(target, path) {
  return target.evaluate(async (p) => {
    const run = await window.savemigrate.convertFolder(await window.__t.dir(p));
    return { lines: run.lines, exitCode: run.exitCode, backup: run.backup, refused: run.refused };
  }, path);
}

function withoutReportLine(lines) {
  assert.match(lines.at(-1).utf8, /^詳細は Backup\d\d\/savemigrate-report\.txt にあります。$/);
  return lines.slice(0, -1);
}

// The name of the temporary file numbered `number` that the tool makes for the file `name`:
// it carries the 64-bit FNV-1a hash of that name's UTF-8 bytes.
function temporaryOf(name, number) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(name)) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return `~savemigrate-${hash.toString(16).padStart(16, '0')}-${String(number).padStart(6, '0')}.tmp`;
}

// The report's entries as the tool and the page both write them.
function reportEntries(report) {
  return report.entries;
}

describe('folder mode', () => {
  test('backs up, converts in place and reports as the tool does; undo puts the saves back', async () => {
    for (const name of ['all', 'damaged-cut', 'damaged-class', 'damaged-header']) {
      const originals = filesOf(join(cases, name));
      const tool = native[name];
      await putFolder(page, `f-${name}`, join(cases, name));
      const run = await convertFolder(page, `f-${name}`);
      assert.deepEqual(transcript(withoutReportLine(run.lines)), tool.stdout, `${name}: the lines`);
      assert.equal(run.exitCode, tool.exitCode);
      assert.equal(run.backup, 'Backup01');
      const after = await page.evaluate((p) => window.__t.hashes(p), `f-${name}`);
      // Every save is its conversion, as the tool's; the backup holds the originals.
      for (const [file, bytes] of Object.entries(tool.files)) {
        assert.equal(after[file], sha256(bytes), `${name}/${file}`);
      }
      const saveNames = Object.keys(originals).filter((n) => /\.(ini|sav|cmsave)$/i.test(n));
      for (const file of saveNames) {
        assert.equal(after[`Backup01/${file}`], sha256(originals[file]), `${name}: backup of ${file}`);
      }
      const backedUp = Object.keys(after).filter((k) => k.startsWith('Backup01/')).sort();
      assert.deepEqual(backedUp, [...saveNames.map((n) => `Backup01/${n}`), 'Backup01/savemigrate-report.txt'].sort());
      // The report says of each file what the tool's says.
      const reportText = await page.evaluate((p) => window.__t.text(`${p}/Backup01`, 'savemigrate-report.txt'), `f-${name}`);
      // The same text as the tool's but for where and when it was made; Windows line ends.
      assert.deepEqual(reportWithoutPlace(reportText), reportWithoutPlace(tool.reportText), `${name}: the report's text`);
      assert.match(reportText, /^(?:[^\n]*\r\n)+$/);
      const report = parseReport(reportText);
      assert.deepEqual(reportEntries(report), reportEntries(tool.report), `${name}: the report`);
      assert.equal(report.lastLine, tool.report.lastLine);
      assert.equal(report.exitCode, tool.report.exitCode);
      assert.equal(report.run, 'conversion');

      // Undo: a new backup of the saves as they are, then the saves of Backup01 back.
      const undo = await page.evaluate(async (p) => {
        const r = await window.savemigrate.restoreFolder(await window.__t.dir(p), 'Backup01');
        return { lines: r.lines, exitCode: r.exitCode, backup: r.backup };
      }, `f-${name}`);
      assert.equal(undo.exitCode, 0);
      assert.equal(undo.backup, 'Backup02');
      // Every save of the backup, in the run's order, which the tool's report keeps.
      assert.deepEqual(withoutReportLine(undo.lines).map((l) => l.utf8), [
        ...Object.keys(tool.report.entries).map((n) => `${n} を復元中...`),
        'バックアップ[ Backup01 ]から復元しました。',
      ]);
      const restored = await page.evaluate((p) => window.__t.hashes(p), `f-${name}`);
      for (const file of saveNames) {
        assert.equal(restored[file], sha256(originals[file]), `${name}: ${file} put back`);
        assert.equal(restored[`Backup02/${file}`], after[file], `${name}: ${file} as it was before the undo`);
      }
      const undoReport = parseReport(await page.evaluate((p) => window.__t.text(`${p}/Backup02`, 'savemigrate-report.txt'), `f-${name}`));
      assert.equal(undoReport.run, 'restore from Backup01');
      for (const file of saveNames) assert.equal(undoReport.entries[file].outcome, 'restored from the backup');
    }
  });

  test('a folder named as a save cannot be backed up: its line, and nothing changes', async () => {
    await putFolder(page, 'f-folder', join(cases, 'damaged-cut'));
    await page.evaluate(() => window.__t.mkdir('f-folder/x.sav'));
    const before = await page.evaluate(() => window.__t.hashes('f-folder'));
    const run = await convertFolder(page, 'f-folder');
    assert.deepEqual(run.lines.map((l) => l.utf8), [
      'セーブファイル[ x.sav ]のバックアップが取れませんでした。',
      '詳細は Backup01/savemigrate-report.txt にあります。',
    ]);
    assert.equal(run.exitCode, 1);
    const after = await page.evaluate(() => window.__t.hashes('f-folder'));
    for (const [file, hash] of Object.entries(before)) assert.equal(after[file], hash, file);
  });

  test('a folder that cannot be written, and a save that cannot be, leave every file as it was', async () => {
    await putFolder(page, 'f-refused', join(cases, 'all'));
    const before = await page.evaluate(() => window.__t.hashes('f-refused'));
    // A folder the page may read but not write: what a denied permission gives.
    const readOnly = await page.evaluate(async () => {
      const folder = await window.__t.dir('f-refused');
      const refused = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
      const proxy = new Proxy(folder, {
        get(target, key) {
          if (key === 'getDirectoryHandle' || key === 'removeEntry') return refused;
          const value = Reflect.get(target, key);
          return typeof value === 'function' ? value.bind(target) : value;
        },
      });
      const run = await window.savemigrate.convertFolder(proxy);
      return { lines: run.lines.map((l) => l.utf8), exitCode: run.exitCode };
    });
    assert.deepEqual(readOnly.lines, ['バックアップディレクトリが作成でませんでした。']);
    assert.equal(readOnly.exitCode, 1);
    assert.deepEqual(await page.evaluate(() => window.__t.hashes('f-refused')), before);

    // A save whose write the file system refuses: the saves before it are converted, it and
    // the later ones keep their content, and the run ends with the error line.
    const refusedWrite = await page.evaluate(async () => {
      const folder = await window.__t.dir('f-refused');
      const wrap = (handle) => new Proxy(handle, {
        get(target, key) {
          if (key === 'createWritable' && target.name === 'Slot00.sav') {
            return () => Promise.reject(new DOMException('the name is refused', 'InvalidModificationError'));
          }
          const value = Reflect.get(target, key);
          return typeof value === 'function' ? value.bind(target) : value;
        },
      });
      const proxy = new Proxy(folder, {
        get(target, key) {
          if (key === 'entries') {
            return async function* entries() {
              for await (const [name, handle] of target.entries()) yield [name, wrap(handle)];
            };
          }
          const value = Reflect.get(target, key);
          return typeof value === 'function' ? value.bind(target) : value;
        },
      });
      const run = await window.savemigrate.convertFolder(proxy);
      return { lines: run.lines.map((l) => l.utf8), exitCode: run.exitCode };
    });
    assert.equal(refusedWrite.exitCode, 1);
    assert.deepEqual(refusedWrite.lines.slice(-3), [
      'Slot00.sav を変換中...', '変換中にエラーが発生しました。', '詳細は Backup01/savemigrate-report.txt にあります。',
    ]);
    const after = await page.evaluate(() => window.__t.hashes('f-refused'));
    const order = orderOf(refusedWrite.lines.slice(0, -2));
    const failedAt = order.indexOf('Slot00.sav');
    for (const [i, file] of order.entries()) {
      const expected = i < failedAt && native.all.report.entries[file].outcome === 'converted'
        ? sha256(native.all.files[file]) : before[file];
      assert.equal(after[file], expected, file);
    }
    const report = parseReport(await page.evaluate(() => window.__t.text('f-refused/Backup01', 'savemigrate-report.txt')));
    assert.match(report.entries['Slot00.sav'].outcome, /^not written: the write of Slot00\.sav failed: InvalidModificationError/);
    assert.equal(report.entries['Slot03.SAV'].outcome,
      'not converted: the run ended before this file, at an earlier file\'s failure');

    // The page goes on: the same folder converts in full now.
    const run = await convertFolder(page, 'f-refused');
    assert.equal(run.exitCode, 0);
    assert.equal(run.backup, 'Backup02');
  });

  // Whatever the game wrote: the same bytes again, nothing, or what is no save.
  for (const [how, content] of [['rewritten', null], ['emptied', ''], ['no save now', 'not a save\n']]) {
    test(`a save that changed after its backup copy (${how}) is not converted, and ends the run`, async () => {
      const folder = `f-changed-${how.replaceAll(' ', '-')}`;
      await putFolder(page, folder, join(cases, 'damaged-cut'));
      const before = await page.evaluate((f) => window.__t.hashes(f), folder);
      const run = await page.evaluate(async (f, written) => {
        const proxy = window.__t.withGetFile(await window.__t.dir(f), '0-first.ini',
          async (handle, reads) => {
            const file = await handle.getFile();
            if (reads === 1) return file;
            const bytes = written === null ? await file.arrayBuffer() : written;
            return new File([bytes], handle.name, { lastModified: file.lastModified + 60000 });
          });
        const r = await window.savemigrate.convertFolder(proxy);
        return { lines: r.lines.map((l) => l.utf8), exitCode: r.exitCode };
      }, folder, content);
      assert.deepEqual(run.lines, [
        '0-first.ini を変換中...', '変換中にエラーが発生しました。', '詳細は Backup01/savemigrate-report.txt にあります。',
      ]);
      assert.equal(run.exitCode, 1);
      const after = await page.evaluate((f) => window.__t.hashes(f), folder);
      for (const name of ['0-first.ini', 'a-damaged.sav', 'b-good.sav']) assert.equal(after[name], before[name], name);
      const report = parseReport(await page.evaluate((f) => window.__t.text(`${f}/Backup01`, 'savemigrate-report.txt'), folder));
      assert.equal(report.entries['0-first.ini'].outcome,
        'left as another program wrote it: it changed after its backup copy was made');
    });
  }

  test('a save the browser cannot read at its conversion is left as it is; the run goes on', async () => {
    await putFolder(page, 'f-unread', join(cases, 'damaged-cut'));
    const run = await page.evaluate(async () => {
      const proxy = window.__t.withGetFile(await window.__t.dir('f-unread'), '0-first.ini',
        async (handle, reads) => {
          if (reads === 1) return handle.getFile();
          throw new DOMException('the disk failed', 'NotReadableError');
        });
      const r = await window.savemigrate.convertFolder(proxy);
      return { lines: r.lines.map((l) => l.utf8), exitCode: r.exitCode };
    });
    assert.deepEqual(run.lines.slice(0, 3), ['0-first.ini を変換中...', 'ロードに失敗しました。', 'a-damaged.sav を変換中...']);
    const report = parseReport(await page.evaluate(() => window.__t.text('f-unread/Backup01', 'savemigrate-report.txt')));
    assert.equal(report.entries['0-first.ini'].outcome,
      'left as it is: it could not be read: the read of 0-first.ini failed: NotReadableError: the disk failed');
  });

  // The game saves at a step of a folder run between the check of a save and the close of
  // its new content: as it reads the save for its conversion (the browser then refuses the
  // read), as it writes the conversion or the copy an undo puts back; and where an undo
  // makes a save that the folder lacked, as it makes the temporary file that the save is
  // written into, as it writes that file, and as it looks the save's name up before the move.
  test('a save the game writes while the page reads or writes it keeps the game\'s write', async () => {
    const converting = ['0-first.ini を変換中...', '変換中にエラーが発生しました。'];
    const restoring = ['0-first.ini を復元中...', 'a-damaged.sav を復元中...', 'b-good.sav を復元中...', '復元中にエラーが発生しました。'];
    const kGameWrites = [
      { run: 'conversion', at: 'read', report: 'Backup01', lines: converting },
      { run: 'conversion', at: 'write', report: 'Backup01', lines: converting },
      { run: 'restore', at: 'write', report: 'Backup02', lines: restoring },
      { run: 'restore', at: 'temporary file', report: 'Backup02', lines: restoring },
      { run: 'restore', at: 'temporary file\'s write', report: 'Backup02', lines: restoring },
      { run: 'restore', at: 'look-up of the name', report: 'Backup02', lines: restoring },
    ];
    for (const { run, at, report, lines } of kGameWrites) {
      const path = `f-game-${run}-${at.replace(/\W+/g, '-')}`;
      const missing = run === 'restore' && at !== 'write';
      await putFolder(page, path, join(cases, 'damaged-cut'));
      if (run === 'restore') await convertFolder(page, path);  // Backup01, to be put back
      if (missing) await page.evaluate(async (p) => (await window.__t.dir(p)).removeEntry('0-first.ini'), path);
      const before = await page.evaluate((p) => window.__t.hashes(p), path);
      const result = await page.evaluate(async (p, restore, step) => {
        const t = window.__t;
        const picked = await t.dir(p);
        const game = async () => t.overwrite(await picked.getFileHandle('0-first.ini', { create: true }), 'the game\'s save');
        // A writable of `handle` whose write the game follows with its save.
        const gameAfterWrite = async (handle, options) => {
          const writable = await handle.createWritable(options);
          return new Proxy(writable, {
            get: (target, key) => (key !== 'write' ? t.bound(target, key) : async (data) => {
              await target.write(data);
              await game();
            }),
          });
        };
        let folder;
        if (step === 'read') {
          folder = t.withFile(picked, '0-first.ini', (handle) => {
            let reads = 0;
            return {
              async getFile() {
                const file = await handle.getFile();
                if (++reads === 2) await game();
                return file;
              },
            };
          });
        } else if (step === 'write') {
          folder = t.withFile(picked, '0-first.ini', (handle) => ({ createWritable: (options) => gameAfterWrite(handle, options) }));
        } else {
          // The steps of a save the folder lacks: on its temporary file, and on the look-up
          // of its name.
          folder = new Proxy(picked, {
            get: (target, key) => (key !== 'getFileHandle' ? t.bound(target, key) : async (name, options) => {
              if (step === 'look-up of the name' && name === '0-first.ini' && !(options && options.create)) await game();
              const handle = await target.getFileHandle(name, options);
              if (!name.startsWith('~savemigrate-')) return handle;
              if (step === 'temporary file') await game();
              if (step !== 'temporary file\'s write') return handle;
              return new Proxy(handle, {
                get: (h, k) => (k === 'createWritable' ? (options2) => gameAfterWrite(h, options2) : t.bound(h, k)),
              });
            }),
          });
        }
        const r = restore ? await window.savemigrate.restoreFolder(folder, 'Backup01')
          : await window.savemigrate.convertFolder(folder);
        return { lines: r.lines.map((l) => l.utf8), exitCode: r.exitCode };
      }, path, run === 'restore', at);
      const name = `${run} at its ${at}`;
      assert.deepEqual(result.lines, [...lines, `詳細は ${report}/savemigrate-report.txt にあります。`], name);
      assert.equal(result.exitCode, 1, name);
      const after = await page.evaluate((p) => window.__t.hashes(p), path);
      assert.equal(after['0-first.ini'], sha256('the game\'s save'), name);
      for (const file of ['a-damaged.sav', 'b-good.sav']) assert.equal(after[file], before[file], `${name}: ${file}`);
      assert.deepEqual(Object.keys(after).filter((n) => /^~savemigrate-|\.crswap$/.test(n)), [], `${name}: nothing left beside the saves`);
      const written = parseReport(await page.evaluate((p) => window.__t.text(p, 'savemigrate-report.txt'), `${path}/${report}`));
      assert.equal(written.entries['0-first.ini'].outcome,
        'left as another program wrote it: it changed while the run worked', name);
      assert.equal(written.exitCode, 1, name);
    }
  });

  // Each step of the write of a save that the folder lacked fails in turn: the creation of
  // its temporary file, the write of that file, and its move to the save's name; and where
  // the browser cannot move a file, the write of the save made in place.
  test('an undo whose write of a missing save fails leaves no empty file in its place', async () => {
    for (const step of ['creation', 'write', 'move', 'write in place']) {
      const path = `f-undo-refused-${step.replaceAll(' ', '-')}`;
      await putFolder(page, path, join(cases, 'damaged-cut'));
      await convertFolder(page, path);  // Backup01, to be put back
      await page.evaluate(async (p) => (await window.__t.dir(p)).removeEntry('0-first.ini'), path);
      const before = await page.evaluate((p) => window.__t.hashes(p), path);
      const result = await page.evaluate(async (p, at) => {
        const t = window.__t;
        const picked = await t.dir(p);
        const refused = () => Promise.reject(new DOMException('the disk is full', 'QuotaExceededError'));
        // A writable of `handle` whose write is refused.
        const refusingWrites = async (handle, options) => {
          const writable = await handle.createWritable(options);
          return new Proxy(writable, { get: (w, k) => (k === 'write' ? refused : t.bound(w, k)) });
        };
        const folder = new Proxy(picked, {
          get: (target, key) => (key !== 'getFileHandle' ? t.bound(target, key) : async (name, options) => {
            const temporary = name.startsWith('~savemigrate-');
            if (temporary && at === 'creation') return refused();
            const handle = await target.getFileHandle(name, options);
            const own = {};
            if (temporary && at === 'write') own.createWritable = (o) => refusingWrites(handle, o);
            if (temporary && at === 'move') own.move = refused;
            if (temporary && at === 'write in place') own.move = undefined;
            if (name === '0-first.ini' && at === 'write in place') own.createWritable = (o) => refusingWrites(handle, o);
            return new Proxy(handle, { get: (h, k) => (k in own ? own[k] : t.bound(h, k)) });
          }),
        });
        const r = await window.savemigrate.restoreFolder(folder, 'Backup01');
        return { lines: r.lines.map((l) => l.utf8), exitCode: r.exitCode };
      }, path, step);
      assert.deepEqual(result.lines, ['0-first.ini を復元中...', 'a-damaged.sav を復元中...', 'b-good.sav を復元中...',
        '復元中にエラーが発生しました。', '詳細は Backup02/savemigrate-report.txt にあります。'], step);
      assert.equal(result.exitCode, 1, step);
      const after = await page.evaluate((p) => window.__t.hashes(p), path);
      assert.equal(after['0-first.ini'], undefined, step);
      assert.deepEqual(Object.keys(after).filter((n) => /^~savemigrate-|\.crswap$/.test(n)), [], `${step}: nothing left beside the saves`);
      for (const file of ['a-damaged.sav', 'b-good.sav']) assert.equal(after[file], before[file], `${step}: ${file}`);
      const report = parseReport(await page.evaluate((p) => window.__t.text(`${p}/Backup02`, 'savemigrate-report.txt'), path));
      assert.equal(report.entries['0-first.ini'].outcome,
        'not written: the write of 0-first.ini failed: QuotaExceededError: the disk is full', step);
    }
  });

  // The page closed as an undo writes a save that the folder lacked, before that write ends
  // or before its move to the save's name: no save of that name, empty or partial, is left,
  // only a temporary file, which the next run removes before it puts the save back.
  test('a page closed as an undo makes a missing save leaves only a temporary file, which the next run settles', async () => {
    const original = filesOf(join(cases, 'damaged-cut'))['0-first.ini'];
    const ownTemporary = new RegExp(`^${temporaryOf('0-first.ini', 0).slice(0, -'000000.tmp'.length)}\\d{6}\\.tmp$`);
    for (const step of ['write', 'move']) {
      const path = `f-undo-closed-${step}`;
      await putFolder(page, path, join(cases, 'damaged-cut'));
      await convertFolder(page, path);  // Backup01, to be put back
      await page.evaluate(async (p) => (await window.__t.dir(p)).removeEntry('0-first.ini'), path);
      const other = await openPage(browser, server.url, seen);
      await other.evaluate(async (p, at) => {
        const t = window.__t;
        window.__stuck = false;
        // The step that the page never gets past.
        const never = () => {
          window.__stuck = true;
          return new Promise(() => {});
        };
        const picked = await t.dir(p);
        const folder = new Proxy(picked, {
          get: (target, key) => (key !== 'getFileHandle' ? t.bound(target, key) : async (name, options) => {
            const handle = await target.getFileHandle(name, options);
            if (!name.startsWith('~savemigrate-')) return handle;
            return new Proxy(handle, {
              get: (h, k) => {
                if (at === 'move' && k === 'move') return never;
                if (at !== 'write' || k !== 'createWritable') return t.bound(h, k);
                return async (options2) => {
                  const writable = await h.createWritable(options2);
                  return new Proxy(writable, {
                    get: (w, wk) => (wk !== 'write' ? t.bound(w, wk) : async (data) => {
                      await w.write(data);
                      return never();
                    }),
                  });
                };
              },
            });
          }),
        });
        window.__ended = false;
        window.savemigrate.restoreFolder(folder, 'Backup01').then(() => {
          window.__ended = true;
        });
      }, path, step);
      await other.waitForFunction(() => window.__stuck || window.__ended, { timeout: 30000 });
      assert.equal(await other.evaluate(() => window.__stuck), true, `${step}: the undo came to the step`);
      await other.close();
      const left = await page.evaluate((p) => window.__t.hashes(p), path);
      assert.equal(left['0-first.ini'], undefined, `${step}: no save of that name`);
      const temporaries = Object.keys(left).filter((n) => ownTemporary.test(n));
      assert.equal(temporaries.length, 1, `${step}: ${Object.keys(left)}`);
      assert.equal(left[temporaries[0]], sha256(step === 'move' ? original : Buffer.alloc(0)), `${step}: what it holds`);
      // The next run, an undo again once the closed page has let its hold go.
      await page.waitForFunction(async () => (await navigator.locks.query()).held.length === 0);
      const again = await page.evaluate(async (p) => {
        const r = await window.savemigrate.restoreFolder(await window.__t.dir(p), 'Backup01');
        return { lines: r.lines.map((l) => l.utf8), exitCode: r.exitCode };
      }, path);
      assert.equal(again.exitCode, 0, step);
      assert.equal(again.lines[0], '0-first.ini を復元中...', `${step}: nothing kept`);
      const done = await page.evaluate((p) => window.__t.hashes(p), path);
      assert.equal(done['0-first.ini'], sha256(original), step);
      assert.deepEqual(Object.keys(done).filter((n) => /^~savemigrate-|\.crswap$/.test(n)), [], `${step}: nothing left beside the saves`);
    }
  });

  test('an undo holds no more than a part of one copy in memory at once, and puts back every byte', async () => {
    const kCopies = 8;
    const kSize = 24 * 1024 * 1024;
    const path = 'f-undo-memory';
    await page.evaluate(async (p, copies, size) => {
      await window.__t.clear(p);
      const backup = await window.__t.dir(`${p}/Backup01`);
      const folder = await window.__t.dir(p);
      for (let i = 0; i < copies; ++i) {
        for (const [where, fill] of [[backup, i + 1], [folder, 0]]) {
          const writable = await (await where.getFileHandle(`s${i}.sav`, { create: true })).createWritable();
          await writable.write(new Uint8Array(where === backup ? size : 1).fill(fill));
          await writable.close();
        }
      }
    }, path, kCopies, kSize);
    const session = await page.createCDPSession();
    const held = async () => {
      const usage = await session.send('Runtime.getHeapUsage');
      return usage.usedSize + (usage.backingStorageSize || 0);
    };
    await session.send('HeapProfiler.collectGarbage');
    const start = await held();
    let peak = start;
    let running = true;
    // What the undo holds, not the garbage a busy machine has not collected yet: each sample
    // is taken after a collection.
    const sampling = (async () => {
      while (running) {
        await session.send('HeapProfiler.collectGarbage');
        peak = Math.max(peak, await held());
        await new Promise((r) => setTimeout(r, 5));
      }
    })();
    const undo = await page.evaluate(async (p) => {
      const r = await window.savemigrate.restoreFolder(await window.__t.dir(p), 'Backup01');
      return { exitCode: r.exitCode, kinds: r.outcomes.map((o) => o.kind) };
    }, path);
    running = false;
    await sampling;
    await session.detach();
    assert.deepEqual(undo, { exitCode: 0, kinds: new Array(kCopies).fill('restored') });
    const hashes = await page.evaluate((p) => window.__t.hashes(p), path);
    for (let i = 0; i < kCopies; ++i) assert.equal(hashes[`s${i}.sav`], hashes[`Backup01/s${i}.sav`], `s${i}.sav`);
    // All the copies at once would be eight times one; the slices read and let go may wait
    // for the garbage collector a while.
    assert.ok(peak - start < (kCopies / 2) * kSize, `${(peak - start) / kSize} copies' worth held at once`);
  });

  test('a copy that changes between its read and its write stops the undo there, that save as it was', async () => {
    const path = 'f-undo-copy-changes';
    const undo = await page.evaluate(async (p) => {
      const t = window.__t;
      await t.clear(p);
      for (const name of ['a.sav', 'b.sav']) {
        await t.put(p, name, btoa(`now ${name}`));
        await t.put(`${p}/Backup01`, name, btoa(`copy ${name}`));
      }
      const copy = await (await t.dir(`${p}/Backup01`)).getFileHandle('b.sav');
      // As the first save is written back, something writes over the second one's copy.
      const folder = t.withFile(await t.dir(p), 'a.sav', (handle) => ({
        createWritable: async (options) => {
          await t.overwrite(copy, 'changed');
          return handle.createWritable(options);
        },
      }));
      const r = await window.savemigrate.restoreFolder(folder, 'Backup01');
      return { exitCode: r.exitCode, last: r.lines.at(-2).utf8, kinds: r.outcomes.map((o) => `${o.name} ${o.kind}`), after: [await t.text(p, 'a.sav'), await t.text(p, 'b.sav')] };
    }, path);
    assert.deepEqual(undo, {
      exitCode: 1, last: '復元中にエラーが発生しました。', kinds: ['a.sav restored', 'b.sav notWritten'], after: ['copy a.sav', 'now b.sav'],
    });
  });

  test('an undo that cannot read a copy of its backup changes nothing, with the tool\'s lines', async () => {
    // The backup holds a folder named as a save.
    const layout = join(work, 'layouts', 'restore-folder-copy');
    mkdirSync(join(layout, 'Backup01', 'x.sav'), { recursive: true });
    writeFileSync(join(layout, 'a.sav'), native.all.files['Slot00.sav']);
    writeFileSync(join(layout, 'Backup01', 'a.sav'), filesOf(join(cases, 'all'))['Slot00.sav']);
    const tool = runTool(layout, work, ['--restore', 'Backup01']);
    await putFolder(page, 'f-restore-folder-copy', layout);
    const undo = await page.evaluate(async () => {
      const r = await window.savemigrate.restoreFolder(await window.__t.dir('f-restore-folder-copy'), 'Backup01');
      return { lines: r.lines, exitCode: r.exitCode };
    });
    assert.deepEqual(transcript(withoutReportLine(undo.lines)), tool.stdout);
    assert.equal(undo.exitCode, tool.exitCode);
    const after = await page.evaluate(() => window.__t.hashes('f-restore-folder-copy'));
    assert.equal(after['a.sav'], sha256(tool.files['a.sav']));
    const report = parseReport(await page.evaluate(() => window.__t.text('f-restore-folder-copy/Backup02', 'savemigrate-report.txt')));
    assert.equal(report.lastLine, tool.report.lastLine);
    assert.equal(report.exitCode, tool.report.exitCode);
  });

  test('removes what a stopped run left, as the tool does, and the browser\'s swap files of its own', async () => {
    const saves = filesOf(join(cases, 'damaged-cut'));
    const first = saves['0-first.ini'];
    const good = saves['b-good.sav'];
    const firstConverted = native['damaged-cut'].files['0-first.ini'];
    assert.notDeepEqual(firstConverted.subarray(0, first.length), first);
    // A save whose name is too long for the suffix of a kept file, of three-byte characters.
    const long = `${'セーブ'.repeat(27)}.sav`;
    // Each entry, what becomes of it, and what it holds where that matters ('left' if not
    // said): removed by both; left as it is by both; Chromium's swap file of a file that the
    // page writes there, which the tool leaves and the page removes; or the name that both
    // keep it under, beside the saves (where the page never makes a temporary file).
    const kLeftovers = [
      [temporaryOf('a.sav', 1), 'file', 'removed', Buffer.alloc(0)],
      [temporaryOf('b-good.sav', 2), 'file', 'removed', good.subarray(0, 100)],  // the save's start
      ['a.sav.savemigrate-tmp', 'file', 'removed', good],  // its backup copy, in earlier versions' form
      [temporaryOf('a.sav', 3), 'file', 'removed', firstConverted.subarray(0, -1)],  // its conversion's start
      ['~savemigrate-000002.tmp', 'file', 'removed', good.subarray(0, 10)],  // names no save
      ['~savemigrate-000008.tmp', 'file', 'savemigrate.savemigrate-kept'],
      [temporaryOf('gone.sav', 6), 'file', 'savemigrate.savemigrate-kept-2'],  // of no save
      [temporaryOf('a.sav', 5), 'file', 'a.sav.savemigrate-kept-2'],
      ['a.sav.savemigrate-kept', 'file', 'stays'],  // kept by an earlier run
      [temporaryOf('c.sav', 4), 'file', 'c.sav.savemigrate-kept'],  // of a backup copy alone
      [temporaryOf(long, 7), 'file', `${'セーブ'.repeat(26)}セ.savemigrate-kept`],
      [temporaryOf('a.sav', 9).replace(/-[0-9a-f]{16}-/, (hash) => hash.toUpperCase()), 'file', 'stays'],
      ['~SAVEMIGRATE-000003.TMP', 'file', 'stays'],
      ['~savemigrate-1.tmp', 'file', 'stays'],
      ['~savemigrate-000004.tmp', 'folder', 'stays'],
      ['gone.sav.savemigrate-tmp', 'file', 'stays'],  // earlier versions' form, of no save
      ['Backup01/~savemigrate-000001.tmp', 'file', 'removed'],
      [`Backup01/${temporaryOf('a.sav', 1)}`, 'file', 'removed'],
      ['Backup01/a.sav.savemigrate-tmp', 'file', 'stays'],
      ['Backup00/~savemigrate-000005.tmp', 'file', 'stays'],  // no backup folder's name
      ['BACKUP07/~savemigrate-000007.tmp', 'file', 'stays'],
      ['a.sav.crswap', 'file', 'swap'],
      [`${temporaryOf('a.sav', 1)}.crswap`, 'file', 'swap'],  // of a temporary file beside the saves
      ['a.sav.1.crswap', 'file', 'swap'],
      ['a.sav.7', 'file', 'stays'],  // a player's file ...
      ['a.sav.7.crswap', 'file', 'stays'],  // ... whose swap file this is, not a seventh of a.sav's
      ['gone.sav.crswap', 'file', 'stays'],  // of no file there
      ['notes.txt', 'file', 'stays'],
      ['notes.txt.crswap', 'file', 'stays'],  // of a file that the page never writes
      ['b.sav.crswap', 'folder', 'stays'],
      ['Backup01/~savemigrate-000001.tmp.crswap', 'file', 'swap'],
      ['Backup01/savemigrate-report.txt', 'file', 'stays'],
      ['Backup01/savemigrate-report.txt.crswap', 'file', 'swap'],
      ['Backup01/a.sav.crswap', 'file', 'swap'],
      ['Backup01/notes.txt.crswap', 'file', 'stays'],
    ];
    const layout = join(work, 'layouts', 'leftovers');
    mkdirSync(join(layout, 'Backup01'), { recursive: true });
    for (const [name, bytes] of [['a.sav', first], ['b-good.sav', good], [long, good],
      ['Backup01/a.sav', good], ['Backup01/c.sav', first]]) {
      writeFileSync(join(layout, name), bytes);
    }
    for (const [name, kind, , bytes = 'left'] of kLeftovers) {
      mkdirSync(join(layout, kind === 'folder' ? name : join(name, '..')), { recursive: true });
      if (kind === 'file') writeFileSync(join(layout, name), bytes);
    }
    const tool = runTool(layout, work);
    assert.equal(tool.exitCode, 0);
    await putFolder(page, 'f-leftovers', layout);
    // A swap file that a writer still uses, of a save of the folder: the browser keeps it.
    await page.evaluate(async () => {
      const handle = await (await window.__t.dir('f-leftovers')).getFileHandle('b-good.sav');
      window.__writable = await handle.createWritable();
    });
    const run = await convertFolder(page, 'f-leftovers');
    assert.equal(run.exitCode, 0);
    const hashes = await page.evaluate(() => window.__t.hashes('f-leftovers'));
    const left = Object.keys(hashes).sort();
    assert.ok(left.includes('b-good.sav.crswap'), 'the swap file in use is kept');
    await page.evaluate(() => window.__writable.abort());
    const kept = [];
    for (const [name, kind, becomes, bytes = 'left'] of kLeftovers) {
      const stays = becomes === 'stays';
      assert.equal(tool.entries.includes(name), stays || becomes === 'swap', `the tool and ${name}`);
      assert.equal(left.includes(name), stays, `the page and ${name}`);
      if (['removed', 'stays', 'swap'].includes(becomes)) continue;
      kept.push(becomes);
      assert.equal(sha256(tool.files[becomes]), sha256(Buffer.from(bytes)), `the tool keeps ${name}`);
      assert.equal(hashes[becomes], sha256(Buffer.from(bytes)), `the page keeps ${name}`);
    }
    const swaps = kLeftovers.filter(([, , becomes]) => becomes === 'swap').map(([name]) => name);
    assert.deepEqual(left.filter((n) => n !== 'b-good.sav.crswap'), tool.entries.filter((n) => !swaps.includes(n)));
    // The same lines, a kept file's first, and the same list of kept files in the report.
    assert.deepEqual(transcript(withoutReportLine(run.lines)), tool.stdout);
    assert.deepEqual(run.lines.slice(0, kept.length).map((l) => l.utf8).sort(),
      kept.map((n) => `ファイル[ ${n} ]はこのツールが書いたものと確かめられないので、この名前で残しました。`).sort());
    const keptList = (text) => text.split(/\r?\n/).filter((l) => l.startsWith('- '));
    const toolReport = readFileSync(join(work, 'native', 'leftovers', 'Backup02', 'savemigrate-report.txt'), 'utf8');
    const pageReport = await page.evaluate(() => window.__t.text('f-leftovers/Backup02', 'savemigrate-report.txt'));
    assert.equal(keptList(toolReport).length, kept.length);
    assert.deepEqual(keptList(pageReport), keptList(toolReport));

    // Where the browser cannot rename a file, a leftover to keep stays under its own name.
    const still = temporaryOf('a.sav', 1);
    const unmoved = await page.evaluate(async (name) => {
      const t = window.__t;
      await t.put('f-leftovers', name, btoa('left'));
      const folder = t.withFile(await t.dir('f-leftovers'), name, () => ({ move: undefined }));
      const r = await window.savemigrate.convertFolder(folder);
      return { first: r.lines[0].utf8, after: await t.hashes('f-leftovers'),
        report: await t.text(`f-leftovers/${r.backup}`, 'savemigrate-report.txt') };
    }, still);
    assert.equal(unmoved.first, `ファイル[ ${still} ]はこのツールが書いたものと確かめられないので、この名前で残しました。`);
    assert.equal(unmoved.after[still], sha256(Buffer.from('left')));
    assert.deepEqual(keptList(unmoved.report),
      [`- ${still}: it may hold what another program wrote; nothing was removed`]);
  });

  test('a second folder run while one runs, in another tab, touches nothing', async () => {
    await putFolder(page, 'f-busy', join(cases, 'damaged-cut'));
    const before = await page.evaluate(() => window.__t.hashes('f-busy'));
    const other = await openPage(browser, server.url, seen);
    // The other tab holds the page's folder-run lock until told to let go.
    await other.evaluate(() => {
      window.__release = null;
      navigator.locks.request('savemigrate-folder-run', () => new Promise((r) => { window.__release = r; }));
    });
    await other.waitForFunction(() => window.__release !== null);
    const run = await convertFolder(page, 'f-busy');
    // The page cannot tell that the other run's folder is this one: no tool line says so.
    assert.deepEqual(run.lines, []);
    assert.equal(run.refused, 'busy');
    assert.equal(run.exitCode, 1);
    assert.equal(await page.$eval('#status', (s) => s.dataset.text), 'busy');
    assert.deepEqual(await page.evaluate(() => window.__t.hashes('f-busy')), before);
    await other.evaluate(() => window.__release());
    await other.close();
    assert.equal((await convertFolder(page, 'f-busy')).exitCode, 1);  // the damaged save
  });

  test('a page killed halfway through a run leaves each save its original or its conversion', async () => {
    const many = native.many;
    const originals = hashesOf(filesOf(join(cases, 'many')));
    const converted = hashesOf(many.files);
    await putFolder(page, 'f-many', join(cases, 'many'));
    const profile = join(work, 'profile');
    await page.evaluate(async () => {
      window.savemigrate.convertFolder(await window.__t.dir('f-many'));
    });
    // Killed once it has converted some saves, not all.
    let shown = 0;
    for (let i = 0; i < 20000 && shown < 20; ++i) {
      shown = await page.evaluate(() => document.querySelectorAll('#lines li').length);
    }
    assert.ok(shown < 120, 'the run was still going when the browser was killed');
    // Its progress bar is part way.
    const [hidden, value, max] = await page.$eval('#progress', (p) => [p.hidden, p.value, p.max]);
    assert.ok(!hidden && value > 0 && value < max, `progress ${value} of ${max}`);
    browser.process().kill('SIGKILL');
    await new Promise((done) => browser.process().once('exit', done));

    browser = await launchChromium(profile);
    page = await openPage(browser, server.url, seen);
    const after = await page.evaluate(() => window.__t.hashes('f-many'));
    let convertedCount = 0;
    for (const [file, hash] of Object.entries(originals)) {
      assert.ok(after[file] === hash || after[file] === converted[file], `${file} is whole`);
      if (after[file] === converted[file] && hash !== converted[file]) ++convertedCount;
    }
    assert.ok(convertedCount > 0 && convertedCount < Object.keys(originals).length,
      `killed halfway: ${convertedCount} saves converted`);
    // The backup holds complete copies only.
    for (const [key, hash] of Object.entries(after)) {
      if (key.startsWith('Backup01/')) assert.equal(hash, originals[key.slice(9)], key);
    }
    // A run again finishes the job.
    const run = await convertFolder(page, 'f-many');
    assert.equal(run.exitCode, 0);
    const done = await page.evaluate(() => window.__t.hashes('f-many'));
    for (const [file, hash] of Object.entries(converted)) assert.equal(done[file], hash, file);
    // And removes what the killed run left: its temporary files and the browser's swap files.
    assert.deepEqual(Object.keys(done).filter((n) => /~savemigrate-|\.crswap$/.test(n)), []);
  });
});

// Makes the page's folder picker answer the private folder `path`, as a player's pick would.
function pickerAnswers(target, path) {
  return target.evaluate((p) => {
    window.showDirectoryPicker = async () => window.__t.dir(p);
  }, path);
}

// Picks the private folder `path` for an undo and waits for the list of its backups, made
// anew: the list shown before is hidden first.
async function openUndoList(target, path) {
  await pickerAnswers(target, path);
  await target.$eval('#undo-choice', (e) => {
    e.hidden = true;
  });
  await target.click('#pick-undo');
  await target.waitForFunction(() => !document.getElementById('undo-choice').hidden);
}

// Clicks the page's button `selector` and answers the run it starts.
async function runThrough(target, selector) {
  await target.evaluate(() => {
    window.savemigrate.lastRun = null;
  });
  await target.click(selector);
  await target.waitForFunction(() => window.savemigrate.lastRun !== null && !document.getElementById('pick-folder').disabled);
  return target.evaluate(() => {
    const run = window.savemigrate.lastRun;
    return {
      lines: run.lines.map((l) => l.utf8), exitCode: run.exitCode, refused: run.refused || null,
      outcomes: run.outcomes, status: document.getElementById('status').dataset.text,
      statusText: document.getElementById('status').textContent,
      focused: document.activeElement.id,
    };
  });
}

// Where the page's result stands: whether the summary has the focus and is in view, and
// what is announced.
function resultPlace(target) {
  return target.evaluate(() => {
    const status = document.getElementById('status');
    const box = status.getBoundingClientRect();
    return {
      focused: document.activeElement === status,
      inView: box.top >= 0 && box.bottom <= window.innerHeight,
      announced: Array.from(document.querySelectorAll('[aria-live], [role="status"], [role="log"], [role="alert"]'), (e) => e.id),
    };
  });
}

// The accessibility check's findings on the page as it is now.
async function axeViolations(target) {
  if (!(await target.evaluate(() => !!window.axe))) await target.evaluate(require('axe-core').source);
  const result = await target.evaluate(() => window.axe.run(document));
  return result.violations.map((v) => `${v.id}: ${v.help}`);
}

const kSummary = { ja: '途中で止まりました: 変換 1 件、破損 1 件、未処理 1 件。', en: 'Stopped: 1 converted, 1 damaged, 1 not reached.' };

describe('the page as a player meets it', () => {
  test('refuses to convert a backup folder, or undo in one; an undo checks its copies', async () => {
    const path = 'p-wrong';
    await putFolder(page, path, join(cases, 'damaged-cut'));
    await convertFolder(page, path);  // Backup01
    const before = await page.evaluate((p) => window.__t.hashes(p), path);
    for (const [picked, kind] of [[`${path}/Backup01`, 'named'], ['p-reported', 'holding a report']]) {
      if (kind !== 'named') {
        await putFolder(page, picked, join(cases, 'damaged-cut'));
        await page.evaluate((p) => window.__t.put(p, 'savemigrate-report.txt', btoa('report')), picked);
      }
      const inside = await page.evaluate((p) => window.__t.hashes(p), picked);
      await pickerAnswers(page, picked);
      const run = await runThrough(page, '#pick-folder');
      assert.deepEqual({ lines: run.lines, refused: run.refused, status: run.status, focused: run.focused },
        { lines: [], refused: 'backupFolderPicked', status: 'backupFolderPicked', focused: 'status' }, kind);
      assert.deepEqual(await page.evaluate((p) => window.__t.hashes(p), picked), inside, `${kind}: nothing changes`);
    }
    assert.deepEqual(await page.evaluate((p) => window.__t.hashes(p), path), before);
    assert.deepEqual(await axeViolations(page), [], 'a refusal');

    // An undo given the backup folder itself says what to pick instead.
    await pickerAnswers(page, `${path}/Backup01`);
    await page.click('#pick-undo');
    await page.waitForFunction(() => document.getElementById('status').dataset.text === 'undoInBackup');
    assert.equal(await page.$eval('#undo-choice', (e) => e.hidden), true);

    // A copy that is not what the backup made (converted in place, say) is never put back
    // as if it were: the undo ends before it changes any save.
    const converted = native['damaged-cut'].files['0-first.ini'];
    await page.evaluate((p, b) => window.__t.put(p, '0-first.ini', b), `${path}/Backup01`, converted.toString('base64'));
    const saves = await page.evaluate((p) => window.__t.hashes(p), path);
    const undo = await page.evaluate(async (p) => {
      const r = await window.savemigrate.restoreFolder(await window.__t.dir(p), 'Backup01');
      return { lines: r.lines.map((l) => l.utf8), exitCode: r.exitCode, outcomes: r.outcomes };
    }, path);
    assert.deepEqual(undo.lines.slice(-2), ['復元中にエラーが発生しました。', '詳細は Backup02/savemigrate-report.txt にあります。']);
    assert.equal(undo.exitCode, 1);
    assert.deepEqual(undo.outcomes[0], { name: '0-first.ini', kind: 'notItsCopy' });
    const after = await page.evaluate((p) => window.__t.hashes(p), path);
    for (const name of ['0-first.ini', 'a-damaged.sav', 'b-good.sav']) assert.equal(after[name], saves[name], name);
    const report = parseReport(await page.evaluate((p) => window.__t.text(p, 'savemigrate-report.txt'), `${path}/Backup02`));
    assert.match(report.entries['0-first.ini'].outcome, /^not restored: the copy is not the one this backup made/);
  });

  test('a save folder is never taken for a backup for what it holds beside its backups, nor for files mode\'s report', async () => {
    assert.notEqual(await page.$eval('#download-report', (a) => a.download), 'savemigrate-report.txt');
    // Files mode's report saved beside the saves, before any folder run and after one: each
    // folder converts, and its backups are offered for an undo.
    const path = 'p-report-beside';
    await putFolder(page, path, join(cases, 'damaged-cut'));
    const filesReport = await page.$eval('#download-report', (a) => a.download);
    await page.evaluate((p, n) => window.__t.put(p, n, btoa('report')), path, filesReport);
    assert.equal((await convertFolder(page, path)).backup, 'Backup01');
    // A report of the tool's own name there too (saved by an earlier page): the folder holds
    // a backup folder, so it is no backup.
    await page.evaluate((p) => window.__t.put(p, 'savemigrate-report.txt', btoa('report')), path);
    await pickerAnswers(page, path);
    const run = await runThrough(page, '#pick-folder');
    assert.equal(run.refused, null);
    assert.equal(run.lines.at(-1), '詳細は Backup02/savemigrate-report.txt にあります。');
    await openUndoList(page, path);
    assert.deepEqual(await page.$$eval('#undo-backup option', (o) => o.map((e) => e.value)), ['Backup02', 'Backup01']);
  });

  test('says what became of each file and why, with a summary in view and focused, in both languages', async () => {
    await page.setViewport({ width: 375, height: 667 });  // a phone's
    for (const language of ['en', 'ja']) {
      await page.click(`[data-language="${language}"]`);
      const run = await convertThroughInput(page, join(cases, 'damaged-cut'));
      assert.equal(run.exitCode, 1);
      const shown = await page.evaluate(() => ({
        status: document.getElementById('status').textContent,
        outcomes: Array.from(document.querySelectorAll('#outcome-list li'), (i) => i.textContent),
      }));
      assert.equal(shown.status, kSummary[language]);
      const outcomes = await page.evaluate(() => window.savemigrate.lastRun.outcomes);
      assert.deepEqual(outcomes.map((o) => [o.name, o.kind]), [['0-first.ini', 'converted'], ['a-damaged.sav', 'damaged'], ['b-good.sav', 'notReached']]);
      // The damage's place is the report's: its field and its byte.
      const damaged = outcomes[1];
      const toolSays = native['damaged-cut'].report.entries['a-damaged.sav'].outcome;
      assert.ok(toolSays.includes(`field \`${damaged.field}\``), `${damaged.field} in ${toolSays}`);
      assert.ok(toolSays.includes(`at byte ${damaged.offset.toLocaleString('en-US')}`), `${damaged.offset} in ${toolSays}`);
      const expected = {
        en: ['0-first.ini: converted from version 30.', `a-damaged.sav: damaged at field ${damaged.field}, byte ${damaged.offset}: left as it is, and the run stopped here.`,
          'b-good.sav: not reached: the run stopped at an earlier file.'],
        ja: ['0-first.ini: バージョン 30 から変換しました。', `a-damaged.sav: フィールド ${damaged.field}（${damaged.offset} バイト目）で壊れています。そのままにし、ここで止まりました。`,
          'b-good.sav: 前のファイルで止まったため、手を付けていません。'],
      };
      assert.deepEqual(shown.outcomes, expected[language]);
      assert.deepEqual(await resultPlace(page), { focused: true, inView: true, announced: ['status'] }, language);
    }
    // A save too large for the page says so, and the later ones were not reached.
    await page.evaluate(() => {
      window.savemigrate.limits.maxFileBytes = 100;
    });
    await convertThroughInput(page, join(cases, 'damaged-cut'));
    await page.evaluate(() => {
      window.savemigrate.limits.maxFileBytes = 512 * 1024 * 1024;
    });
    const outcomes = await page.evaluate(() => window.savemigrate.lastRun.outcomes.map((o) => o.kind));
    assert.deepEqual(outcomes, ['tooLarge', 'notReached', 'notReached']);
    assert.match(await page.$eval('#outcome-list li', (i) => i.textContent), /^0-first\.ini: このページで扱うには大きすぎます/);
    await page.setViewport({ width: 800, height: 600 });
  });

  test('after 500 saves the summary has the focus and the zip is a screen away; no line is announced', async () => {
    const run = await convertThroughInput(page, join(cases, 'many'));
    assert.equal(run.exitCode, native.many.exitCode);
    assert.equal(run.lines.length, native.many.stdout.toString('latin1').split('\n').length - 1);
    assert.deepEqual(await resultPlace(page), { focused: true, inView: true, announced: ['status'] });
    const below = await page.evaluate(() => document.getElementById('download-all').getBoundingClientRect().bottom -
      document.getElementById('status').getBoundingClientRect().top);
    assert.ok(below > 0 && below < 600, `the zip link ${below} px below the summary`);
  });

  test('nothing to take, a dropped folder, a drop beside the box and a name picked twice are said as they are', async () => {
    const said = (files, folders) => page.evaluate(async (list, dirs) => {
      const r = await window.savemigrate.convertFiles(list.map(([n, b]) => new File([Uint8Array.from(atob(b), (c) => c.charCodeAt(0))], n)), dirs);
      return { lines: r.lines.length, refused: r.refused || null, kinds: r.outcomes.map((o) => `${o.name} ${o.kind}`), status: document.getElementById('status').dataset.text };
    }, files, folders);
    const good = native.all.files['Slot00.sav'].toString('base64');
    assert.deepEqual(await said([['notes.txt', 'eA==']], []),
      { lines: 0, refused: 'nothingToConvert', kinds: ['notes.txt notASaveName'], status: 'nothingToConvert' });
    assert.deepEqual(await said([], ['Saves']), { lines: 0, refused: 'nothingToConvert', kinds: ['Saves folder'], status: 'nothingToConvert' });
    assert.deepEqual(await said([['a.sav', good], ['a.sav', good]], []),
      { lines: 2, refused: null, kinds: ['a.sav sameName', 'a.sav converted'], status: 'summary' });
    // A file dropped anywhere on the page is taken, not opened by the browser.
    const dropped = await page.evaluate(async (b) => {
      window.savemigrate.lastRun = null;
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(b), (c) => c.charCodeAt(0))], 'b.sav'));
      const drop = new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true });
      document.querySelector('h1').dispatchEvent(drop);
      while (!window.savemigrate.lastRun) await new Promise((r) => setTimeout(r, 10));
      return { taken: drop.defaultPrevented, kinds: window.savemigrate.lastRun.outcomes.map((o) => `${o.name} ${o.kind}`) };
    }, good);
    assert.deepEqual(dropped, { taken: true, kinds: ['b.sav converted'] });
    // The summary counts the converted first, whatever the order of the files.
    await page.click('[data-language="en"]');
    await said([['notes.txt', 'eA=='], ['a.sav', good]], ['Saves']);
    assert.equal(await page.$eval('#status', (e) => e.textContent), 'Done: 1 converted, 2 not taken.');
    // A drop during a run is not taken, and the page says so.
    const during = await page.evaluate(async (b) => {
      const file = () => new File([Uint8Array.from(atob(b), (c) => c.charCodeAt(0))], 'c.sav');
      const running = window.savemigrate.convertFiles([file(), file()]);
      const transfer = new DataTransfer();
      transfer.items.add(file());
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      const note = document.getElementById('drop-busy');
      const shown = note.hidden ? null : note.textContent;
      await running;
      return { shown, runs: window.savemigrate.lastRun.outcomes.length };
    }, good);
    assert.deepEqual(during, { shown: kTexts.en.dropBusy, runs: 2 });
    await page.click('[data-language="ja"]');
  });

  test('the undo list: newest first, with dates, counts and what each holds; the backup of the latest change chosen', async () => {
    const layout = join(work, 'layouts', 'two-good');
    mkdirSync(layout, { recursive: true });
    const all = filesOf(join(cases, 'all'));
    for (const name of ['Slot00.sav', 'slot01.ini']) writeFileSync(join(layout, name), all[name]);
    const path = 'p-undo';
    await putFolder(page, path, layout);
    await convertFolder(page, path);  // Backup01: the originals
    await convertFolder(page, path);  // Backup02: their conversions
    await page.click('[data-language="en"]');
    const offer = async () => {
      await openUndoList(page, path);
      return page.evaluate(() => {
        const select = document.getElementById('undo-backup');
        return {
          options: Array.from(select.options, (o) => [o.value, o.textContent]),
          chosen: select.value,
          focused: document.activeElement === select,
        };
      });
    };
    let offered = await offer();
    assert.deepEqual(offered.options.map(([name]) => name), ['Backup02', 'Backup01']);
    assert.match(offered.options[0][1], /^Backup02 — .*, 2 saves, all already converted \(the newest version, 35\)$/);
    assert.match(offered.options[1][1], /^Backup01 — .*, 2 saves$/);
    assert.equal(offered.chosen, 'Backup01', 'the backup that holds the saves as they were before the conversion');

    // What a run stopped before its end leaves: copies, no report; and a backup that has
    // lost a copy its report gives.
    await page.evaluate((p, b) => window.__t.put(`${p}/Backup03`, 'Slot00.sav', b), path, filesOf(layout)['Slot00.sav'].toString('base64'));
    await page.evaluate(async (p) => (await window.__t.dir(`${p}/Backup01`)).removeEntry('slot01.ini'), path);
    offered = await offer();
    assert.deepEqual(offered.options.map(([name]) => name), ['Backup03', 'Backup02', 'Backup01']);
    assert.equal(offered.chosen, 'Backup03', 'the newest that holds a copy not yet converted');
    assert.ok(offered.focused);
    assert.deepEqual(await axeViolations(page), [], 'the undo list');
    const year = String(new Date().getFullYear());
    assert.match(offered.options[0][1], /^Backup03 — .*, 1 save — no report: its run stopped before its end$/);
    assert.match(offered.options[1][1], /^Backup02 — .*, 2 saves, all already converted \(the newest version, 35\)$/);
    assert.match(offered.options[2][1], /^Backup01 — .*, 1 save — incomplete: copies are missing$/);
    for (const [, label] of offered.options) assert.ok(label.includes(year), label);
    await page.click('[data-language="ja"]');
    assert.match(await page.$eval('#undo-backup option:nth-child(2)', (o) => o.textContent), /^Backup02 — .*、セーブ 2 個、すべて変換済み（最新のバージョン 35）$/);
    assert.match(await page.$eval('#undo-backup option:nth-child(1)', (o) => o.textContent), / — 実行記録なし（この実行は最後まで終わらずに止まりました）$/);
    await page.click('[data-language="en"]');
    // The undo through the button, and its result in view with the focus.
    const undo = await runThrough(page, '#undo-run');
    assert.equal(undo.exitCode, 0);
    assert.equal(undo.lines.at(-2), 'バックアップ[ Backup03 ]から復元しました。');
    // The save that the backup holds no copy of is said to be left as it is.
    assert.equal(undo.statusText, 'Done: 1 put back, 1 without a copy.');
    assert.deepEqual(undo.outcomes.map((o) => `${o.name} ${o.kind}`), ['Slot00.sav restored', 'slot01.ini noCopy']);
    assert.deepEqual(await page.$$eval('#outcome-list li', (items) => items.map((i) => i.textContent)),
      ['Slot00.sav: put back from the backup.', 'slot01.ini: left as it is: the backup holds no copy of it.']);
    assert.deepEqual(await resultPlace(page), { focused: true, inView: true, announced: ['status'] });
    // And after a folder run through its button.
    const run = await runThrough(page, '#pick-folder');
    assert.equal(run.focused, 'status');
    assert.equal(run.statusText, 'Done: 2 converted.');
  });

  // An undo holds no copy whole: a copy larger than a save the page can convert is put back.
  test('an undo puts back a copy larger than the page converts', async () => {
    const path = 'p-undo-large';
    await putFolder(page, path, join(cases, 'damaged-cut'));
    await convertFolder(page, path);
    const undo = await page.evaluate(async (p) => {
      window.savemigrate.limits.maxFileBytes = 100;
      try {
        const r = await window.savemigrate.restoreFolder(await window.__t.dir(p), 'Backup01');
        return { exitCode: r.exitCode, last: r.lines.at(-2).utf8 };
      } finally {
        window.savemigrate.limits.maxFileBytes = 512 * 1024 * 1024;
      }
    }, path);
    assert.deepEqual(undo, { exitCode: 0, last: 'バックアップ[ Backup01 ]から復元しました。' });
    const now = await page.evaluate((p) => window.__t.hashes(p), path);
    for (const [name, bytes] of Object.entries(filesOf(join(cases, 'damaged-cut')))) {
      assert.equal(now[name], sha256(bytes), name);
    }
  });

  // Two runs that each stop at a damaged save: the second backup holds the first save
  // converted and the damaged one as it was; the backup chosen for an undo is the first,
  // which holds every save as it was before the tool changed it.
  test('the undo list chooses the backup from before any conversion, after runs that stopped', async () => {
    const path = 'p-undo-stopped';
    await putFolder(page, path, join(cases, 'damaged-cut'));
    await convertFolder(page, path);
    await convertFolder(page, path);
    await openUndoList(page, path);
    const chosen = await page.$eval('#undo-backup', (select) => select.value);
    assert.equal(chosen, 'Backup01');
    const undo = await runThrough(page, '#undo-run');
    assert.equal(undo.lines.at(-2), 'バックアップ[ Backup01 ]から復元しました。');
    const now = await page.evaluate((p) => window.__t.hashes(p), path);
    const before = await page.evaluate((p) => window.__t.hashes(`${p}/Backup01`), path);
    for (const [name, hash] of Object.entries(before)) {
      if (name !== 'savemigrate-report.txt') assert.equal(now[name], hash, name);
    }
  });

  // After a conversion, the game plays on and an old save is added; a second run converts it.
  // The undo chosen is the second run's, which puts back what it changed: the first backup
  // would take the game's later progress away.
  test('the undo list chooses the backup of the latest run that converted a save', async () => {
    const layout = join(work, 'layouts', 'one-more-later');
    mkdirSync(layout, { recursive: true });
    const all = filesOf(join(cases, 'all'));
    for (const name of ['Slot00.sav', 'slot01.ini']) writeFileSync(join(layout, name), all[name]);
    const path = 'p-undo-later';
    await putFolder(page, path, layout);
    await convertFolder(page, path);
    await page.evaluate((p, b) => window.__t.put(p, 'slot02.cmsave', b), path, all['slot02.cmsave'].toString('base64'));
    await convertFolder(page, path);
    await openUndoList(page, path);
    assert.equal(await page.$eval('#undo-backup', (select) => select.value), 'Backup02');
  });

  // A name with a control character is escaped in the report; read back, the backup that
  // copied it is whole, and the undo chosen is the latest run's.
  test('the undo list reads escaped names back from a report', async () => {
    const layout = join(work, 'layouts', 'tab-in-a-name');
    mkdirSync(layout, { recursive: true });
    const all = filesOf(join(cases, 'all'));
    writeFileSync(join(layout, 'Slot00.sav'), all['Slot00.sav']);
    const path = 'p-undo-escaped';
    await putFolder(page, path, layout);
    await convertFolder(page, path);
    await page.evaluate((p, b) => window.__t.put(p, 'slot\t01.ini', b), path, all['slot01.ini'].toString('base64'));
    await convertFolder(page, path);
    const report = await page.evaluate((p) => window.__t.text(`${p}/Backup02`, 'savemigrate-report.txt'), path);
    assert.match(report, /\. slot\\x0901\.ini\r?\n/);
    await openUndoList(page, path);
    assert.equal(await page.$eval('#undo-backup', (select) => select.value), 'Backup02');
    assert.doesNotMatch(await page.$eval('#undo-backup option[value="Backup02"]', (o) => o.textContent), /incomplete|不完全/);
  });

  // A backup whose run stopped has no report and is dated by its newest file, to the
  // millisecond; one with a report by its report's date, to the second. A backup made in the
  // same second as an earlier one's last file still comes first.
  test('the undo list puts a later backup first, though made in the second of an earlier one', async () => {
    const path = 'p-undo-same-second';
    await putFolder(page, path, join(cases, 'damaged-cut'));
    await convertFolder(page, path);
    await convertFolder(page, path);
    const newest = await page.evaluate(async (p) => {
      const backup = await window.__t.dir(`${p}/Backup01`);
      await backup.removeEntry('savemigrate-report.txt');  // as a run left it that stopped
      let time = 0;
      for await (const [, handle] of backup.entries()) {
        if (handle.kind === 'file') time = Math.max(time, (await handle.getFile()).lastModified);
      }
      return time;
    }, path);
    const report = await page.evaluate((p) => window.__t.text(`${p}/Backup02`, 'savemigrate-report.txt'), path);
    const second = new Date(Math.floor(newest / 1000) * 1000).toISOString();
    const dated = Buffer.from(report.replace(/^Date: .*$/m, `Date: ${second}`), 'utf8').toString('base64');
    await page.evaluate((p, b) => window.__t.put(`${p}/Backup02`, 'savemigrate-report.txt', b), path, dated);
    await openUndoList(page, path);
    assert.deepEqual(await page.$$eval('#undo-backup option', (o) => o.map((e) => e.value)), ['Backup02', 'Backup01']);
  });

  // A run that came to no file is said as what it was: a folder with no save (the tool's
  // run, lines, empty backup and report all the same), a backup that stopped at its first
  // save, and an undo of a backup that holds no save; in both languages.
  test('a run that came to no file says why: no save there, stopped before any, or nothing to put back', async () => {
    const layout = join(work, 'layouts', 'no-saves');
    mkdirSync(layout, { recursive: true });
    writeFileSync(join(layout, 'notes.txt'), 'x');
    const tool = runTool(layout, work);
    for (const language of ['en', 'ja']) {
      await page.click(`[data-language="${language}"]`);
      const empty = `p-no-saves-${language}`;
      await putFolder(page, empty, layout);
      await pickerAnswers(page, empty);
      const none = await runThrough(page, '#pick-folder');
      assert.deepEqual(transcript(withoutReportLine(await page.evaluate(() => window.savemigrate.lastRun.lines))), tool.stdout, language);
      assert.equal(none.exitCode, tool.exitCode, language);
      assert.deepEqual({ status: none.status, text: none.statusText }, { status: 'noSaves', text: kTexts[language].noSaves });
      const after = await page.evaluate((p) => window.__t.hashes(p), empty);
      assert.deepEqual(Object.keys(after).sort(), tool.entries, language);
      const reportText = await page.evaluate((p) => window.__t.text(`${p}/Backup01`, 'savemigrate-report.txt'), empty);
      assert.deepEqual(reportWithoutPlace(reportText), reportWithoutPlace(tool.reportText), language);

      // A backup stopped by a folder named as a save: its line, and no word of "no save".
      const stopped = `p-stopped-${language}`;
      await putFolder(page, stopped, join(cases, 'damaged-cut'));
      await page.evaluate((p) => window.__t.mkdir(`${p}/0.sav`), stopped);
      await pickerAnswers(page, stopped);
      const early = await runThrough(page, '#pick-folder');
      assert.deepEqual(early.lines, ['セーブファイル[ 0.sav ]のバックアップが取れませんでした。', '詳細は Backup01/savemigrate-report.txt にあります。']);
      assert.deepEqual({ status: early.status, text: early.statusText },
        { status: 'stoppedBeforeSaves', text: kTexts[language].stoppedBeforeSaves });

      // An undo of a backup that holds no save.
      await page.evaluate((p) => window.__t.mkdir(`${p}/Backup05`), empty);
      await openUndoList(page, empty);
      await page.select('#undo-backup', 'Backup05');
      const undo = await runThrough(page, '#undo-run');
      assert.equal(undo.exitCode, 0, language);
      assert.equal(undo.lines.at(-2), 'バックアップ[ Backup05 ]から復元しました。');
      assert.deepEqual({ status: undo.status, text: undo.statusText }, { status: 'noCopies', text: kTexts[language].noCopies });
      assert.deepEqual(await axeViolations(page), [], language);
    }
  });

  // The undo list names backups of the folder it was made for: once another run starts (a
  // folder's, or files'), it is gone, and its button cannot put that folder's backup back.
  test('the undo list of one folder is gone once another run starts, and its button starts nothing', async () => {
    const [listed, other] = ['p-list-a', 'p-list-b'];
    await putFolder(page, listed, join(cases, 'damaged-cut'));
    await convertFolder(page, listed);  // its Backup01
    await putFolder(page, other, join(cases, 'all'));
    const before = await page.evaluate((p) => window.__t.hashes(p), listed);
    for (const run of ['folder', 'files']) {
      await openUndoList(page, listed);
      if (run === 'folder') {
        await pickerAnswers(page, other);
        await runThrough(page, '#pick-folder');
      } else {
        await convertThroughInput(page, join(cases, 'damaged-cut'));
      }
      assert.equal(await page.$eval('#undo-choice', (e) => e.hidden), true, run);
      // Its button, pressed all the same, starts no run.
      const started = await page.evaluate(async () => {
        document.getElementById('undo-run').click();
        const running = document.getElementById('pick-folder').disabled;
        while (document.getElementById('pick-folder').disabled) await new Promise((r) => setTimeout(r, 10));
        return running;
      });
      assert.equal(started, false, run);
      assert.deepEqual(await page.evaluate((p) => window.__t.hashes(p), listed), before, run);
    }
  });

  test('remembers its language, speaks it on its file button, and shows no empty result', async () => {
    const fresh = await openPage(browser, server.url, seen);
    assert.equal(await fresh.$eval('#run', (e) => e.hidden), true);
    await fresh.click('[data-language="en"]');
    await fresh.reload();
    await fresh.waitForSelector('body[data-ready="true"]');
    assert.equal(await fresh.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await fresh.$eval('#pick-files', (b) => b.textContent), 'Pick files…');
    await fresh.click('[data-language="ja"]');
    await fresh.reload();
    await fresh.waitForSelector('body[data-ready="true"]');
    assert.equal(await fresh.$eval('#pick-files', (b) => b.textContent), 'ファイルを選ぶ…');
    await fresh.close();
    // A touch screen is never told to drop.
    const touch = await browser.newPage();
    await touch.evaluateOnNewDocument(() => {
      const own = window.matchMedia.bind(window);
      window.matchMedia = (query) => (query === '(pointer: coarse)' ? { matches: true }
        : query === '(any-pointer: fine)' ? { matches: false } : own(query));
    });
    await touch.goto(server.url);
    await touch.waitForSelector('body[data-ready="true"]');
    assert.equal(await touch.$eval('#files-help', (p) => p.dataset.text), 'filesHelpTouch');
    assert.doesNotMatch(await touch.evaluate(() => document.body.innerText), /ドロップ|drop/i);
    await touch.close();
  });

  test('converts off the page\'s thread', async () => {
    assert.equal(await page.evaluate(() => window.savemigrate.convertsOffThread()), true);
  });
});

// The file names of a run's "converting" lines, in order.
function orderOf(lines) {
  return lines.map((l) => /^(.*) を変換中\.\.\.$/.exec(l.utf8)).filter(Boolean).map((m) => m[1]);
}

describe('the page', () => {
  test('passes the accessibility check, in both languages and after a run, light and dark', async () => {
    await convertThroughInput(page, join(cases, 'all'));
    await page.evaluate(require('axe-core').source);
    for (const scheme of ['light', 'dark']) {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      for (const language of ['ja', 'en']) {
        await page.click(`[data-language="${language}"]`);
        const result = await page.evaluate(() => window.axe.run(document));
        assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.help}`), [], `${scheme}, ${language}`);
      }
    }
  });

  test('every text the page shows follows the language, those of a run too', async () => {
    await page.evaluate(() => window.savemigrate.convertFiles([new File(['n'], 'notes.txt')]));
    const shown = (texts, key, argument) => (typeof texts[key] === 'function' ? texts[key](argument) : texts[key]);
    for (const [language, other] of [['en', 'ja'], ['ja', 'en'], ['en', 'ja']]) {
      await page.click(`[data-language="${language}"]`);
      const state = await page.evaluate(() => ({
        texts: Array.from(document.querySelectorAll('[data-text]'), (e) => ({
          id: e.id || e.className, key: e.dataset.text, argument: e.dataset.argument, text: e.textContent,
        })),
        visible: document.body.innerText,
      }));
      for (const { id, key, argument, text } of state.texts) {
        assert.equal(text, shown(kTexts[language], key, argument), `${language}: ${id || key}`);
      }
      // The run's status and its outcomes among them.
      assert.ok(state.texts.some((t) => t.id === 'status' && t.key === 'nothingToConvert'), language);
      assert.ok(state.texts.some((t) => t.key === 'outcome' && JSON.parse(t.argument).name === 'notes.txt'), language);
      for (const key of Object.keys(kTexts[other])) {
        const argument = JSON.stringify({ name: 'notes.txt', kind: 'notASaveName', ended: 'done', counts: {}, count: 1, date: null });
        const text = shown(kTexts[other], key, argument);
        assert.ok(!state.visible.includes(text), `${language}: "${text}" is not shown`);
      }
    }
  });

  test('respects dark mode, and every control is reached by keyboard', async () => {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
    const light = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(dark, 'rgb(22, 22, 22)');
    assert.equal(light, 'rgb(255, 255, 255)');
    // A fresh page, from its top, after a run that offers downloads.
    const fresh = await openPage(browser, server.url, seen);
    await convertThroughInput(fresh, join(cases, 'damaged-cut'));
    await fresh.evaluate(() => document.activeElement && document.activeElement.blur());
    const reached = new Set();
    for (let i = 0; i < 16; ++i) {
      await fresh.keyboard.press('Tab');
      reached.add(await fresh.evaluate(() => document.activeElement.id || document.activeElement.dataset.language || document.activeElement.tagName));
    }
    await fresh.close();
    for (const id of ['ja', 'en', 'pick-folder', 'pick-undo', 'pick-files', 'download-originals', 'download-report']) {
      assert.ok(reached.has(id), `${id} is reached by Tab (${[...reached]})`);
    }
    // The language buttons work from the keyboard.
    await page.focus('[data-language="ja"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
  });

  test('where the browser cannot pick folders, it says so and offers the files', async () => {
    const other = await browser.newPage();
    await other.evaluateOnNewDocument(() => {
      delete window.showDirectoryPicker;
    });
    other.on('request', (request) => seen.requests.push(request.url()));
    await other.goto(server.url);
    await other.waitForSelector('body[data-ready="true"]');
    const shown = await other.evaluate(() => ({
      missing: !document.getElementById('folder-missing').hidden,
      pick: !document.getElementById('pick-folder').hidden,
      undo: !document.getElementById('pick-undo').hidden,
      files: !document.getElementById('pick-files').disabled,
      // The files first, where they are all the page can do.
      filesFirst: !!(document.getElementById('files-section').compareDocumentPosition(
        document.getElementById('folder-section')) & Node.DOCUMENT_POSITION_FOLLOWING),
    }));
    assert.deepEqual(shown, { missing: true, pick: false, undo: false, files: true, filesFirst: true });
    await other.close();
  });

  test('says where its guide is, with no link that would leave the page or a run\'s offers', async () => {
    await convertThroughInput(page, join(cases, 'damaged-cut'));
    for (const language of ['en', 'ja']) {
      await page.click(`[data-language="${language}"]`);
      assert.equal(await page.$eval('#guide-where', (p) => p.textContent), kTexts[language].guideWhere);
    }
    // Every link the page has is one of its downloads.
    const links = await page.$$eval('a', (all) => all.map((a) => a.getAttribute('href') || ''));
    assert.deepEqual(links.filter((href) => !href.startsWith('blob:')), []);
  });

  test('makes no request beyond the page itself, and breaks none of its policy', async () => {
    const own = new Set([server.url, pathToFileURL(paths.page).href, 'about:blank']);
    assert.deepEqual(seen.requests.filter((url) => !own.has(url) && !url.startsWith('blob:')), []);
    assert.ok(server.requests.every((url) => url === '/savemigrate.html'), server.requests.join(' '));
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
    assert.deepEqual(seen.errors, []);
  });
});
