// The web page's benchmark: the conversion in the page (its converter, in headless
// Chromium) against the native build's, over the shapes of the in-memory benchmark
// (bench/ConversionBench.cpp, its large cases), each measured in the same run. Prints each
// case's times and ratio, their geometric mean, and the page's size gzipped. Asserts
// nothing. Needs the Linux build (make_bench_saves, web_bench_native) and the page.
// Usage (from web/): node bench/bench.mjs
import { spawnSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { launchChromium, openPage, paths, repository, servePage, workFolder } from '../test/support.mjs';

const build = join(repository, 'build/linux');
const cases = [
  ['integer-heavy v35', 'integer', 35, 8192],
  ['string-heavy v35', 'string', 35, 8192],
  ['flag-heavy v35', 'flag', 35, 65535],
  ['record-heavy v35', 'record', 35, 32767],
  ['record-heavy v7', 'record', 7, 32767],
  ['window tasks v10', 'window', 10, 32768],
  ['window tasks v30', 'window', 30, 32768],
];

const work = workFolder();
const files = cases.map(([name, kind, version, scale], i) => {
  const file = join(work, `case${i}.sav`);
  const made = spawnSync(join(build, 'bench/make_bench_saves'), [file, kind, String(version), String(scale)]);
  if (made.status !== 0) throw new Error(`make_bench_saves failed for ${name}`);
  return file;
});

const server = await servePage();
const browser = await launchChromium(join(work, 'profile'));
const seen = { requests: [], errors: [] };
const page = await openPage(browser, server.url, seen);
const pageTimes = [];
for (const file of files) {
  const base64 = readFileSync(file).toString('base64');
  pageTimes.push(await page.evaluate(async (b) => {
    const engine = await window.savemigrate.converter();
    const bytes = Uint8Array.from(atob(b), (c) => c.charCodeAt(0));
    engine.convert(bytes);  // the first one takes the memory that the others reuse
    const whole = [];
    const converter = [];
    let total = 0;
    while (whole.length < 3 || total < 330) {
      const start = performance.now();
      const result = engine.convert(bytes);
      const taken = performance.now() - start;
      if (!result.loaded) throw new Error('refused');
      whole.push(taken / 1000);
      converter.push(result.seconds);
      total += taken;
    }
    const median = (list) => list.sort((x, y) => x - y)[Math.floor(list.length / 2)];
    return { whole: median(whole), converter: median(converter) };
  }, base64));
}
await browser.close();
await server.close();

// The native times after the page's, in the same run.
const native = spawnSync(join(build, 'web/web_bench_native'), files, { encoding: 'utf8' });
if (native.status !== 0) throw new Error(native.stderr);
const nativeTimes = native.stdout.trim().split('\n').map((line) => Number(line.split(' ').pop()));

// The converter alone (the core's load and write in WebAssembly, as native measures them),
// and the whole call, with the copy of the save into the converter's memory (where the page
// reads a file) and the hand-over of its conversion, a view of that memory.
const logSums = { converter: 0, whole: 0 };
const ms = (seconds) => `${(seconds * 1000).toFixed(1).padStart(7)} ms`;
console.log('case                   size      native   converter  ratio      whole call  ratio');
cases.forEach(([name], i) => {
  const size = `${(readFileSync(files[i]).length / 1048576).toFixed(1)} MiB`;
  const ratios = {};
  for (const key of ['converter', 'whole']) {
    ratios[key] = pageTimes[i][key] / nativeTimes[i];
    logSums[key] += Math.log(ratios[key]);
  }
  console.log(`${name.padEnd(20)} ${size.padStart(8)} ${ms(nativeTimes[i])} ${ms(pageTimes[i].converter)} ` +
    `${ratios.converter.toFixed(2).padStart(6)}  ${ms(pageTimes[i].whole)} ${ratios.whole.toFixed(2).padStart(6)}`);
});
const mean = (key) => Math.exp(logSums[key] / cases.length).toFixed(2);
console.log(`geometric mean, page / native: converter ${mean('converter')}, whole call ${mean('whole')}`);
console.log(`the page: ${readFileSync(paths.page).length} bytes, ${gzipSync(readFileSync(paths.page), { level: 9 }).length} gzipped`);
rmSync(work, { recursive: true, force: true });
