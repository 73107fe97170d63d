// The site over http from 127.0.0.1: it loads with the right types, waits for
// Start, and then an on-screen key and a computer key sound until released.
// When the browser's audio cannot start, the splash says why and what to do.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { ROOT, SITE, Site, buildSite, eachBrowser, start, levelAbove, levelBelow, assertNoErrors } from './helpers.mjs';
import { createSiteServer } from '../../tools/web/serve.mjs';

let server, url;
before(async () => {
  buildSite();
  server = createSiteServer(SITE);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  url = `http://127.0.0.1:${server.address().port}/`;
});
after(async () => { await new Promise((r) => (server ? server.close(r) : r())); });

test('the server gives each file the type the browser needs and nothing outside the site', async () => {
  const cases = [
    ['', 'text/html'],
    ['brezzo.wasm', 'application/wasm'],
    ['browser/worklet.js', 'text/javascript'],
    ['js/ui.js', 'text/javascript'],
    ['style.css', 'text/css'],
  ];
  for (const [p, type] of cases) {
    const r = await fetch(url + p);
    assert.equal(r.status, 200, p);
    assert.ok(r.headers.get('content-type').startsWith(type), `${p}: ${r.headers.get('content-type')}`);
  }
  for (const p of ['missing.js', '..%2f..%2fpackage.json', '%2e%2e/scripts/web']) {
    assert.equal((await fetch(url + p)).status, 404, p);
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

eachBrowser((site) => {
  test('Start starts audio; keys sound while held and stop when released', async () => {
    const page = await site.open();
    assert.equal(await page.evaluate(() => BrezzoAudio.native), false);
    assert.equal(await page.isVisible('#splash'), true, 'the splash waits for Start');
    // Laid out at the same size in every browser (pointer positions depend on it).
    const png = await page.screenshot();
    assert.equal(png.toString('latin1', 1, 4), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1280, 900]);
    assert.equal(await page.evaluate(() => BrezzoAudio.started()), false);
    await start(page);
    assert.equal(await page.evaluate(() => BrezzoBrowser.context().state), 'running');

    // Silent before any note.
    await levelBelow(page, 1e-4);

    // On-screen key C5 (in the ocarina's range), held with the pointer.
    const key = await page.box('#keys [data-n="72"]');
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
    await page.close();
    assertNoErrors(page.errors);
  });

  test('once loaded the site opens and plays with the server gone', async () => {
    const page = await site.open();
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    // Controlled from the next load on; that load fills the cache.
    await page.reload();
    await page.waitForFunction(() => !!navigator.serviceWorker.controller);
    await start(page);

    await page.setOffline(true);
    await page.reload();
    await start(page);
    await page.keyboard.down('KeyQ');
    await levelAbove(page, 0.05);
    await page.keyboard.up('KeyQ');
    await page.close();
    assertNoErrors(page.errors);
  });

  // The browser's audio made to fail once, from before the page's own scripts:
  // `how` is "hang" (the resume is never answered until the context closes,
  // as Firefox without a sound server does), "refuse" (the resume is
  // rejected as not allowed) or "construct" (no context can be made).
  function failOnce(how) {
    const Real = window.AudioContext, resume = Real.prototype.resume;
    let left = 1;
    if (how === 'construct') {
      window.AudioContext = function (...a) {
        if (left-- > 0) throw new DOMException('no audio device', 'NotSupportedError');
        return new Real(...a);
      };
      window.AudioContext.prototype = Real.prototype;
      return;
    }
    Real.prototype.resume = function () {
      if (left-- <= 0) return resume.call(this);
      if (how === 'refuse') return Promise.reject(new DOMException('refused by the test', 'NotAllowedError'));
      return new Promise((r) => this.addEventListener('statechange', () => { if (this.state === 'closed') r(); }));
    };
  }

  const DEVICE = /Check that a sound device or sound server is available and not held by another program, then press Start again/;
  const failures = [
    ['no answer', 'hang', [/^No audio output could be opened: the browser's audio did not start within 5 seconds\./, DEVICE]],
    ['refused', 'refuse', [/^The browser would not start audio for this page \(refused by the test\)\./,
      /Allow sound for this page in the browser's site settings, then press Start again\.$/]],
    ['no context', 'construct', [/^No audio output could be opened: no audio device\./, DEVICE]],
  ];
  for (const [name, how, says] of failures) {
    test(`audio that cannot start (${name}): the splash says why, and Start again starts it`, async () => {
      const page = await site.open({ init: failOnce, arg: how });
      await page.click('#start');
      await page.waitForFunction(() => !document.getElementById('startError').hidden, undefined, { timeout: 15000 });
      const text = await page.textContent('#startError');
      for (const re of says) assert.match(text, re);
      assert.equal(await page.isVisible('#splash'), true, 'the splash stays');
      assert.equal(await page.evaluate(() => document.getElementById('start').disabled), false, 'Start can be pressed again');
      assert.equal(await page.evaluate(() => BrezzoAudio.started()), false);

      await start(page);
      assert.equal(await page.isVisible('#startError'), false, 'the message goes with the splash');
      await page.keyboard.down('KeyQ');
      await levelAbove(page, 0.05);
      await page.keyboard.up('KeyQ');
      await page.close();
      assertNoErrors(page.errors);
    });
  }

  test('with no sound server at all, Start says that no audio output could be opened',
    { skip: site.name === 'chromium' && 'Chromium plays on its own clock when it has no sound device' }, async () => {
      const quiet = await Site.start(site.name, { sound: false });
      try {
        const page = await quiet.open();
        await page.click('#start');
        await page.waitForFunction(() => !document.getElementById('startError').hidden, undefined, { timeout: 15000 });
        const text = await page.textContent('#startError');
        assert.match(text, /^No audio output could be opened: /);
        assert.match(text, DEVICE);
        assert.equal(await page.evaluate(() => BrezzoAudio.started()), false);
        await page.close();
        assertNoErrors(page.errors);
      } finally {
        await quiet.stop();
      }
    });
});
