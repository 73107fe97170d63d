// Shared fixture of the site tests: the built site (scripts/web) served from
// 127.0.0.1 by the project's own server, and one of two browsers driven
// headless behind the same small interface (open a page, evaluate, click,
// type, screenshot): Debian's Chromium through playwright-core, and Debian's
// Firefox ESR through puppeteer-core over WebDriver BiDi. Without a sound card
// Chromium's audio context still runs on its own clock; Firefox needs a sound
// server, so each Firefox gets a private PulseAudio daemon with a null sink.
//
// BREZZO_BROWSERS (comma-separated, default "chromium") picks the browsers.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { describe, before, after } from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { createSiteServer } from '../../tools/web/serve.mjs';

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';
process.env.PUPPETEER_SKIP_DOWNLOAD = '1';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SITE = path.join(ROOT, 'out', 'web');
export const BROWSERS = (process.env.BREZZO_BROWSERS || 'chromium').split(',').map((b) => b.trim()).filter(Boolean);

const CHROMIUM = process.env.BREZZO_CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.BREZZO_FIREFOX || '/usr/bin/firefox-esr';
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
  '--autoplay-policy=no-user-gesture-required'];
// Nothing but the loopback: no updates, reports, remote settings or captive
// portal checks, and whatever still tries goes to a proxy on the loopback that
// hangs up (so no name is looked up either). Audio without a gesture, the
// clipboard readable by the page (Chromium grants that per context),
// downloads saved without asking.
const FIREFOX_PREFS = {
  'network.proxy.allow_hijacking_localhost': false,
  'network.dns.disablePrefetch': true,
  'network.trr.mode': 5,
  'media.autoplay.default': 0,
  'media.autoplay.block-webaudio': false,
  'dom.events.testing.asyncClipboard': true,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'app.update.disabledForTesting': true,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'browser.safebrowsing.update.enabled': false,
  'extensions.update.enabled': false,
  'browser.download.folderList': 2,
  'browser.download.useDownloadDir': true,
  'browser.download.always_ask_before_handling_new_types': false,
  'browser.helperApps.neverAsk.saveToDisk': 'application/json',
};

// The site as scripts/web builds it (which skips the compile when up to date).
export function buildSite() {
  execFileSync(path.join(ROOT, 'scripts', 'web'), { cwd: ROOT, stdio: ['ignore', 'ignore', 'inherit'] });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A PulseAudio daemon of our own with one null sink, its socket and state in
// a temporary folder, gone with stop() or with the test process, however that
// ends (util-linux's setpriv hands it the parent-death signal).
class SoundServer {
  static async start(dir) {
    const s = new SoundServer();
    s.socket = path.join(dir, 'pulse', 'native');
    fs.mkdirSync(path.dirname(s.socket), { recursive: true });
    const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir, PULSE_RUNTIME_PATH: path.dirname(s.socket) };
    s.proc = spawn('setpriv', ['--pdeathsig', 'KILL', '--', 'pulseaudio', '--daemonize=no', '-n', '--use-pid-file=no', '--exit-idle-time=-1',
      '--disable-shm=yes', '--log-target=stderr', '--log-level=error',
      '-L', 'module-null-sink sink_name=brezzo_null',
      '-L', `module-native-protocol-unix socket=${s.socket} auth-anonymous=1`],
    { env, stdio: ['ignore', 'ignore', 'inherit'] });
    s.exited = new Promise((r) => s.proc.once('exit', r));
    for (let i = 0; i < 200 && !fs.existsSync(s.socket); i++) {
      if (s.proc.exitCode !== null) break;
      await sleep(25);
    }
    if (!fs.existsSync(s.socket)) {
      s.proc.kill();
      throw new Error(`pulseaudio did not open ${s.socket}`);
    }
    return s;
  }

  async stop() {
    if (this.proc.exitCode === null) {
      this.proc.kill();
      await this.exited;
    }
  }
}

export class Site {
  // `sound: false` leaves Firefox without any sound server.
  constructor(browser = 'chromium', { sound = true } = {}) {
    this.name = browser;
    this.sound = sound;
  }

  static async start(browser, opts) {
    const s = new Site(browser, opts);
    await s.start();
    return s;
  }

  async start() {
    buildSite();
    this.server = createSiteServer(SITE);
    await new Promise((r) => this.server.listen(0, '127.0.0.1', r));
    this.url = `http://127.0.0.1:${this.server.address().port}/`;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), `brezzo-${this.name}-`));
    if (this.name === 'chromium') {
      this.browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
    } else if (this.name === 'firefox') {
      const env = { ...process.env, XDG_RUNTIME_DIR: this.dir };
      this.deadEnd = net.createServer((c) => c.destroy());
      await new Promise((r) => this.deadEnd.listen(0, '127.0.0.1', r));
      const nowhere = this.deadEnd.address().port;
      const prefs = {
        ...FIREFOX_PREFS, 'browser.download.dir': path.join(this.dir, 'downloads'),
        'network.proxy.type': 1, 'network.proxy.share_proxy_settings': true,
        'network.proxy.http': '127.0.0.1', 'network.proxy.http_port': nowhere,
        'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': nowhere,
      };
      if (this.sound) {
        this.sounds = await SoundServer.start(this.dir);
        env.PULSE_SERVER = `unix:${this.sounds.socket}`;
      } else {
        // PulseAudio only, and none there: no fallback to a device of the machine.
        env.PULSE_SERVER = `unix:${path.join(this.dir, 'no-sound-server')}`;
        prefs['media.cubeb.backend'] = 'pulse';
      }
      this.browser = await puppeteer.launch({ browser: 'firefox', protocol: 'webDriverBiDi', executablePath: FIREFOX,
        headless: true, env, extraPrefsFirefox: prefs, args: ['--no-remote'] });
    } else {
      throw new Error(`unknown browser ${this.name}`);
    }
  }

  async stop() {
    await this.browser?.close();
    await this.sounds?.stop();
    await new Promise((r) => (this.deadEnd ? this.deadEnd.close(r) : r()));
    await new Promise((r) => (this.server ? this.server.close(r) : r()));
    if (this.dir) fs.rmSync(this.dir, { recursive: true, force: true });
  }

  // A page in a fresh context (fresh storage). `init(arg)` runs before the
  // page's scripts; `permissions` are granted where the browser asks for them.
  async open({ init, arg, permissions } = {}) {
    const page = this.name === 'chromium'
      ? await ChromiumPage.open(this, { init, arg, permissions })
      : await FirefoxPage.open(this, { init, arg });
    await page.goto(this.url);
    return page;
  }
}

// The init script as source, run on the site's pages only: Firefox also runs
// it in the new tab's blank page, where storage is out of bounds.
function initScript(init, arg) {
  return `if (/^https?:$/.test(location.protocol)) (${init})(${JSON.stringify(arg ?? null)});`;
}

// One page in its own browser context, over either driver. `errors` collects
// the page's uncaught errors and console errors.
class SitePage {
  constructor(site) {
    this.site = site;
    this.errors = [];
  }
  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }
  click(sel) { return this.page.click(sel); }
  reload() { return this.page.reload(); }
  get mouse() { return this.page.mouse; }
  get keyboard() { return this.page.keyboard; }
  // The visible page as PNG bytes (also written to `file` when given).
  screenshot(file) { return this.page.screenshot(file ? { path: file } : {}).then((b) => Buffer.from(b)); }
  textContent(sel) { return this.evaluate((s) => document.querySelector(s).textContent, sel); }
  getAttribute(sel, name) { return this.evaluate(([s, n]) => document.querySelector(s).getAttribute(n), [sel, name]); }
  inputValue(sel) { return this.evaluate((s) => document.querySelector(s).value, sel); }
  isVisible(sel) {
    return this.evaluate((s) => {
      const r = document.querySelector(s)?.getBoundingClientRect();
      return !!r && r.width > 0 && r.height > 0 && getComputedStyle(document.querySelector(s)).visibility !== 'hidden';
    }, sel);
  }
  // A slider or field set as a user's edit would: the value, then "input"
  // and "change".
  fill(sel, value) {
    return this.evaluate(([s, v]) => {
      const el = document.querySelector(s);
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, [sel, value]);
  }
  box(sel) {
    return this.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }, sel);
  }
}

class ChromiumPage extends SitePage {
  static async open(site, { init, arg, permissions }) {
    const p = new ChromiumPage(site);
    p.ctx = await site.browser.newContext({ viewport: { width: 1280, height: 900 } });
    if (permissions) await p.ctx.grantPermissions(permissions, { origin: site.url });
    p.page = await p.ctx.newPage();
    p.page.on('pageerror', (e) => p.errors.push(String(e)));
    p.page.on('console', (m) => { if (m.type() === 'error') p.errors.push(m.text()); });
    if (init) await p.page.addInitScript(initScript(init, arg));
    return p;
  }
  goto(url) { return this.page.goto(url); }
  waitForFunction(fn, arg, opts) { return this.page.waitForFunction(fn, arg, opts); }
  setOffline(on) { return this.ctx.setOffline(on); }
  async download(sel) {
    const [d] = await Promise.all([this.page.waitForEvent('download'), this.page.click(sel)]);
    const chunks = [];
    for await (const c of await d.createReadStream()) chunks.push(c);
    return Buffer.concat(chunks);
  }
  close() { return this.ctx.close(); }
}

class FirefoxPage extends SitePage {
  static async open(site, { init, arg }) {
    const p = new FirefoxPage(site);
    p.ctx = await site.browser.createBrowserContext();
    p.page = await p.ctx.newPage();
    await p.page.setViewport({ width: 1280, height: 900 });
    p.page.on('pageerror', (e) => p.errors.push(String(e)));
    p.page.on('console', (m) => { if (m.type() === 'error') p.errors.push(m.text()); });
    if (init) await p.page.evaluateOnNewDocument(initScript(init, arg));
    return p;
  }
  goto(url) { return this.page.goto(url); }
  waitForFunction(fn, arg, opts = {}) { return this.page.waitForFunction(fn, { timeout: 30000, ...opts }, arg); }
  setOffline(on) { return this.page.setOfflineMode(on); }
  // Firefox saves downloads into the site's folder without asking; the file
  // is there once its partial file is gone.
  async download(sel) {
    const dir = path.join(this.site.dir, 'downloads');
    fs.rmSync(dir, { recursive: true, force: true });
    await this.page.click(sel);
    for (let i = 0; i < 400; i++) {
      const files = fs.existsSync(dir) ? fs.readdirSync(dir) : [];
      const done = files.filter((f) => !f.endsWith('.part'));
      if (done.length && done.length === files.length) {
        const data = fs.readFileSync(path.join(dir, done[0]));
        if (data.length) return data;
      }
      await sleep(25);
    }
    throw new Error('no download arrived');
  }
  close() { return this.ctx.close(); }
}

// The site's tests for each browser: `body(getSite)` declares them inside a
// suite named after the browser, with the browser started before them.
export function eachBrowser(body, opts) {
  for (const name of BROWSERS) {
    describe(name, () => {
      const site = new Site(name, opts);
      before(() => site.start());
      after(() => site.stop());
      body(site, name);
    });
  }
}

// Records every message the page sends to its audio backend, from now on.
export async function spy(page) {
  await page.evaluate(() => {
    const b = window.__JUCE__.backend, emit = b.emitEvent;
    window.__sent = [];
    b.emitEvent = (id, o) => { window.__sent.push(JSON.parse(JSON.stringify(o))); emit(id, o); };
  });
}

// What was sent since the last take, less the page's own upkeep (its
// heartbeat and whether it shows the load figure).
export async function take(page) {
  const all = await page.evaluate(() => window.__sent.splice(0));
  return all.filter((o) => o.t !== 'alive' && o.t !== 'load');
}

export async function start(page) {
  await page.click('#start');
  await page.waitForFunction(() => BrezzoAudio.started() && document.getElementById('splash').hidden);
}

// Waits until the output's peak (BrezzoAudio.level, per tick) is above or
// below a bound.
export async function levelAbove(page, v) {
  await page.waitForFunction((x) => BrezzoAudio.level() > x, v, { timeout: 10000 });
}
export async function levelBelow(page, v) {
  await page.waitForFunction((x) => BrezzoAudio.level() < x, v, { timeout: 10000 });
}

export function assertNoErrors(errors) {
  assert.deepEqual(errors, [], 'page errors');
}

// ------------------------------------------------------------ files

// A format-0 standard MIDI file: 480 ticks a quarter at the default 120 bpm,
// so one tick is 1/960 s. events: [tick, bytes...] in time order.
export function midiFile(events) {
  const body = [];
  let last = 0;
  const varLen = (v) => {
    const out = [v & 0x7f];
    while ((v >>= 7)) out.unshift((v & 0x7f) | 0x80);
    return out;
  };
  for (const [tick, ...bytes] of events) {
    body.push(...varLen(tick - last), ...bytes);
    last = tick;
  }
  body.push(0, 0xff, 0x2f, 0);
  const u32 = (v) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  return Buffer.from([
    ...Buffer.from('MThd'), ...u32(6), 0, 0, 0, 1, 480 >> 8, 480 & 255,
    ...Buffer.from('MTrk'), ...u32(body.length), ...body,
  ]);
}

// The channels of a 32-bit float WAV file.
export function readFloatWav(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.toString('ascii', 0, 4), 'RIFF');
  let pos = 12, channels = 0, rate = 0, bits = 0, data = null;
  while (pos + 8 <= b.length) {
    const id = b.toString('ascii', pos, pos + 4), size = b.readUInt32LE(pos + 4);
    if (id === 'fmt ') {
      channels = b.readUInt16LE(pos + 10);
      rate = b.readUInt32LE(pos + 12);
      bits = b.readUInt16LE(pos + 22);
    } else if (id === 'data') {
      data = b.subarray(pos + 8, pos + 8 + size);
    }
    pos += 8 + size + (size & 1);
  }
  assert.equal(bits, 32, 'float samples');
  const n = data.length / 4 / channels;
  const out = Array.from({ length: channels }, () => new Float32Array(n));
  for (let i = 0; i < n; i++) {
    for (let c = 0; c < channels; c++) out[c][i] = data.readFloatLE((i * channels + c) * 4);
  }
  return { rate, channels: out };
}
