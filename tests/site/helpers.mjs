// Shared fixture of the site tests: the built site (scripts/web) served from
// 127.0.0.1 by the project's own server, and Debian's Chromium driven headless.
// Without a sound card its audio context still runs on its own clock.
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createSiteServer } from '../../tools/web/serve.mjs';

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SITE = path.join(ROOT, 'out', 'web');

const CHROMIUM = process.env.BREZZO_CHROMIUM || '/usr/bin/chromium';
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
  '--autoplay-policy=no-user-gesture-required'];

// The site as scripts/web builds it (which skips the compile when up to date).
export function buildSite() {
  execFileSync(path.join(ROOT, 'scripts', 'web'), { cwd: ROOT, stdio: ['ignore', 'ignore', 'inherit'] });
}

export class Site {
  static async start() {
    buildSite();
    const s = new Site();
    s.server = createSiteServer(SITE);
    await new Promise((r) => s.server.listen(0, '127.0.0.1', r));
    s.url = `http://127.0.0.1:${s.server.address().port}/`;
    s.browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
    return s;
  }

  async stop() {
    await this.browser?.close();
    await new Promise((r) => (this.server ? this.server.close(r) : r()));
  }

  // A fresh context (fresh storage) unless one is given; `init` runs before
  // the page's scripts.
  async open({ ctx, init, permissions } = {}) {
    const context = ctx || await this.browser.newContext({ viewport: { width: 1280, height: 900 } });
    if (permissions) await context.grantPermissions(permissions, { origin: this.url });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    if (init) await page.addInitScript(init);
    await page.goto(this.url);
    return { ctx: context, page, errors };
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

export async function take(page) {
  return page.evaluate(() => window.__sent.splice(0));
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
