// Browser MIDI: every input (hot-plugged) feeds the plug-in's mapping of MIDI
// into the page's own operations; MIDI learn assigns a controller to a slider.
// Headless browsers have no MIDI devices (and Firefox asks the user before
// it gives a page MIDI at all), so the inputs are a stand-in for the browser's
// MIDI access, delivering messages through the real handler.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eachBrowser, start, spy, take, levelAbove, assertNoErrors } from './helpers.mjs';

function fakeMidi() {
  const inputs = new Map();
  const access = { inputs, onstatechange: null };
  const changed = (port) => access.onstatechange && access.onstatechange({ port });
  window.__midi = {
    add(id, name) { const p = { id, name, state: 'connected', onmidimessage: null }; inputs.set(id, p); changed(p); },
    unplug(id) { const p = inputs.get(id); p.state = 'disconnected'; changed(p); },
    send(id, bytes) { inputs.get(id).onmidimessage({ data: new Uint8Array(bytes) }); },
  };
  window.__midi.add('a', 'Keys A');
  navigator.requestMIDIAccess = () => Promise.resolve(access);
}

const send = (page, bytes, id = 'a') => page.evaluate(([i, b]) => window.__midi.send(i, b), [id, bytes]);
const f32 = (x) => Math.fround(x);

eachBrowser((site) => {
  test('inputs are listed as they come and go, lit in the header and named in Copy settings', async () => {
    const page = await site.open({ init: fakeMidi, permissions: ['clipboard-read', 'clipboard-write'] });
    await page.waitForFunction(() => document.getElementById('midi').textContent === 'Keys A');
    assert.equal(await page.getAttribute('#midiDot', 'class'), 'dot on');
    await start(page);

    await page.evaluate(() => window.__midi.add('b', 'Wind B'));
    assert.equal(await page.textContent('#midi'), 'Keys A, Wind B');
    await page.click('#helpBtn');
    await page.click('#copy');
    await page.waitForFunction(() => document.getElementById('flash').textContent === 'Settings copied');
    const text = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(text.split('\n')[6], /^MIDI Keys A, Wind B \| \d+ Hz \| load peak \d+%$/);

    await page.evaluate(() => { window.__midi.unplug('a'); window.__midi.unplug('b'); });
    assert.equal(await page.textContent('#midi'), 'none');
    assert.equal(await page.getAttribute('#midiDot', 'class'), 'dot');
    await page.close();
    assertNoErrors(page.errors);
  });

  test('MIDI messages map as the plug-in maps host MIDI', async () => {
    const page = await site.open({ init: fakeMidi });
    await page.waitForFunction(() => document.getElementById('midi').textContent === 'Keys A');
    await start(page);
    await spy(page);

    const cases = [
      ['note on: an octave up, velocity in single precision', [0x90, 60, 100], [{ t: 'on', n: 72, v: f32(100 * f32(1 / 127)) }]],
      ['note on, velocity 0, releases', [0x90, 60, 0], [{ t: 'off', n: 72 }]],
      ['note off of a note not held goes out, as the host\'s would', [0x80, 61, 64], [{ t: 'off', n: 73 }]],
      ['note on of a held note is a note on again', [0x90, 61, 20], [{ t: 'on', n: 73, v: f32(20 * f32(1 / 127)) }]],
      ['', [0x91, 61, 30], [{ t: 'on', n: 73, v: f32(30 * f32(1 / 127)) }]],
      ['', [0x80, 61, 0], [{ t: 'off', n: 73 }]],
      ['note on then off on channel 5', [0x94, 62, 127], [{ t: 'on', n: 74, v: 1 }]],
      ['', [0x84, 62, 10], [{ t: 'off', n: 74 }]],
      ['mod wheel in velocity mode switches to the controller', [0xb0, 1, 127],
        [{ t: 'set', k: 'breathSrc', v: 1 }, { t: 'cc', v: 1 }]],
      ['breath controller', [0xb2, 2, 64], [{ t: 'cc', v: f32(64 / 127) }]],
      ['expression', [0xb0, 11, 0], [{ t: 'cc', v: 0 }]],
      ['pedal down', [0xb0, 64, 127], [{ t: 'sus', v: true }]],
      ['pedal up', [0xb0, 64, 63], [{ t: 'sus', v: false }]],
      ['channel pressure', [0xd0, 64], [{ t: 'at', v: 64 / 127 }]],
      ['polyphonic pressure', [0xa0, 60, 127], [{ t: 'at', v: 1 }]],
      ['bend centre', [0xe0, 0, 0x40], [{ t: 'bend', v: 0 }]],
      ['bend top', [0xe0, 0x7f, 0x7f], [{ t: 'bend', v: 8191 / 8192 }]],
      ['bend bottom', [0xe0, 0, 0], [{ t: 'bend', v: -1 }]],
      ['all notes off', [0xb0, 123, 0], [{ t: 'panic' }]],
      ['all sound off', [0xb0, 120, 0], [{ t: 'panic' }]],
      ['a controller nobody learned', [0xb0, 7, 50], []],
      ['program change', [0xc0, 5], []],
    ];
    for (const [name, bytes, want] of cases) {
      await send(page, bytes);
      assert.deepEqual(await take(page), want, name || JSON.stringify(bytes));
    }
    assert.equal(await page.getAttribute('#srcs button[data-v="1"]', 'class'), 'on', 'dynamics switched to Mod');

    // A MIDI note lights its key and sounds.
    await send(page, [0x90, 60, 100]);
    assert.match(await page.getAttribute('#keys [data-n="72"]', 'class'), /\bdown\b/);
    await page.evaluate(() => window.__midi.send('a', [0xb0, 1, 100]));
    await levelAbove(page, 0.02);
    await send(page, [0x80, 60, 0]);
    assert.doesNotMatch(await page.getAttribute('#keys [data-n="72"]', 'class'), /\bdown\b/);
    // Panic from MIDI unlights what MIDI lit.
    await send(page, [0x90, 62, 100]);
    await send(page, [0xb0, 123, 0]);
    assert.doesNotMatch(await page.getAttribute('#keys [data-n="74"]', 'class'), /\bdown\b/);
    await page.close();
    assertNoErrors(page.errors);
  });

  test('MIDI learn assigns a controller to a slider, keeps it, exports and clears it', async () => {
    const page = await site.open({ init: fakeMidi });
    await page.waitForFunction(() => document.getElementById('midi').textContent === 'Keys A');
    await start(page);
    const learnVol = '#gOut label[data-k="vol"] .learnb';
    assert.equal(await page.isVisible('#learnBtn'), true);
    assert.equal(await page.textContent(learnVol), 'learn');

    // Row button, then a controller.
    await page.click(learnVol);
    await send(page, [0xb0, 7, 0]);
    assert.equal(await page.textContent(learnVol), 'CC7');
    await spy(page);
    await send(page, [0xb3, 7, 127]);
    assert.deepEqual(await take(page), [{ t: 'set', k: 'vol', v: 1 }]);
    assert.equal(await page.inputValue('#gOut label[data-k="vol"] input'), '1');

    // Header button, then the slider to learn, then a controller; a learned
    // breath controller number drives its slider instead of the breath.
    await page.click('#learnBtn');
    await page.fill('#gOut label[data-k="wet"] input', '0.5');
    await send(page, [0xb0, 1, 10]);
    await take(page);
    await send(page, [0xb0, 1, 127]);
    assert.deepEqual(await take(page), [{ t: 'set', k: 'wet', v: 1 }, { t: 'set', k: 'size', v: 0.4 }]);

    // Export: a JSON file of controller to slider id.
    await page.click('#helpBtn');
    const file = await page.download('#exportLearn');
    assert.deepEqual(JSON.parse(file.toString()), { 1: 'wet', 7: 'vol' });

    // Kept across a reload.
    await page.reload();
    await page.waitForFunction(() => document.getElementById('midi').textContent === 'Keys A');
    await start(page);
    assert.equal(await page.textContent(learnVol), 'CC7');
    await spy(page);
    await send(page, [0xb0, 7, 0]);
    assert.deepEqual(await take(page), [{ t: 'set', k: 'vol', v: 0 }]);

    // Cleared: controllers go back to their plug-in meaning, storage is emptied.
    await page.click('#helpBtn');
    await page.click('#clearLearn');
    assert.equal(await page.textContent(learnVol), 'learn');
    await send(page, [0xb0, 7, 99]);
    assert.deepEqual(await take(page), []);
    assert.equal(await page.evaluate(() => localStorage.getItem('ocarina-midi-learn-v1')), null);
    await page.close();
    assertNoErrors(page.errors);
  });
});
