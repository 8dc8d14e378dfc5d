// Derive of the level-20 two-class character, natively and in WebAssembly, in one run: the same
// C++ loop times itself in both builds, so the ratio compares like with like.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const ROOT = resolve(new URL('..', import.meta.url).pathname);
const file = process.argv[2] || join(ROOT, 'bench/fixtures/two-class-20.json');
const n = Number(process.argv[3] || 2000);

const native = Number(execFileSync(join(ROOT, 'dist/bin/sheet'), ['time-derive', file, String(n)]).toString());
const require = createRequire(import.meta.url);
const createSheetModule = require(join(ROOT, 'dist/web/sheet.js'));
const mod = await createSheetModule({ wasmBinary: readFileSync(join(ROOT, 'dist/web/sheet.wasm')), platform: {} });
const text = readFileSync(file, 'utf8');
const size = mod.lengthBytesUTF8(text) + 1;
const p = mod._malloc(size);
mod.stringToUTF8(text, p, size);
const wasm = mod._sheet_time_derive(p, n);
mod._free(p);
console.log(`derive of ${file.split('/').pop()}: native ${native.toFixed(1)} µs, WebAssembly ${wasm.toFixed(1)} µs, ` +
  `ratio ${(wasm / native).toFixed(2)} (${n} runs each)`);
