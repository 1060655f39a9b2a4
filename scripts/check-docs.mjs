// Checks the Markdown documents of the repository:
// - the texts generated from the tool's catalogue (the players' guide's lines table and
//   usage) are those that print_messages prints now;
// - every relative link and anchor resolves, and the documents the packages ship link only
//   to each other, so that their links resolve in a package too; the section of the guide
//   that the web page names is there;
// - the README's picture of a run shows the tool's own glosses;
// - the guide and the README name the newest save-data version that the code has;
// - no sentence stands twice, in one document or in two, so that each thing is said in one
//   place.
// Usage: node scripts/check-docs.mjs PRINT_MESSAGES [--update]
// With --update it writes the generated texts into the documents instead of comparing them.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const [printMessages, mode] = process.argv.slice(2);
if (!printMessages) {
  console.error('usage: node scripts/check-docs.mjs PRINT_MESSAGES [--update]');
  process.exit(2);
}
// The documents every package carries, side by side in one folder.
const shipped = ['docs/GUIDE.md', 'docs/FAQ.md', 'docs/GUARANTEES.md'];

const problems = [];
const documents = execFileSync('git', ['ls-files', '--cached', '--others', '--exclude-standard', '*.md'], { cwd: root, encoding: 'utf8' })
  .split('\n')
  .filter((path) => path && !path.includes('node_modules/'));
const read = (path) => readFileSync(join(root, path), 'utf8');

// --- the generated texts: a line <!-- generated: print_messages --MODE ... --> up to the
// line <!-- end of generated text -->.
const generated = (flag) => {
  const text = execFileSync(printMessages, [flag], { encoding: 'utf8' });
  return flag === '--usage' ? '```text\n' + text + '```\n' : text;
};
const regionPattern =
  /(<!-- generated: print_messages (--[\w-]+)[^\n]*-->\n)([\s\S]*?)(<!-- end of generated text -->)/g;
for (const path of documents) {
  const text = read(path);
  const updated = text.replace(regionPattern, (whole, start, flag, body, end) => {
    const now = generated(flag);
    if (body !== now && mode !== '--update') {
      problems.push(`${path}: the text that print_messages ${flag} prints has changed; ` +
        'run node scripts/check-docs.mjs PRINT_MESSAGES --update');
    }
    return start + now + end;
  });
  if (mode === '--update' && updated !== text) writeFileSync(join(root, path), updated);
}

// --- prose: the documents without their code blocks and inline code.
const prose = (text) => text.replace(/^```[\s\S]*?^```$/gm, '').replace(/`[^`\n]*`/g, '');

// A heading's anchor as the repository's host makes it: lower case, punctuation dropped,
// spaces made hyphens, a repeated one numbered.
const anchorsOf = (path) => {
  const anchors = new Set();
  const seen = new Map();
  for (const [, heading] of read(path).replace(/^```[\s\S]*?^```$/gm, '').matchAll(/^#{1,6} +(.+)$/gm)) {
    const slug = heading
      .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
      .toLowerCase()
      .replace(/[^\p{L}\p{N}\s_-]/gu, '')
      .trim()
      .replace(/\s/g, '-');
    const count = seen.get(slug) ?? 0;
    seen.set(slug, count + 1);
    anchors.add(count ? `${slug}-${count}` : slug);
  }
  return anchors;
};

// --- links
const checkLink = (from, target, shippedOnly) => {
  if (/^[a-z]+:/i.test(target)) return;  // another site's address
  const [file, anchor] = target.split('#');
  const path = file ? normalize(join(dirname(from), decodeURIComponent(file))) : from;
  if (path.startsWith('..') || !existsSync(join(root, path))) {
    problems.push(`${from}: the link to ${target} leads nowhere`);
    return;
  }
  if (shippedOnly && !shipped.includes(path)) {
    problems.push(`${from}: links to ${target}, which the packages do not carry`);
  }
  if (anchor !== undefined) {
    if (!path.endsWith('.md') || statSync(join(root, path)).isDirectory()) {
      problems.push(`${from}: the link ${target} has an anchor into no document`);
    } else if (!anchorsOf(path).has(anchor)) {
      problems.push(`${from}: ${path} has no heading for #${anchor}`);
    }
  }
};
for (const path of documents) {
  for (const [, target] of prose(read(path)).matchAll(/\]\(([^)\s]+)\)/g)) {
    checkLink(path, target, shipped.includes(path));
  }
}
// The web page names a section of the guide, as the packages ship it.
const pageSections = [...read('web/src/texts.js').matchAll(/the section "([^"]+)" of GUIDE\.md/g)];
if (pageSections.length === 0) problems.push('web/src/texts.js names no section of GUIDE.md');
for (const [, section] of pageSections) {
  if (!new RegExp(`^## ${section}$`, 'm').test(read('docs/GUIDE.md'))) {
    problems.push(`web/src/texts.js names a section GUIDE.md lacks: ${section}`);
  }
}

// --- the README's picture of a run: each English gloss in it is one the tool has.
const catalogue = new Set(execFileSync(printMessages, [], { encoding: 'utf8' }).split('\n'));
for (const [, block] of read('README.md').matchAll(/^```text\n([\s\S]*?)^```$/gm)) {
  for (const [, gloss] of block.matchAll(/\(([^()]+)\)$/gm)) {
    if (!catalogue.has(gloss)) problems.push(`README.md shows a gloss the tool lacks: ${gloss}`);
  }
}

// --- the newest version
const newest = read('archive/SaveVersions.h').match(/kSaveVersion\s*=\s*(\d+)/)?.[1];
if (!newest) problems.push('archive/SaveVersions.h: no kSaveVersion found');
for (const path of ['README.md', 'docs/GUIDE.md']) {
  const ranges = [...read(path).matchAll(/\b0 to (\d+)\b/g)].map((m) => m[1]);
  if (!ranges.length) problems.push(`${path} names no range of versions "0 to N"`);
  for (const n of ranges) {
    if (n !== newest) problems.push(`${path} says "0 to ${n}"; the newest version is ${newest}`);
  }
}

// --- sentences said twice: of eight words or more, in any paragraph, list item or table cell.
const places = new Map();
for (const path of documents) {
  // Headings and lists of links (a document's contents) repeat what they name.
  const text = prose(read(path).replace(/<!--[\s\S]*?-->/g, ''))
    .replace(/^#.*$/gm, '')
    .replace(/^\s*[-*] \[[^\]]*\]\([^)]*\)$/gm, '');
  const blocks = text
    .split(/\n(?=\s*(?:[-*] |\d+\. |\||#|\n))|\|/)
    .map((block) =>
      block
        .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
        .replace(/^\s*(?:[-*]|\d+\.|#+)\s+/, '')
        .replace(/[*_]/g, '')
        .replace(/\s+/g, ' ')
        .trim());
  for (const block of blocks) {
    for (const sentence of block.split(/(?<=[.!?:;])\s+/)) {
      if (sentence.split(' ').length < 8) continue;
      const key = sentence.toLowerCase();
      const where = places.get(key) ?? [];
      where.push(path);
      places.set(key, where);
    }
  }
}
for (const [sentence, where] of places) {
  if (where.length > 1) problems.push(`said ${where.length} times (${where.join(', ')}): ${sentence}`);
}

if (problems.length) {
  console.error(problems.map((p) => `check-docs: ${p}`).join('\n'));
  process.exit(1);
}
console.log(`Documents checked: ${documents.length}`);
