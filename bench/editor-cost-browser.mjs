// The browser page's share of the editor cost: CPU time of all of headless
// Chromium's processes (utime + stime from /proc) over a fixed window, as a
// share of one core: the page before Start, the page silent after Start, and
// the audio alone (the same engine, worklets and ticks started from a page
// with no interface), whose difference is what the page costs beyond its audio.
//
//   node bench/editor-cost-browser.mjs [SECONDS] [SITE]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createSiteServer } from '../tools/web/serve.mjs';

process.env.PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD = '1';
const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const seconds = Number(process.argv[2] ?? 10);
const site = path.resolve(process.argv[3] ?? path.join(ROOT, 'out', 'web'));
const HZ = 100; // the kernel's clock ticks in /proc/<pid>/stat (USER_HZ)

function stats() {
  const out = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const line = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = line.slice(line.lastIndexOf(')') + 2).split(' ');
      out.set(Number(d), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) });
    } catch { /* gone */ }
  }
  return out;
}

function treeTicks(root) {
  const all = stats(), ticks = new Map(), todo = [root];
  while (todo.length) {
    const p = todo.pop();
    if (!all.has(p) || ticks.has(p)) continue;
    ticks.set(p, all.get(p).ticks);
    for (const [c, s] of all) if (s.ppid === p) todo.push(c);
  }
  return ticks;
}

async function measure(root) {
  const a = treeTicks(root);
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const b = treeTicks(root);
  // This script's own process is not the browser's.
  let t = 0;
  for (const [p, v] of b) if (p !== root) t += v - (a.get(p) ?? 0);
  return { percent: 100 * t / HZ / seconds, processes: b.size - 1 };
}

const server = createSiteServer(site);
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await chromium.launch({
  executablePath: process.env.BREZZO_CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', '--autoplay-policy=no-user-gesture-required'],
});
const url = `http://127.0.0.1:${server.address().port}/`;
const settle = (ms) => new Promise((r) => setTimeout(r, ms));
try {
  // The audio alone first, in a context of its own that is closed afterwards.
  const audioCtx = await browser.newContext();
  const audio = await audioCtx.newPage();
  await audio.route(`${url}audio-only.html`, (r) => r.fulfill({ contentType: 'text/html',
    body: '<!doctype html><script src="js/core.js"></script><script src="browser/backend.js"></script>' }));
  await audio.goto(`${url}audio-only.html`);
  await audio.evaluate(() => BrezzoBrowser.start());
  await settle(3000);
  const alone = await measure(process.pid);
  await audioCtx.close();
  await settle(1000);

  const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  await page.goto(url);
  // Counts the ticks that reach the page, whichever version of it runs.
  await page.evaluate(() => {
    window.__ticks = 0;
    window.__JUCE__.backend.addEventListener('fromPlugin', (m) => { if (m.t === 'tick') window.__ticks++; });
  });
  await new Promise((r) => setTimeout(r, 2000));
  // The browser's processes are all descendants of this one.
  const root = process.pid;
  const idle = await measure(root);
  console.log(`browser before Start: total=${idle.percent.toFixed(1)}% (${idle.processes} processes)`);
  await page.click('#start');
  await page.waitForFunction(() => BrezzoAudio.started(), null, { timeout: 20000 });
  await settle(3000);
  const ticksBefore = await page.evaluate(() => window.__ticks);
  const silent = await measure(root);
  const ticks = (await page.evaluate(() => window.__ticks)) - ticksBefore;
  console.log(`browser silent after Start: total=${silent.percent.toFixed(1)}% (${silent.processes} processes, ${ticks} ticks reached the page)`);
  console.log(`browser audio alone: total=${alone.percent.toFixed(1)}% (${alone.processes} processes)`);
  console.log(`browser page beyond its audio, silent: ${(silent.percent - alone.percent).toFixed(1)}%`);
} finally {
  await browser.close();
  server.close();
}
