// The converter compiled from the tool's own C++ (web/src/Module.cpp) as the page calls it,
// on the page's thread or in its worker: one save at a time, and the tool's lines, from its
// catalogue.
const kTooLarge = 'not converted: the file is too large for the memory of this page';

// The answer for a file too large to convert here.
export function tooLarge() {
  return {
    kind: 'tooLarge', loaded: false, goesOn: false, line: null, version: null, output: null,
    report: kTooLarge,
  };
}

// The answer for a save whose converter stopped while it converted it.
export function stopped() {
  return {
    kind: 'failed', loaded: false, goesOn: false, line: null, version: null, output: null,
    report: 'not converted: the converter stopped',
  };
}

// The module `m` as the page calls it.
export function converterOf(m) {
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

  // Converts the save that `fill(at)` has put at `at` (`size` bytes), and hands its
  // conversion to `take(view)`, a view of the module's memory valid only during the call.
  function convertInPlace(size, changedSinceBackup, take) {
    const start = performance.now();
    const result = answer(m._sm_convert(changedSinceBackup ? 1 : 0));
    // The converter's own time, without the read into its memory or the hand-over.
    result.seconds = (performance.now() - start) / 1000;
    result.output = result.loaded ? take(m.HEAPU8.subarray(m._sm_output(), m._sm_output() + result.size)) : null;
    m._sm_release();
    return result;
  }

  return {
    about: answer(m._sm_about()),
    // The report's words for what a run did to a file, as the tool writes them.
    words: answer(m._sm_words()),
    // The names of the backup folders that a run makes, in the order it tries them.
    backupNames: answer(m._sm_backup_names()),
    // Whether `name` is that of a backup folder, one that a run makes or one made by hand.
    isBackupName(name) {
      return withStrings([name], ([n]) => m._sm_is_backup_name(n) === 1);
    },
    // {utf8, english} of a line that no load gives: kind as Module.cpp names it.
    line(kind, argument = '') {
      return withStrings([kind, argument], ([k, a]) => answer(m._sm_line(k, a)));
    },
    // The indices of the names that a run takes, in its order.
    saveOrder(names) {
      if (names.length === 0) return [];
      return withStrings(names, ([first]) => answer(m._sm_save_order(first, names.length)));
    },
    // The indices of the names among `names` that the file `name` beside the saves may have
    // been made for, or null when it is none of the tool's temporary files.
    leftoverOf(name, names) {
      return withStrings([name, ...names], ([n, first]) => answer(m._sm_leftover(n, first || 0, names.length)));
    },
    // A name of the tool's temporary form for a file that a run makes beside `forName`: it
    // carries a hash of that name, which tells the next run what the file was made for.
    temporaryName(forName) {
      const number = Math.floor(Math.random() * 1e6);
      return withStrings([forName], ([n]) => answer(m._sm_temporary_name(n, number)));
    },
    // The run report's text, made by the tool's own C++: `content` gives {date, system,
    // folder, run, backup, entries: [{name, size, before, after, outcome}], kept: [{foundAs,
    // keptAs}], lastLine: {utf8, english} or null, exitCode}.
    reportText(content) {
      const known = (n) => (n === null || n === undefined ? -1 : n);
      for (const e of content.entries) {
        withStrings([e.name, e.outcome], ([n, o]) => m._sm_report_entry(n, known(e.size), known(e.before), known(e.after), o));
      }
      for (const { foundAs, keptAs } of content.kept) {
        withStrings([foundAs, keptAs], ([f, k]) => m._sm_report_kept(f, k));
      }
      const last = content.lastLine || { utf8: '', english: '' };
      const strings = [content.date, content.system, content.folder, content.run, content.backup, last.utf8, last.english || ''];
      return withStrings(strings, (p) => m.UTF8ToString(m._sm_report(...p, content.exitCode)));
    },
    // What the first bytes of a file (`bytes`, about.headerSize of them or all it has) tell
    // of it: {kind (a load's, 'loaded' for a save the page reads), version (or null)}.
    header(bytes) {
      const at = m._malloc(Math.max(bytes.length, 1));
      if (!at) throw new RangeError('out of memory');
      try {
        m.HEAPU8.set(bytes, at);
        return answer(m._sm_header(at, bytes.length));
      } finally {
        m._free(at);
      }
    },
    // What a file that could not be read comes to, `why` telling how: as convert answers.
    unreadable(why) {
      const result = withStrings([why], ([w]) => answer(m._sm_unreadable(w)));
      result.output = null;
      return result;
    },
    // Converts one save's bytes: {kind, loaded, goesOn, line, report, version, output},
    // output being the conversion of a loaded save as a view of the module's memory, valid
    // until the next call. `changedSinceBackup`: the file is no longer the one its backup
    // holds.
    convert(bytes, changedSinceBackup = false) {
      const at = m._sm_input(bytes.length);
      if (!at && bytes.length) return tooLarge();
      m.HEAPU8.set(bytes, at);
      return convertInPlace(bytes.length, changedSinceBackup, (view) => view);
    },
    // Converts the save in `blob`, read straight into the module's memory: as convert, with
    // the conversion as a Blob; or {readError: {name, message}} when the browser could not
    // read it all. With `keepRead`, the answer's `read` is a Blob of the bytes as they were
    // read, whatever becomes of the file afterwards.
    async convertBlob(blob, changedSinceBackup, maxBytes, keepRead = false) {
      if (blob.size > maxBytes) return tooLarge();
      const at = m._sm_input(blob.size);
      if (!at && blob.size) return tooLarge();
      let filled = 0;
      const read = [];
      try {
        const reader = blob.stream().getReader();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          if (filled + value.length > blob.size) throw new DOMException('the file grew while it was read', 'NotReadableError');
          // The module's memory as it is now: a growth elsewhere replaces the view.
          m.HEAPU8.set(value, at + filled);
          filled += value.length;
          if (keepRead) read.push(value);
        }
        if (filled !== blob.size) throw new DOMException('the file shrank while it was read', 'NotReadableError');
      } catch (error) {
        m._sm_release();
        return { readError: { name: error && error.name, message: error && error.message } };
      }
      // Kept before the conversion, which may reuse the memory the save was read into.
      const kept = keepRead ? new Blob(read) : null;
      read.length = 0;
      const result = convertInPlace(blob.size, changedSinceBackup, (view) => new Blob([view]));
      if (kept) result.read = kept;
      return result;
    },
  };
}
