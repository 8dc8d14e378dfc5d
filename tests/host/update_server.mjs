// The update endpoint of the test build: an HTTPS server on 127.0.0.1 with the certificate that
// tools/test-host made, serving a manifest and artifacts the test sets, and logging requests.
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { FIXTURE, tmp } from './lib.mjs';

export const PORT = Number(readFileSync(join(FIXTURE, 'port'), 'utf8'));
export const BASE = `https://127.0.0.1:${PORT}`;

export async function startUpdateServer({ certificate = 'server' } = {}) {
  const state = { requests: [], manifest: null, artifacts: new Map() };
  const server = createServer({
    key: readFileSync(join(FIXTURE, `${certificate}.key`)),
    cert: readFileSync(join(FIXTURE, `${certificate}.pem`)),
  }, (req, res) => {
    state.requests.push(req.url);
    if (req.url === '/quellmar/latest.json' && state.manifest !== null) {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(typeof state.manifest === 'string' ? state.manifest : JSON.stringify(state.manifest));
      return;
    }
    const artifact = state.artifacts.get(req.url);
    if (artifact) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': artifact.length });
      res.end(artifact);
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>Not found</title>');
  });
  await new Promise((ok, fail) => {
    server.once('error', (e) => fail(new Error(`the update test server cannot listen on 127.0.0.1:${PORT}: ${e.message}`)));
    server.listen(PORT, '127.0.0.1', ok);
  });
  state.close = () => new Promise((done) => { server.closeAllConnections(); server.close(done); });
  return state;
}

// Signs `file` with a test key (minisign's own tool); legacy: the plain Ed25519 form instead of
// the prehashed one. Returns the signature file's text.
export function sign(file, { key = 'update', legacy = false, comment = 'test release' } = {}) {
  const sig = `${file}.minisig`;
  execFileSync('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', join(FIXTURE, `${key}.key`), '-m', file, '-x', sig, '-t', comment],
    { stdio: 'ignore' });
  return readFileSync(sig, 'utf8');
}

// A manifest announcing `version`, with a Linux artifact at `path` on the server and a Windows
// one beside it, as the release process publishes them.
export function manifestFor(version, { path = '/artifacts/quellmar-character-tool', signature = '' } = {}) {
  return {
    version,
    notes: 'Test release.',
    published: '2026-11-13T11:46:00Z',
    artifacts: {
      'windows-x86-64': { url: `${BASE}/artifacts/Quellmar_${version}_x64-setup.exe`, signature: 'untrusted comment: not for this system' },
      'linux-x86-64': { url: `${BASE}${path}`, signature },
    },
  };
}

// A copy of a program in a folder of its own, so that an update replaces the copy.
export function programCopy(program) {
  const dir = tmp('install');
  const target = join(dir, 'quellmar-character-tool');
  copyFileSync(program, target);
  execFileSync('chmod', ['755', target]);
  return target;
}

export function writeArtifact(bytes) {
  const file = join(tmp('artifact'), 'quellmar-character-tool');
  writeFileSync(file, bytes);
  return file;
}
