// The page's converters: one on its own thread for the lines and the order of the saves,
// and one in a worker (worker.js) that converts, where the browser lets the page start one,
// so that a large save never stops the page.
import createConverter from 'converter';
import wasmBinary from 'converter-wasm';
import workerSource from 'converter-worker';

import { converterOf, stopped } from './converter.js';

// The converter on the page's own thread. It is handed its WebAssembly, whose name it never
// needs to make into an address (the worker's own address cannot be the base of one).
export async function loadEngine() {
  return converterOf(await createConverter({ wasmBinary, locateFile: (name) => name }));
}

// convertBlob of `engine`, but run by a converter of its own in a worker; `engine`'s own
// where the browser cannot start one (a page opened from disk, in some browsers).
export function convertingWorker(engine) {
  let worker;
  try {
    worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
  } catch {
    const own = (...args) => engine.convertBlob(...args);
    own.offThread = async () => false;
    return own;
  }
  const waiting = new Map();
  let next = 0;
  let broken = false;
  const ready = new Promise((resolve) => {
    worker.onmessage = ({ data }) => {
      if (data.ready) {
        resolve(true);
        return;
      }
      waiting.get(data.id)(data.result);
      waiting.delete(data.id);
    };
    // A worker that cannot start, or stops (no memory), leaves the page's own converter.
    worker.onerror = (event) => {
      event.preventDefault();
      broken = true;
      resolve(false);
      for (const answer of waiting.values()) answer(stopped());
      waiting.clear();
    };
  });
  worker.postMessage({ wasmBinary });
  const convert = async (blob, changedSinceBackup, maxBytes, keepRead = false) => {
    if (broken || !(await ready)) return engine.convertBlob(blob, changedSinceBackup, maxBytes, keepRead);
    const id = next++;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      worker.postMessage({ id, blob, changedSinceBackup, maxBytes, keepRead });
    });
  };
  // Whether the worker converts.
  convert.offThread = async () => (await ready) && !broken;
  return convert;
}
