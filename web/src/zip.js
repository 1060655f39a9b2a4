// The zips the page offers: each entry stored as it is (saves hardly shrink, and a stored
// entry costs only its checksum), read and added a slice at a time with a pause between,
// so that the page stays responsive while a large one is made.
import { Zip, ZipPassThrough } from 'fflate';

const kSlice = 4 * 1024 * 1024;

// The most that a zip without its 64-bit records holds: its offsets and sizes are of 32
// bits, and its count of entries of 16.
export const kZipLimits = { bytes: 0xffffffff, entries: 0xffff };

// Whether a zip of `entries` stays within `limits` (kZipLimits, or less where asked): its
// size counted with each entry's headers, descriptor and name twice over, which is more
// than the zip makes of them.
export function fitsOneZip(entries, limits = kZipLimits) {
  const encoder = new TextEncoder();
  let bytes = 22;
  for (const { name, blob } of entries) bytes += blob.size + 128 + 2 * encoder.encode(name).length;
  return entries.length < limits.entries && bytes <= limits.bytes;
}

// A zip of `entries` ({name, blob}); `pause()` lets the page go on between two slices.
export async function zipOf(entries, pause) {
  // The zip so far, and what was made since: a Blob made of a Blob holds it without a
  // copy, so that each slice copies only its own bytes, and the end copies none.
  let made = new Blob([]);
  let parts = [];
  const gather = () => {
    made = new Blob([made, ...parts]);
    parts = [];
  };
  let failed = null;
  const zip = new Zip((error, chunk) => {
    if (error) failed = error;
    else parts.push(chunk);
  });
  for (const { name, blob } of entries) {
    const entry = new ZipPassThrough(name);
    zip.add(entry);
    if (blob.size === 0) entry.push(new Uint8Array(0), true);
    for (let at = 0; at < blob.size && !failed; at += kSlice) {
      entry.push(new Uint8Array(await blob.slice(at, at + kSlice).arrayBuffer()), at + kSlice >= blob.size);
      gather();
      await pause();
    }
    if (failed) throw failed;
  }
  zip.end();
  if (failed) throw failed;
  gather();
  return new Blob([made], { type: 'application/zip' });
}
