// The page's worker: a converter of its own (the module's WebAssembly handed to it by the
// page) that converts one save at a time off the page's thread, answering as convertBlob.
import createConverter from 'converter';

import { converterOf } from './converter.js';

let converter;
let queue = Promise.resolve();

self.onmessage = ({ data }) => {
  if (data.wasmBinary) {
    createConverter({ wasmBinary: data.wasmBinary, locateFile: (name) => name }).then((m) => {
      converter = converterOf(m);
      self.postMessage({ ready: true });
    }, (error) => {
      throw error;
    });
    return;
  }
  // One at a time: the converter holds one save.
  queue = queue.then(async () => {
    const result = await converter.convertBlob(data.blob, data.changedSinceBackup, data.maxBytes, data.keepRead);
    self.postMessage({ id: data.id, result });
  });
};
