// The converter compiled from the tool's own C++ (web/src/Module.cpp): one save at a time,
// and the tool's lines, from its catalogue.
import createConverter from 'converter';
import wasmBinary from 'converter-wasm';

export async function loadEngine() {
  const m = await createConverter({ wasmBinary });
  const answer = (pointer) => JSON.parse(m.UTF8ToString(pointer));
  const encoder = new TextEncoder();

  // Runs `call` with each string as a UTF-8, 0-ended copy in the module's memory.
  function withStrings(strings, call) {
    const bytes = strings.map((s) => encoder.encode(s));
    const total = bytes.reduce((sum, b) => sum + b.length + 1, 0);
    const at = m._malloc(total);
    if (!at) throw new RangeError('out of memory');
    try {
      let offset = at;
      const pointers = bytes.map((b) => {
        const start = offset;
        m.HEAPU8.set(b, offset);
        m.HEAPU8[offset + b.length] = 0;
        offset += b.length + 1;
        return start;
      });
      return call(pointers);
    } finally {
      m._free(at);
    }
  }

  return {
    about: answer(m._sm_about()),
    // The report's words for what a run did to a file, as the tool writes them.
    words: answer(m._sm_words()),
    // {utf8, english} of a line that no load gives: kind as Module.cpp names it.
    line(kind, argument = '') {
      return withStrings([kind, argument], ([k, a]) => answer(m._sm_line(k, a)));
    },
    // The indices of the names that a run takes, in its order.
    saveOrder(names) {
      if (names.length === 0) return [];
      return withStrings(names, ([first]) => answer(m._sm_save_order(first, names.length)));
    },
    // What a file that could not be read comes to, `why` telling how: as convert answers.
    unreadable(why) {
      const result = withStrings([why], ([w]) => answer(m._sm_unreadable(w)));
      result.output = null;
      return result;
    },
    // Converts one save's bytes: {loaded, goesOn, line, report, version, output}, output
    // being the conversion (a copy) of a loaded save. `changedSinceBackup`: the file is no
    // longer the one its backup holds.
    convert(bytes, changedSinceBackup = false) {
      const at = m._sm_input(bytes.length);
      if (!at && bytes.length) {
        return {
          loaded: false, goesOn: false, line: null, version: null, output: null,
          report: 'not converted: the file is too large for the memory of this page',
        };
      }
      m.HEAPU8.set(bytes, at);
      const start = performance.now();
      const result = answer(m._sm_convert(changedSinceBackup ? 1 : 0));
      // The converter's own time, without the copies into and out of its memory.
      result.seconds = (performance.now() - start) / 1000;
      result.output = result.loaded ? m.HEAPU8.slice(m._sm_output(), m._sm_output() + result.size) : null;
      m._sm_release();
      return result;
    },
  };
}
