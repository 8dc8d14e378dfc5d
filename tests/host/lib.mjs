// Shared set-up of the desktop host tests: a private X display (Xvfb), the test build of the
// host driven through its probe (JSON lines on standard input and output), and a throw-away
// home folder per test so that nothing touches the developer's own data.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { inflateSync } from 'node:zlib';

export const ROOT = resolve(new URL('../..', import.meta.url).pathname);
export const BUILD = process.env.HOST_TEST_BUILD || join(ROOT, 'build-host-test');
export const BIN = join(BUILD, 'bin');
export const FIXTURE = join(BUILD, 'fixture');
export const PROGRAM = join(BIN, 'quellmar-character-tool');
export const NEXT_PROGRAM = join(BIN, 'quellmar-character-tool-next');
export const APP_ID = 'dev.palvrin.quellmar';

// Temporary folders live as long as the test file runs.
const made = [];
process.on('exit', () => { for (const dir of made) rmSync(dir, { recursive: true, force: true }); });
export const tmp = (name = 'host') => {
  const dir = mkdtempSync(join(tmpdir(), `quellmar-${name}-`));
  made.push(dir);
  return dir;
};

let display = process.env.HOST_TEST_DISPLAY || null;
let xvfb = null;

// One X server for the whole test file, started on first use and stopped with the process.
export async function ensureDisplay() {
  if (display) return display;
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((ok, fail) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) ok(text.trim());
    });
    xvfb.on('exit', (code) => fail(new Error(`Xvfb ended (${code})`)));
  });
  display = `:${number}`;
  process.on('exit', () => xvfb && xvfb.kill());
  return display;
}

export function stopDisplay() {
  if (xvfb) xvfb.kill();
  xvfb = null;
  display = process.env.HOST_TEST_DISPLAY || null;
}

// A fresh home with the XDG folders the host uses: data (web view storage), cache, config.
export function makeProfile() {
  const home = tmp('home');
  for (const d of ['data', 'cache', 'config', 'Downloads']) mkdirSync(join(home, d), { recursive: true });
  return home;
}

export function profileEnv(home) {
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
}

// Starts the host; returns a handle to drive it.
export async function launch({ program = PROGRAM, home = makeProfile(), env = {}, withDisplay = true } = {}) {
  const base = { PATH: process.env.PATH, LANG: 'C.UTF-8', ...profileEnv(home), ...env };
  if (withDisplay) base.DISPLAY = await ensureDisplay();
  // No desktop session here: keep GLib and the accessibility bridge from looking for one.
  base.NO_AT_BRIDGE = '1';
  base.GIO_USE_VFS = 'local';
  const child = spawn(program, [], { env: base, stdio: ['pipe', 'pipe', 'pipe'] });
  return new HostProcess(child, home);
}

class HostProcess {
  constructor(child, home) {
    this.child = child;
    this.home = home;
    this.events = [];
    this.stderr = '';
    this.nextId = 1;
    this.waiters = [];
    this.exit = new Promise((ok) => child.on('exit', (code, signal) => ok({ code, signal })));
    child.on('exit', () => this.#wake());
    child.stderr.on('data', (d) => { this.stderr += d; this.#wake(); });
    createInterface({ input: child.stdout }).on('line', (line) => {
      let event;
      try { event = JSON.parse(line); } catch { event = { event: 'text', line }; }
      this.events.push(event);
      this.#wake();
    });
  }

  #wake() {
    for (const w of [...this.waiters]) w();
  }

  // Resolves with the first event (from the start) matching `test`, or fails after `ms`.
  waitFor(test, ms = 30000, what = 'event') {
    return new Promise((ok, fail) => {
      const check = () => {
        const hit = this.events.find(test);
        if (hit) { done(); ok(hit); return true; }
        if (this.child.exitCode !== null || this.child.signalCode !== null) {
          done();
          fail(new Error(`host ended while waiting for ${what}; stderr: ${this.stderr}`));
          return true;
        }
        return false;
      };
      const timer = setTimeout(() => { done(); fail(new Error(`timed out waiting for ${what}; stderr: ${this.stderr}`)); }, ms);
      const done = () => { clearTimeout(timer); this.waiters = this.waiters.filter((w) => w !== waiter); };
      const waiter = () => { check(); };
      this.waiters.push(waiter);
      check();
    });
  }

  loaded(ms) { return this.waitFor((e) => e.event === 'loaded', ms, 'page load'); }

  dialog(title, ms) { return this.waitFor((e) => e.event === 'dialog' && (!title || e.title === title), ms, `dialog ${title}`); }

  async command(cmd, ms = 30000) {
    const id = this.nextId++;
    this.child.stdin.write(JSON.stringify({ id, ...cmd }) + '\n');
    const reply = await this.waitFor((e) => e.event === 'reply' && e.id === id, ms, `reply to ${cmd.cmd}`);
    if (!reply.ok) throw new Error(`${cmd.cmd}: ${JSON.stringify(reply.error)}`);
    return reply.value;
  }

  // Runs an async function body in the page and returns its (JSON) result.
  js(body, ms) { return this.command({ cmd: 'js', body }, ms); }

  // Waits until the sheet has started inside the page.
  async ready(ms = 60000) {
    await this.loaded(ms);
    const deadline = Date.now() + ms;
    while (Date.now() < deadline) {
      if (await this.js('return document.documentElement.getAttribute("data-ready")') === 'true') return;
      await sleep(100);
    }
    throw new Error('the sheet did not start');
  }

  async close(ms = 20000) {
    await this.command({ cmd: 'close' });
    return this.ended(ms);
  }

  async ended(ms = 20000) {
    let timer;
    const timeout = new Promise((_, fail) => { timer = setTimeout(() => fail(new Error('host did not end')), ms); });
    try { return await Promise.race([this.exit, timeout]); } finally { clearTimeout(timer); }
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
  }
}

export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

export const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

// Decodes an 8-bit RGB or RGBA PNG: { width, height, pixel(x, y) -> [r, g, b] }.
export function decodePng(buffer) {
  let pos = 8;
  let width = 0, height = 0, type = 0;
  const idat = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos);
    const kind = buffer.toString('latin1', pos + 4, pos + 8);
    const data = buffer.subarray(pos + 8, pos + 8 + length);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6)) throw new Error('only 8-bit RGB(A) PNGs');
      type = data[9];
    } else if (kind === 'IDAT') idat.push(data);
    pos += 12 + length;
  }
  const bpp = type === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? out[y * stride + i - bpp] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= bpp && y > 0 ? out[(y - 1) * stride + i - bpp] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = v & 255;
    }
  }
  return { width, height, pixel: (x, y) => [...out.subarray(y * stride + x * bpp, y * stride + x * bpp + 3)] };
}

// The X server's own view of a window: name and geometry, as a desktop would see them.
export function xWindow(display, xid) {
  const env = { ...process.env, DISPLAY: display };
  const name = execFileSync('xdotool', ['getwindowname', String(xid)], { env, encoding: 'utf8' }).trim();
  const geometry = execFileSync('xdotool', ['getwindowgeometry', String(xid)], { env, encoding: 'utf8' });
  const [, width, height] = geometry.match(/Geometry: (\d+)x(\d+)/);
  return { name, width: Number(width), height: Number(height) };
}

export function xdotool(display, ...args) {
  return execFileSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
}
