// The page side of the bridge (bridge.js): what BrezzoAudio sends, what it
// keeps from the plug-in's messages, and the spectrum it computes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Harness, WEB, tick, loadCore } from './helpers.mjs';

let h;
before(async () => { h = await Harness.start(); });
after(async () => { await h?.stop(); });

test('each BrezzoAudio call sends its message', async () => {
  const cases = [
    ['send of a "p" message becomes "set"', 'BrezzoAudio.send({t: "p", k: "vib", v: 0.25})', [{ t: 'set', k: 'vib', v: 0.25 }]],
    ['send of any other message goes unchanged', 'BrezzoAudio.send({t: "on", n: 72, v: 0.5})', [{ t: 'on', n: 72, v: 0.5 }]],
    ['start sends "ready"', 'BrezzoAudio.start()', [{ t: 'ready' }]],
    ['setRoom sends wet, then size', 'BrezzoAudio.setRoom(0.1, 0.9)', [{ t: 'set', k: 'wet', v: 0.1 }, { t: 'set', k: 'size', v: 0.9 }]],
    ['setVolume sends "vol"', 'BrezzoAudio.setVolume(0.33)', [{ t: 'set', k: 'vol', v: 0.33 }]],
    ['copyText sends "copy"', 'BrezzoAudio.copyText("a\\nb")', [{ t: 'copy', text: 'a\nb' }]],
    ['loadTuning sends "tuning" with both texts', 'BrezzoAudio.loadTuning("s\\n", "")', [{ t: 'tuning', scl: 's\n', kbm: '' }]],
    ['resetTuning sends "tuningReset"', 'BrezzoAudio.resetTuning()', [{ t: 'tuningReset' }]],
  ];
  // Where the plug-in asks for text, each message is its JSON text.
  for (const asText of [false, true]) {
    const p = await h.open(asText ? { initData: { messagesAsText: [true] } } : {});
    for (const [name, call, expected] of cases) {
      await p.clearSent();
      await p.page.evaluate(call);
      const sent = await p.sent();
      if (asText) {
        assert.ok(sent.every((m) => typeof m === 'string'), name + ': sent as text');
        assert.deepEqual(sent.map((m) => JSON.parse(m)), expected, name + ' (as text)');
      } else {
        assert.deepEqual(sent, expected, name);
      }
    }
    await p.close();
  }
  const p = await h.open();
  assert.equal(await p.page.evaluate('BrezzoAudio.start() instanceof Promise'), true);
  assert.equal(await p.page.evaluate('BrezzoAudio.copyText("x") instanceof Promise'), true);
  assert.deepEqual(await p.page.evaluate('[BrezzoAudio.native, BrezzoAudio.started()]'), [true, true]);
  await p.close();
});

test('before the first tick: rate 48000, level 0, no wave, no spectrum', async () => {
  const p = await h.open();
  assert.deepEqual(await p.page.evaluate('[BrezzoAudio.rate(), BrezzoAudio.level(), BrezzoAudio.wave(), BrezzoAudio.spectrum()]'),
    [48000, 0, null, null]);
  await p.close();
});

test('a tick keeps rate, level and wave, and hands viz on as a fresh array of 32-bit floats', async () => {
  const p = await h.open();
  await p.page.evaluate(() => {
    window.vizSeen = [];
    BrezzoAudio.onViz((v) => window.vizSeen.push(v));
  });
  const wave = Array.from({ length: 2048 }, (_, i) => (i % 7) / 10 - 0.3);
  await p.emit(tick({ 0: 440.1, 7: 0.3 }, { rate: 44100, level: 0.42, wave }));
  await p.emit(tick({ 0: 1 }, { rate: 96000, level: 0.1 })); // no wave: the old one stays
  const r = await p.page.evaluate(() => ({
    rate: BrezzoAudio.rate(), level: BrezzoAudio.level(),
    waveType: BrezzoAudio.wave().constructor.name, wave: Array.from(BrezzoAudio.wave()),
    vizType: window.vizSeen.map((v) => v.constructor.name), viz0: window.vizSeen.map((v) => v[0]),
    distinct: window.vizSeen[0] !== window.vizSeen[1],
  }));
  assert.equal(r.rate, 96000);
  assert.equal(r.level, 0.1);
  assert.equal(r.waveType, 'Float32Array');
  assert.deepEqual(r.wave, wave.map(Math.fround));
  assert.deepEqual(r.vizType, ['Float32Array', 'Float32Array']);
  assert.deepEqual(r.viz0, [Math.fround(440.1), 1]);
  assert.ok(r.distinct);
  await p.close();
});

test('state goes to the registered callback (the latest registration only); other types are ignored', async () => {
  const p = await h.open();
  const seen = await p.page.evaluate(() => {
    const log = [];
    BrezzoAudio.onState((s) => log.push(['first', s]));
    BrezzoAudio.onState((s) => log.push(['second', s]));
    window.__brz.emit({ t: 'state', p: { vib: 0.5 } });
    window.__brz.emit({ t: 'bogus', p: { vib: 0.9 } });
    window.__brz.emit({ p: { vib: 0.9 } });
    window.__brz.emit(JSON.stringify({ t: 'state', p: { vib: 0.25 } }));
    return log;
  });
  assert.deepEqual(seen, [['second', { vib: 0.5 }], ['second', { vib: 0.25 }]]);
  assert.deepEqual(await p.sent(), [{ t: 'ready' }]);
  await p.close();
});

// Direct DFT of the same Hann-windowed block, in double precision: the power
// of bin k scaled by 4/N² in dB, as the page must show it.
function dftDb(wave, k) {
  const N = wave.length;
  let re = 0, im = 0;
  for (let i = 0; i < N; i++) {
    const x = Math.fround(wave[i]) * (0.5 - 0.5 * Math.cos(2 * Math.PI * i / (N - 1)));
    re += x * Math.cos(2 * Math.PI * k * i / N);
    im -= x * Math.sin(2 * Math.PI * k * i / N);
  }
  return 10 * Math.log10((re * re + im * im) * 4 / (N * N) + 1e-14);
}

const sine = (amp, cyclesPerBlock, phase = 0) =>
  Array.from({ length: 2048 }, (_, i) => amp * Math.sin(2 * Math.PI * cyclesPerBlock * i / 2048 + phase));

// The spectrum keeps 0.6 of itself per 33 ms from -120 dB, whatever the tick interval:
// per tick it keeps 0.6^(TICK_MS / 33).
const KEEP = Math.pow(0.6, loadCore().TICK_MS / 33);

test('spectrum: the FFT agrees with a direct DFT, the peak lands in its bin, and it smooths 0.6 per 33 ms from -120 dB', async () => {
  const cases = [
    // name, wave, peak bin, peak level in dB when the peak is bin-centred (A/2 for a Hann window)
    ['sine on bin 100', sine(0.5, 100), 100, 20 * Math.log10(0.25)],
    ['sine on bin 7', sine(0.8, 7, 1), 7, 20 * Math.log10(0.4)],
    ['sine between bins 42 and 43 (1000 Hz at 48 kHz)', sine(0.3, 1000 / 48000 * 2048), 43, null],
    ['two sines', sine(0.4, 300).map((x, i) => x + sine(0.1, 37.5)[i]), 300, 20 * Math.log10(0.2)],
  ];
  for (const [name, wave, peak, peakDb] of cases) {
    const p = await h.open();
    await p.emit(tick({}, { wave }));
    const first = await p.page.evaluate(() => Array.from(BrezzoAudio.spectrum()));
    assert.equal(first.length, 1024, name);
    // After one tick every bin holds KEEP·(-120) + (1 - KEEP)·dB.
    const dB = first.map((s) => (s + 120 * KEEP) / (1 - KEEP));
    const argmax = dB.indexOf(Math.max(...dB));
    assert.equal(argmax, peak, `${name}: peak bin`);
    if (peakDb !== null) assert.ok(Math.abs(dB[peak] - peakDb) < 0.05, `${name}: peak ${dB[peak]} dB, expected ${peakDb}`);
    let worst = 0;
    for (let k = 0; k < 1024; k++) {
      const ref = dftDb(wave, k);
      if (ref > -80) worst = Math.max(worst, Math.abs(dB[k] - ref));
    }
    assert.ok(worst < 0.01, `${name}: FFT against DFT, worst ${worst} dB`);
    // Identical ticks over about half a second leave 0.6 per 33 ms of the
    // distance from -120 dB to each bin's level.
    const ticks = Math.round(500 / loadCore().TICK_MS);
    for (let i = 1; i < ticks; i++) await p.emit(tick({}, { wave }));
    const later = await p.page.evaluate(() => Array.from(BrezzoAudio.spectrum()));
    for (const k of [1, peak, 500, 1023]) {
      const want = dB[k] + Math.pow(0.6, ticks * loadCore().TICK_MS / 33) * (-120 - dB[k]);
      assert.ok(Math.abs(later[k] - want) < 1e-3, `${name}: smoothing at bin ${k}: ${later[k]} vs ${want}`);
    }
    await p.close();
  }
});

test('silence gives the floor of -140 dB after many ticks', async () => {
  const p = await h.open();
  for (let i = 0; i < 40; i++) await p.emit(tick({}, { wave: new Array(2048).fill(0) }));
  const s = await p.page.evaluate(() => Array.from(BrezzoAudio.spectrum()));
  // -120 · KEEP^40 + -140 · (1 - KEEP^40), i.e. -140 to within a hair.
  assert.ok(s.every((x) => Math.abs(x + 140) < 1e-3), `floor: ${s[0]}`);
  await p.close();
});

test('without a native backend nothing is sent or received and the page still works', async () => {
  for (const url of [undefined, pathToFileURL(path.join(WEB, 'index.html')).href]) {
    const p = await h.open({ juce: false, url });
    const where = url ? 'file://' : 'http';
    assert.equal(await p.page.evaluate('typeof window.__JUCE__'), 'undefined', where);
    // The instrument buttons and sliders work on the page's own values.
    await p.page.click('.inst[data-v="3"]');
    assert.equal(await p.text('#types .on span'), 'Tin Whistle in D', where);
    assert.equal(await p.text('#range'), 'D5 to D7', where);
    await p.page.evaluate(() => BrezzoAudio.setRoom(0.5, 0.5));
    assert.equal(await p.page.evaluate('BrezzoAudio.rate()'), 48000, where);
    assert.equal(await p.page.locator('#splash').isHidden(), true, where);
    await p.close();
  }
});

test('a waveform sent as base64 text of little-endian floats reads as the same numbers; bad text is ignored', async () => {
  const wave = Array.from({ length: 2048 }, (_, i) => Math.fround(Math.sin(i / 13) * 0.7));
  const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString('base64');
  const cases = [
    // name, "wave" field, the wave kept afterwards (null: the one before stays)
    ['base64 of 2048 floats', b64(wave), wave],
    ['too short', b64(wave.slice(0, 2047)), null],
    ['too long', b64([...wave, 0]), null],
    ['not base64', '%%%', null],
    ['the right length with a character outside base64', '*' + b64(wave).slice(1), null],
    ['the right length with padding inside', 'AA=' + b64(wave).slice(3), null],
    ['the right length without its padding', b64(wave).slice(0, -1) + 'A', null],
  ];
  const p = await h.open();
  const before = new Array(2048).fill(0.125);
  for (const [name, field, want] of cases) {
    await p.emit(tick({}, { wave: before }));
    await p.emit(tick({}, { wave: field }));
    assert.deepEqual(await p.page.evaluate(() => Array.from(BrezzoAudio.wave())), want || before, name);
  }
  await p.close();

  // The same text again steps the smoothing exactly as the same numbers do.
  const spectrumAfterTwo = async (field) => {
    const q = await h.open();
    await q.emit(tick({}, { wave: field }));
    await q.emit(tick({}, { wave: field }));
    const s = await q.page.evaluate(() => Array.from(BrezzoAudio.spectrum()));
    await q.close();
    return s;
  };
  assert.deepEqual(await spectrumAfterTwo(b64(wave)), await spectrumAfterTwo(wave));
});
