// Tunings in the browser build: Scala files read by the module's own reader
// and played by the voice, MIDI tuning messages from Web MIDI, and what the
// page says when the browser refuses system-exclusive MIDI.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eachBrowser, start, spy, take, assertNoErrors } from './helpers.mjs';

const MIDDLE_C = 440 * 2 ** (-9 / 12);
const EDO19 = ['19 steps', '19', ...Array.from({ length: 18 }, (_, i) => (1200 * (i + 1) / 19).toFixed(6)), '2/1', ''].join('\n');
// Real-time single-note tuning change: key 69 to 69.5 semitones.
const QUARTER_SHARP_A = [0xf0, 0x7f, 0x7f, 0x08, 0x02, 0x00, 0x01, 69, 69, 0x40, 0x00, 0xf7];
const QUIET = { sens: 0, noise: 0, chiff: 0, inc: 0, vib: 0, autoVib: 0 };

// A held note rendered offline through the voice alone; its frequency near
// `hz` from a Hann-windowed DFT searched in steps of a tenth of a cent.
function pitchOf(page, note, hz) {
  return page.evaluate(async ([n, f, set]) => {
    const rate = 48000, frames = 48000, len = 16384;
    const o = await BrezzoBrowser.renderOffline({ rate, frames, set, voiceOnly: true, score: [[0, { t: 'on', n, v: 0.6 }]] });
    const x = o.left.subarray(frames - len).map((v, i) => v * (0.5 - 0.5 * Math.cos(2 * Math.PI * i / (len - 1))));
    const power = (g) => {
      // The DFT at g, the oscillator turned by complex multiplication.
      const w = 2 * Math.PI * g / rate, cw = Math.cos(w), sw = Math.sin(w);
      let c = 1, s = 0, re = 0, im = 0;
      for (let i = 0; i < len; i++) {
        re += x[i] * c;
        im -= x[i] * s;
        const t = c * cw - s * sw;
        s = s * cw + c * sw;
        c = t;
      }
      return re * re + im * im;
    };
    let best = 0, bestHz = 0;
    const search = (from, to, step) => {
      for (let c = from; c <= to; c += step) {
        const g = f * 2 ** (c / 1200), p = power(g);
        if (p > best) { best = p; bestHz = g; }
      }
    };
    search(-300, 300, 1);
    const near = 1200 * Math.log2(bestHz / f);
    search(near - 1, near + 1, 0.05);
    return bestHz;
  }, [note, hz, QUIET]);
}

const cents = (f, ref) => 1200 * Math.log2(f / ref);

function fakeMidi(refuseSysex) {
  const inputs = new Map();
  const access = { inputs, onstatechange: null };
  window.__midi = { send(bytes) { inputs.get('a').onmidimessage({ data: new Uint8Array(bytes) }); } };
  inputs.set('a', { id: 'a', name: 'Keys A', state: 'connected', onmidimessage: null });
  navigator.requestMIDIAccess = (o) => (refuseSysex && o && o.sysex ? Promise.reject(new Error('denied')) : Promise.resolve(access));
}

eachBrowser((site) => {
  test('a dropped scale tunes the voice; a bad one is refused and the tuning kept; Equal goes back', async () => {
    const page = await site.open();
    await page.evaluate((text) => {
      const dt = new DataTransfer();
      dt.items.add(new File([text], '19.scl'));
      document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, EDO19);
    await page.waitForFunction(() => document.getElementById('tuningDesc').textContent === '19 steps');
    const want = 2 * MIDDLE_C * 2 ** (5 / 19);
    assert.ok(Math.abs(cents(await pitchOf(page, 65 + 12, want), want)) < 1, '19-EDO key 65');

    await page.evaluate(() => BrezzoAudio.loadTuning('bad\n3\n100.0\n', ''));
    await page.waitForFunction(() => !document.getElementById('tuningMsg').hidden);
    assert.match(await page.textContent('#tuningMsg'), /scale/);
    assert.equal(await page.textContent('#tuningDesc'), '19 steps');
    assert.ok(Math.abs(cents(await pitchOf(page, 65 + 12, want), want)) < 1, 'still 19-EDO');

    // Before Start the splash covers the page; the button works all the same.
    await page.evaluate(() => document.getElementById('tuningReset').click());
    await page.waitForFunction(() => document.getElementById('tuningDesc').textContent === '12-tone equal temperament');
    assert.ok(Math.abs(cents(await pitchOf(page, 65 + 12, 2 * 440 * 2 ** (-4 / 12)), 2 * 440 * 2 ** (-4 / 12))) < 1, 'equal again');
    await page.close();
    assertNoErrors(page.errors);
  });

  test('MIDI tuning messages from Web MIDI retune the voice and dim "Tuning A"', async () => {
    const page = await site.open({ init: fakeMidi, arg: false });
    await page.waitForFunction(() => document.getElementById('midi').textContent === 'Keys A');
    await start(page);
    await page.evaluate((b) => window.__midi.send(b), QUARTER_SHARP_A);
    await page.waitForFunction(() => document.querySelector('#gTune .row[data-k="tuneA"]').classList.contains('dim'));
    const want = 880 * 2 ** (50 / 1200);
    assert.ok(Math.abs(cents(await pitchOf(page, 81, want), want)) < 1, 'key 69 a quarter-tone sharp');
    assert.equal(await page.evaluate(() => document.getElementById('tuningMsg').hidden), true);
    await page.close();
    assertNoErrors(page.errors);
  });

  test('refused system-exclusive MIDI: the page says tuning messages are ignored, and notes still play', async () => {
    const page = await site.open({ init: fakeMidi, arg: true });
    await page.waitForFunction(() => document.getElementById('midi').textContent === 'Keys A');
    assert.match(await page.textContent('#tuningMsg'), /MIDI tuning messages will be ignored/);
    await start(page);
    await spy(page);
    await page.evaluate(() => window.__midi.send([0x90, 60, 100]));
    assert.deepEqual((await take(page)).map((m) => m.t), ['on']);
    await page.close();
    assertNoErrors(page.errors);
  });
});
