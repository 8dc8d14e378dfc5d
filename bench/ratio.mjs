// An operation on a character, natively and in WebAssembly, in one run: the same C++ timing loop
// runs in both builds, so the ratio compares like with like.
// Usage: node bench/ratio.mjs derive|attacks|long-rest|short-rest [FILE] [N]
// `attacks` works out every attack card of a level-20 character with 12 weapons among 40 items.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const ROOT = resolve(new URL('..', import.meta.url).pathname);
const what = process.argv[2] || 'derive';
const file = process.argv[3] ||
  join(ROOT, what === 'attacks' ? 'bench/fixtures/attacks-20.json' : 'bench/fixtures/paladin-warlock-20.json');
const n = Number(process.argv[4] || 2000);

const native = Number(execFileSync(join(ROOT, 'dist/bin/sheet'), ['time', what, file, String(n)]).toString());
const require = createRequire(import.meta.url);
const createSheetModule = require(join(ROOT, 'dist/web/sheet.js'));
const mod = await createSheetModule({ wasmBinary: readFileSync(join(ROOT, 'dist/web/sheet.wasm')), platform: {} });
const put = (text) => {
  const size = mod.lengthBytesUTF8(text) + 1;
  const p = mod._malloc(size);
  mod.stringToUTF8(text, p, size);
  return p;
};
const w = put(what), t = put(readFileSync(file, 'utf8'));
const wasm = mod._sheet_time(w, t, n);
mod._free(w);
mod._free(t);
console.log(`${what} of ${file.split('/').pop()}: native ${native.toFixed(1)} µs, WebAssembly ${wasm.toFixed(1)} µs, ` +
  `ratio ${(wasm / native).toFixed(2)} (${n} runs each)`);
