// How long the page stops responding during a files-mode run over one large save: the run
// through the page's file input, then each zip it offers, made as a player asks for it. A
// timer in the page ticks every 10 ms; the longest gap between two ticks is the longest
// time the page did not respond. Prints the run's time, the zips' and the longest gap.
// Asserts nothing. Needs the page (SAVEMIGRATE_PAGE to measure another build of it).
// Usage (from web/): node bench/freeze.mjs SAVE
import { rmSync } from 'node:fs';
import { join } from 'node:path';

import { launchChromium, openPage, servePage, workFolder } from '../test/support.mjs';

const save = process.argv[2];
if (!save) throw new Error('usage: node bench/freeze.mjs SAVE');

const work = workFolder();
const server = await servePage();
const browser = await launchChromium(join(work, 'profile'));
const page = await openPage(browser, server.url, { requests: [], errors: [] });
await page.evaluate(() => {
  window.__gap = 0;
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    window.__gap = Math.max(window.__gap, now - last);
    last = now;
  }, 10);
  window.savemigrate.lastRun = null;
});
const started = Date.now();
await (await page.$('#file-input')).uploadFile(save);
await page.waitForFunction(() => window.savemigrate.lastRun !== null, { timeout: 300000, polling: 200 });
const run = (Date.now() - started) / 1000;
const runGap = await page.evaluate(() => window.__gap);
// The zips, where the page makes them when asked (an earlier page made its zip in the run).
const zipsStarted = Date.now();
for (const id of ['download-originals', 'download-all']) {
  const link = await page.$(`#${id}:not([hidden])`);
  const offered = await page.evaluate((l) => l && !l.closest('[hidden]') && l.getAttribute('href') === '#', link);
  if (!offered) continue;
  await page.evaluate((l) => {
    // Made, not downloaded: the measure is of the page.
    l.addEventListener('click', (event) => {
      if (l.getAttribute('href') !== '#') event.preventDefault();
    });
    l.click();
  }, link);
  await page.waitForFunction((l) => l.getAttribute('href') !== '#', { timeout: 300000, polling: 200 }, link);
}
const zips = (Date.now() - zipsStarted) / 1000;
const gap = await page.evaluate(() => window.__gap);
await browser.close();
await server.close();
rmSync(work, { recursive: true, force: true });
console.log(`run ${run.toFixed(1)} s (longest gap ${runGap.toFixed(0)} ms); zips asked for ${zips.toFixed(1)} s; ` +
  `longest gap in all ${gap.toFixed(0)} ms`);
