// Shared fixture of the page tests: a static server for web/, Debian's
// Chromium driven headless, and a fake native backend that records what the
// page sends and lets a test play the plug-in's side of the bridge.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const WEB = path.join(ROOT, 'web');
export const ARTIFACTS = path.join(ROOT, 'build', 'web-artifacts');

const CHROMIUM = process.env.BREZZO_CHROMIUM || '/usr/bin/chromium';
// Playwright gives every launch a fresh --user-data-dir of its own in the
// temp dir; it refuses one passed in args for a non-persistent browser.
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic'];

const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };

// The page's own tables, read the way the page reads them.
export function loadCore() {
  const ctx = { window: {} };
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(WEB, 'js/core.js'), 'utf8'), ctx);
  const core = vm.runInContext('brezzoCore()', ctx);
  return JSON.parse(JSON.stringify(core));
}

function startServer() {
  const server = http.createServer((req, res) => {
    const p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    // Browsers ask for it on their own; the page has none.
    if (p === '/favicon.ico') {
      res.writeHead(204);
      res.end();
      return;
    }
    const file = path.join(WEB, p === '/' ? 'index.html' : p);
    if (!file.startsWith(WEB) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// Runs in the page before its scripts. `juce` false leaves no backend at all.
function fixture({ juce, inDaw, initData, recordCanvas }) {
  const brz = { sent: [], listeners: {}, draw: {} };
  window.__brz = brz;
  brz.emit = (o) => (brz.listeners.fromPlugin || []).forEach((f) => f(o));
  if (juce) {
    window.__JUCE__ = {
      backend: {
        emitEvent(id, o) { brz.sent.push({ id, o: JSON.parse(JSON.stringify(o)) }); },
        addEventListener(id, fn) { (brz.listeners[id] = brz.listeners[id] || []).push(fn); return [id, 0]; },
      },
      initialisationData: { ...(inDaw === undefined ? {} : { inDaw: [inDaw] }), ...initData },
    };
  }
  if (recordCanvas) {
    // Each canvas keeps the operations of its latest frame (from clearRect on).
    const C = CanvasRenderingContext2D.prototype;
    const rec = (g, op) => {
      const id = g.canvas.id;
      if (op.op === 'clearRect' || !brz.draw[id]) brz.draw[id] = [];
      brz.draw[id].push(Object.assign(op, { fill: g.fillStyle, stroke: g.strokeStyle, lw: g.lineWidth }));
    };
    for (const name of ['clearRect', 'fillRect', 'moveTo', 'lineTo', 'arc']) {
      const orig = C[name];
      C[name] = function (...a) { rec(this, { op: name, a }); return orig.apply(this, a); };
    }
  }
}

export class Harness {
  static async start() {
    const h = new Harness();
    h.server = await startServer();
    h.url = `http://127.0.0.1:${h.server.address().port}/`;
    h.browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
    return h;
  }

  async stop() {
    await this.browser?.close();
    await new Promise((r) => this.server ? this.server.close(r) : r());
  }

  // Opens the page in a fresh context (fresh storage). Options: juce (true),
  // inDaw (true), width/height (1280 by 690), dpr, clock, recordCanvas,
  // storage (key/value pairs put in local storage before the page runs),
  // url (defaults to the served page), init (extra script run first),
  // initData (more initialisation data, each value an array).
  async open(o = {}) {
    const opt = { juce: true, inDaw: true, initData: {}, width: 1280, height: 690, dpr: 1, recordCanvas: false, ...o };
    const ctx = await this.browser.newContext({
      viewport: { width: opt.width, height: opt.height }, deviceScaleFactor: opt.dpr,
    });
    const page = await ctx.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    if (opt.clock) await page.clock.install({ time: 0 });
    if (opt.storage) {
      await page.addInitScript((s) => {
        for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
      }, opt.storage);
    }
    if (opt.init) await page.addInitScript(opt.init);
    await page.addInitScript(fixture, { juce: opt.juce, inDaw: opt.inDaw, initData: opt.initData, recordCanvas: opt.recordCanvas });
    await page.goto(opt.url || this.url);
    return new PageHandle(ctx, page, errors);
  }
}

export class PageHandle {
  constructor(ctx, page, errors) {
    this.ctx = ctx;
    this.page = page;
    this.errors = errors;
  }

  // Everything the page has sent on "toPlugin", oldest first, except the
  // heartbeat and the load readout's subscription, which follow the clock and
  // the help overlay rather than what a test does (sentAll() keeps them);
  // the same whether the page sends objects or their JSON text.
  async sent() {
    const kind = (o) => (typeof o === 'string' ? JSON.parse(o).t : o.t);
    return (await this.sentAll()).filter((o) => kind(o) !== 'alive' && kind(o) !== 'load');
  }

  async sentAll() {
    return this.page.evaluate(() => window.__brz.sent.map((s) => {
      if (s.id !== 'toPlugin') throw new Error('event id ' + s.id);
      return s.o;
    }));
  }

  async clearSent() { await this.page.evaluate(() => { window.__brz.sent.length = 0; }); }

  // What the page sent since the last call (and forgets it).
  async take() {
    const s = await this.sent();
    await this.clearSent();
    return s;
  }

  async emit(msg) { await this.page.evaluate((m) => window.__brz.emit(m), msg); }

  async frames(n = 2) {
    await this.page.evaluate((k) => new Promise((resolve) => {
      const step = () => (k-- <= 0 ? resolve() : requestAnimationFrame(step));
      step();
    }), n);
  }

  async draw(id) { return this.page.evaluate((i) => window.__brz.draw[i] || null, id); }

  async text(sel) { return this.page.textContent(sel); }

  async box(sel) {
    const b = await this.page.locator(sel).first().boundingBox();
    assert.ok(b, `${sel} has no box`);
    return b;
  }

  async close() {
    await this.ctx.close();
    assert.deepEqual(this.errors, [], 'page errors');
  }
}

export function tick(viz, extra = {}) {
  const v = new Array(12).fill(0);
  for (const [i, x] of Object.entries(viz)) v[i] = x;
  return { t: 'tick', level: 0, rate: 48000, viz: v, ...extra };
}

// Note names as the page must show them: C4 is 60, sharps.
export function noteName(n) {
  const names = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  return names[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 1);
}
