// Browser MIDI: every input (hot-plugged) feeds the plug-in's mapping of MIDI
// into the page's own operations, MPE member channels into each note's own
// expression; MIDI learn assigns a controller to a slider.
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

  test('an MPE phrase: each note follows its own channel, and a release returns to the held note with its channel\'s expression', async () => {
    const page = await site.open({ init: fakeMidi });
    await page.waitForFunction(() => document.getElementById('midi').textContent === 'Keys A');
    await start(page);
    // Pitch steady whatever the breath, no vibrato: the sounding pitch is the note and its bend.
    for (const [k, v] of [['sens', 0], ['vib', 0], ['autoVib', 0], ['mpeBend', 12]]) await page.fill(`label[data-k="${k}"] input`, String(v));
    await page.click('#mpes button[data-v="1"]');
    // What the engine reports with each tick: the display values by slot.
    await page.evaluate(() => {
      window.__JUCE__.backend.addEventListener('fromPlugin', (m) => { if (m.t === 'tick' && m.viz) window.__viz = Array.from(m.viz); });
    });
    const mpeBend = () => page.evaluate(() => BrezzoBrowser.params().mpeBend);
    const lit = (n) => page.evaluate((k) => document.querySelector(`#keys [data-n="${k}"]`).classList.contains('down'), n);
    // Waits until the engine sounds `note` (host note + 12) bent by `semis`,
    // with `press` (0..127) as its breath and `held` keys down.
    const hears = async (what, { note, semis, press, held }) => {
      const want = { note, held, cc: press / 127, hz: 440 * 2 ** ((note - 69 + semis) / 12) };
      try {
        await page.waitForFunction((w) => {
          const v = window.__viz, V = brezzoCore().VIZ;
          return !!v && v[V.note] === w.note && v[V.held] === w.held && Math.abs(v[V.cc] - w.cc) < 1e-6 &&
            Math.abs(1200 * Math.log2(v[V.freq] / w.hz)) < 10;
        }, want, { timeout: 10000 });
      } catch (e) {
        const v = await page.evaluate(() => window.__viz);
        assert.fail(`${what}: wanted ${JSON.stringify(want)}, the engine shows ${JSON.stringify(v)}`);
      }
    };

    // The zone message on the manager channel sets the member bend range to
    // 48; registered parameter 0 on a member channel sets it to 24.
    for (const b of [[0xb0, 101, 0], [0xb0, 100, 6], [0xb0, 6, 15]]) await send(page, b);
    assert.equal(await mpeBend(), 48, 'zone message');
    for (const b of [[0xb1, 101, 0], [0xb1, 100, 0], [0xb1, 6, 24]]) await send(page, b);
    assert.equal(await mpeBend(), 24, 'member bend range');
    assert.equal(await page.textContent('label[data-k="mpeBend"] b'), '24 st');

    // Channel 2: bent +3 semitones (a quarter of 24) before its note, then its pressure.
    await send(page, [0xe1, 0, 72]);
    await send(page, [0x91, 60, 100]);
    await send(page, [0xd1, 90]);
    await hears('first note', { note: 72, semis: 3, press: 90, held: 1 });
    // Channel 3 slurs to its own note, bend (-6) and pressure.
    await send(page, [0xe2, 0, 48]);
    await send(page, [0x92, 64, 100]);
    await send(page, [0xd2, 60]);
    await hears('slur on channel 3', { note: 76, semis: -6, press: 60, held: 2 });
    assert.deepEqual([await lit(72), await lit(76)], [true, true], 'both keys lit');
    // The held note's channel moves on: the sounding note does not follow it.
    await send(page, [0xe1, 0, 80]);
    await send(page, [0xd1, 110]);
    await send(page, [0xd2, 61]);
    await hears('channel 2 moved under channel 3', { note: 76, semis: -6, press: 61, held: 2 });
    // Released, channel 3 gives way to the held note with channel 2's bend (+6) and pressure.
    await send(page, [0x82, 64, 0]);
    await hears('back to the held note', { note: 72, semis: 6, press: 110, held: 1 });
    assert.deepEqual([await lit(72), await lit(76)], [true, false], 'only the held key lit');
    // Messages on the manager channel apply to every note: its bend adds to the member's.
    await send(page, [0xe0, 0, 0x50]);
    await hears('manager bend added', { note: 72, semis: 6 + 0.25 * 2, press: 110, held: 1 });
    await send(page, [0x91, 60, 0]);
    await page.waitForFunction(() => window.__viz && window.__viz[brezzoCore().VIZ.held] === 0);
    assert.equal(await lit(72), false);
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
