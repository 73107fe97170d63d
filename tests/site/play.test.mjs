// The site over http from 127.0.0.1: it loads with the right types, waits for
// Start, and then an on-screen key and a computer key sound until released.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { Site, ROOT, start, levelAbove, levelBelow, assertNoErrors } from './helpers.mjs';

let site;
before(async () => { site = await Site.start(); });
after(async () => { await site?.stop(); });

test('the server gives each file the type the browser needs and nothing outside the site', async () => {
  const cases = [
    ['', 'text/html'],
    ['brezzo.wasm', 'application/wasm'],
    ['browser/worklet.js', 'text/javascript'],
    ['js/ui.js', 'text/javascript'],
    ['style.css', 'text/css'],
  ];
  for (const [p, type] of cases) {
    const r = await fetch(site.url + p);
    assert.equal(r.status, 200, p);
    assert.ok(r.headers.get('content-type').startsWith(type), `${p}: ${r.headers.get('content-type')}`);
  }
  for (const p of ['missing.js', '..%2f..%2fpackage.json', '%2e%2e/scripts/web']) {
    assert.equal((await fetch(site.url + p)).status, 404, p);
  }
});

test('scripts/web --serve prints the address it serves the site on', async () => {
  const child = spawn(path.join(ROOT, 'scripts', 'web'), ['--serve', '--port', '0'], { cwd: ROOT, stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    let out = '';
    const url = await new Promise((resolve, reject) => {
      child.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
        if (m) resolve(m[0]);
      });
      child.on('exit', (code) => reject(new Error(`exited with ${code}: ${out}`)));
    });
    const r = await fetch(url);
    assert.equal(r.status, 200);
    assert.match(await r.text(), /browser\/audio\.js/);
  } finally {
    child.kill();
  }
});

test('Start starts audio; keys sound while held and stop when released', async () => {
  const { ctx, page, errors } = await site.open();
  assert.equal(await page.evaluate(() => BrezzoAudio.native), false);
  assert.equal(await page.isVisible('#splash'), true, 'the splash waits for Start');
  assert.equal(await page.evaluate(() => BrezzoAudio.started()), false);
  await start(page);
  assert.equal(await page.evaluate(() => BrezzoBrowser.context().state), 'running');

  // Silent before any note.
  await levelBelow(page, 1e-4);

  // On-screen key C5 (in the ocarina's range), held with the pointer.
  const key = await page.locator('#keys [data-n="72"]').boundingBox();
  await page.mouse.move(key.x + key.width / 2, key.y + key.height * 0.8);
  await page.mouse.down();
  await levelAbove(page, 0.05);
  assert.equal(await page.textContent('#note'), 'C5');
  await page.mouse.up();
  await levelBelow(page, 1e-3);

  // Computer key Q: the C below the ocarina's lowest note plus 17 semitones, F5.
  await page.keyboard.down('KeyQ');
  await levelAbove(page, 0.05);
  assert.equal(await page.textContent('#note'), 'F5');
  await page.keyboard.up('KeyQ');
  await levelBelow(page, 1e-3);

  // The displays run on the worklet's data: the dry wave of the last tick.
  const wave = await page.evaluate(() => BrezzoAudio.wave().length);
  assert.equal(wave, 2048);
  await ctx.close();
  assertNoErrors(errors);
});

test('once loaded the site opens and plays with the server gone', async () => {
  const { ctx, page, errors } = await site.open();
  await page.evaluate(() => navigator.serviceWorker.ready);
  // Controlled from the next load on; that load fills the cache.
  await page.reload();
  await page.waitForFunction(() => !!navigator.serviceWorker.controller);
  await start(page);

  await ctx.setOffline(true);
  await page.reload();
  await start(page);
  await page.keyboard.down('KeyQ');
  await levelAbove(page, 0.05);
  await page.keyboard.up('KeyQ');
  await ctx.close();
  assertNoErrors(errors);
});
