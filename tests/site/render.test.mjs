// The browser's sound against the plug-in's: a scripted phrase rendered by the
// worklet graph in an OfflineAudioContext and by brezzo-render from the same
// phrase as a MIDI file, both dry ("wet" 0), at the same rate and block size.
// Where the two builds' maths libraries agree the samples are identical; where
// they do not (the engine's exp, sin and pow come from different C libraries:
// glibc natively, musl in WebAssembly)
// each 10 ms frame must keep its pitch within 0.1 cent and its level within
// 0.05 dB. The largest differences are printed with the test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { eachBrowser, ROOT, midiFile, readFloatWav, assertNoErrors } from './helpers.mjs';

const RENDER = process.env.BREZZO_RENDER || path.join(ROOT, 'build', 'tools', 'render', 'brezzo-render');
const RATE = 48000;
const BLOCK = 128;
const TAIL = 1;
const FRAME = RATE / 100;
// One tick of the MIDI file is 1/960 s: 50 samples at 48 kHz.
const TICK = RATE / 960;

// [tick, MIDI bytes] and what the page's MIDI handler makes of them (the
// plug-in's mapping: notes up an octave, velocity byte / 127 in single
// precision; the first breath controller in velocity mode switches to it).
const vel = (b) => Math.fround(b * Math.fround(1 / 127));
const PHRASE = [
  [96, [0x90, 60, 100], [{ t: 'on', n: 72, v: vel(100) }]],
  [480, [0x90, 64, 90], [{ t: 'on', n: 76, v: vel(90) }]],
  [500, [0x80, 60, 0], [{ t: 'off', n: 72 }]],
  [900, [0x80, 64, 0], [{ t: 'off', n: 76 }]],
  [1000, [0x90, 67, 127], [{ t: 'on', n: 79, v: 1 }]],
  [1100, [0xe0, 0x00, 0x50], [{ t: 'bend', v: (0x50 * 128 - 8192) / 8192 }]],
  [1200, [0xd0, 90], [{ t: 'at', v: 90 / 127 }]],
  [1300, [0xb0, 1, 80], [{ t: 'param', i: 1, v: 1 }, { t: 'cc', v: Math.fround(80 / 127) }]],
  [1500, [0x80, 67, 0], [{ t: 'off', n: 79 }]],
  [1510, [0xe0, 0x00, 0x40], [{ t: 'bend', v: 0 }]],
  [1600, [0x90, 65, 40], [{ t: 'on', n: 77, v: vel(40) }]],
  [1700, [0xb0, 1, 30], [{ t: 'cc', v: Math.fround(30 / 127) }]],
  [1900, [0x80, 65, 0], [{ t: 'off', n: 77 }]],
];

let dir;
before(() => { dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brezzo-site-')); });
after(() => { if (dir) fs.rmSync(dir, { recursive: true, force: true }); });

// Level in dB of a frame; frequency (Hz) from the phase advance of the
// frame's fundamental, measured on the reference at its own zero crossings.
function rmsDb(x, from, n) {
  let s = 0;
  for (let i = from; i < from + n; i++) s += x[i] * x[i];
  return 10 * Math.log10(s / n + 1e-30);
}
function crossings(x, from, n) {
  const out = [];
  for (let i = from + 1; i < from + n; i++) {
    if (x[i - 1] < 0 && x[i] >= 0) out.push(i - 1 + x[i - 1] / (x[i - 1] - x[i]));
  }
  return out;
}
function periodOf(x, from, n) {
  const c = crossings(x, from, n);
  return c.length >= 3 ? (c[c.length - 1] - c[0]) / (c.length - 1) : 0;
}

// Both renders of the phrase with these parameter values, aligned: the
// channels of brezzo-render's file and of the offline graph.
// brezzo-render's file of the phrase with these parameter values.
function renderRef(set, name) {
  assert.ok(fs.existsSync(RENDER), `${RENDER} is built`);
  const mid = path.join(dir, `${name}.mid`);
  const wav = path.join(dir, `${name}.wav`);
  fs.writeFileSync(mid, midiFile(PHRASE.map(([tick, bytes]) => [tick, ...bytes])));
  const sets = Object.entries(set).flatMap(([k, v]) => ['--set', `${k}=${v}`]);
  execFileSync(RENDER, [mid, ...sets, '--rate', String(RATE), '--block', String(BLOCK), '--bits', '32',
    '--tail', String(TAIL), '-o', wav], { stdio: 'ignore' });
  const ref = readFloatWav(wav);
  assert.equal(ref.rate, RATE);
  return ref;
}

async function renderBoth(site, set, name) {
  const ref = renderRef(set, name);
  const want = ref.channels[0].length;

  // brezzo-render runs 60 ms of blocks before the phrase and drops the
  // limiter's delay from its file; the offline graph plays the same lead-in.
  const lead = Math.ceil(0.06 * RATE / BLOCK) * BLOCK;
  const look = Math.max(1, Math.round(RATE * 0.0015));
  const score = [];
  for (const [tick, , msgs] of PHRASE) for (const m of msgs) score.push([lead + tick * TICK, m]);

  const page = await site.open();
  // The channels come back as the bytes of their floats: a few hundred
  // thousand numbers one by one take the drivers far longer.
  const got = await page.evaluate(async ([frames, s, p]) => {
    const o = await BrezzoBrowser.renderOffline({ rate: 48000, frames, set: p, score: s });
    const bytes = (x) => {
      const b = new Uint8Array(x.buffer, x.byteOffset, x.byteLength);
      let text = '';
      for (let i = 0; i < b.length; i += 0x8000) text += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
      return btoa(text);
    };
    return { left: bytes(o.left), right: bytes(o.right) };
  }, [lead + look + want, score, set]);
  const floats = (b64) => {
    const b = Buffer.from(b64, 'base64');
    return new Float32Array(b.buffer, b.byteOffset, b.length / 4);
  };
  await page.close();
  assertNoErrors(page.errors);
  return {
    ref: ref.channels,
    web: [floats(got.left).slice(lead + look), floats(got.right).slice(lead + look)],
  };
}

// The phrase as it stands, and with the player options up: their wanders draw
// from a generator of their own and move the breath, the vibrato and each
// note's pitch, so both builds must draw alike.
// DRY is the plain phrase's parameters; a case that sets more must sound
// different from it, or the comparison would not reach them.
const DRY = { wet: 0 };
const PHRASE_CASES = [
  ['', 'dry', DRY],
  [', with life, vibrato width and slow onsets up', 'options', { ...DRY, vib: 1, life: 1, vibWidth: 4, onset: 1 }],
];

eachBrowser((site) => {
  for (const [what, name, set] of PHRASE_CASES) test(`the worklet plays a phrase as brezzo-render plays its MIDI file${what}`, async (t) => {
    const { ref, web: [web, webR] } = await renderBoth(site, set, name);
    const a = ref[0];
    assert.equal(web.length, a.length);

    // The plug-in flushes subnormal numbers to zero; WebAssembly cannot, so a
    // dying tail may keep values below 2^-126 where the plug-in has zeros.
    const flush = (x) => (Math.abs(x) < 1.1754943508222875e-38 ? 0 : x);
    let same = 0, maxDiff = 0, peak = 0;
    for (let i = 0; i < a.length; i++) {
      if (flush(web[i]) === flush(a[i])) same++;
      maxDiff = Math.max(maxDiff, Math.abs(web[i] - a[i]));
      peak = Math.max(peak, Math.abs(a[i]));
    }
    assert.ok(peak > 0.1, `the phrase sounds (peak ${peak})`);
    if (set !== DRY) {
      const dry = renderRef(DRY, `${name}-dry`).channels[0];
      assert.ok(a.some((x, i) => x !== dry[i]), 'the options change the sound');
    }
    // Both channels carry the dry sound (=== takes -0 and 0 alike: the silent
    // room adds a signed zero).
    assert.ok(web.every((x, i) => x === webR[i]), 'both channels alike');

    let maxDb = 0, maxCents = 0, frames = 0;
    for (let f = 0; f + FRAME <= a.length; f += FRAME) {
      const la = rmsDb(a, f, FRAME), lb = rmsDb(web, f, FRAME);
      if (la < -80 && lb < -80) continue; // silence: no level to compare
      frames++;
      maxDb = Math.max(maxDb, Math.abs(la - lb));
      const pa = periodOf(a, f, FRAME), pb = periodOf(web, f, FRAME);
      if (pa > 0 && pb > 0) maxCents = Math.max(maxCents, Math.abs(1200 * Math.log2(pa / pb)));
    }
    t.diagnostic(`identical samples ${same} of ${a.length}; largest difference ${maxDiff.toExponential(3)}; ` +
      `over ${frames} frames: level ${maxDb.toExponential(3)} dB, pitch ${maxCents.toExponential(3)} cents`);
    assert.ok(frames > 100, 'enough sounding frames');
    if (same === a.length) return;
    assert.ok(maxDb <= 0.05, `level within 0.05 dB per frame (${maxDb} dB)`);
    assert.ok(maxCents <= 0.1, `pitch within 0.1 cent per frame (${maxCents} cents)`);
  });

  test('with the room on, each frame keeps the plug-in\'s level', async (t) => {
    const { ref, web } = await renderBoth(site, { wet: 0.6, size: 0.5 }, 'room');
    let maxDb = 0, frames = 0, tail = 0, maxDiff = 0;
    for (let c = 0; c < 2; c++) {
      const a = ref[c], b = web[c];
      for (let i = 0; i < a.length; i++) maxDiff = Math.max(maxDiff, Math.abs(a[i] - b[i]));
      for (let f = 0; f + FRAME <= a.length; f += FRAME) {
        const la = rmsDb(a, f, FRAME), lb = rmsDb(b, f, FRAME);
        if (la < -60) continue;
        frames++;
        if (f > 2.05 * RATE) tail++;
        maxDb = Math.max(maxDb, Math.abs(la - lb));
      }
    }
    t.diagnostic(`room: over ${frames} frames (${tail} of them after the last note) level within ` +
      `${maxDb.toExponential(3)} dB; largest difference ${maxDiff.toExponential(3)}`);
    // The room rings on after the phrase (the dry sound is gone by then), and
    // the browser's convolver rounds differently from the framework's.
    assert.ok(tail > 50, `the room's tail sounds (${tail} frames)`);
    assert.ok(maxDb <= 0.05, `level within 0.05 dB per frame (${maxDb} dB)`);
  });
});
