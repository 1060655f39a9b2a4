// Puts the page's style and script into its HTML, with a Content-Security-Policy that lets
// the page run only its own inline script and style, the WebAssembly they hold and the
// worker that the script starts from its own text, and reach nothing: no request of any
// kind leaves the page.
// Usage: node inline.mjs PAGE.html STYLE.css SCRIPT.js VERSION OUT.html
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [page, style, script, version, out] = process.argv.slice(2);
const css = readFileSync(style, 'utf8');
const js = readFileSync(script, 'utf8').trimEnd();
if (/<\/(script|style)/i.test(js + css)) {
  throw new Error('the script or the style holds a closing tag that would end it in the page');
}
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy = [
  "default-src 'none'",
  `script-src ${hash(js)} 'wasm-unsafe-eval'`,
  `style-src ${hash(css)}`,
  // The converting worker, which the script starts from its own text.
  'worker-src blob:',
  "img-src 'none'",
  "connect-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join('; ');
const fill = { POLICY: policy, STYLE: css, SCRIPT: js, VERSION: version };
const html = readFileSync(page, 'utf8').replace(/\{\{(\w+)\}\}/g, (_, key) => {
  if (!(key in fill)) throw new Error(`no value for {{${key}}}`);
  return fill[key];
});
writeFileSync(out, html);
