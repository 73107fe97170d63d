// Displays: note name, cents and Hz readouts, the tuner, spectrum and
// waveform canvases, the load readout and the MIDI indicator. The fixture
// records each canvas's drawing operations of its latest frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Harness, tick, loadCore } from './helpers.mjs';

let h;
before(async () => { h = await Harness.start(); });
after(async () => { await h?.stop(); });

const near = (a, b, tol, msg) => assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a} vs ${b}`);
const cents = (c) => 440 * Math.pow(2, c / 1200);
const readouts = async (p) => ({
  note: await p.text('#note'), idle: await p.page.locator('#note.idle').count() === 1,
  cents: await p.text('#cents'), hz: await p.text('#hz'),
});

test('before the first tick nothing is drawn and the readouts are idle', async () => {
  const p = await h.open({ recordCanvas: true });
  await p.frames(3);
  assert.deepEqual(await readouts(p), { note: '-', idle: true, cents: '\u00b7', hz: '\u00b7' });
  for (const id of ['tuner', 'spec', 'scope']) assert.equal(await p.draw(id), null, id);
  await p.close();
});

test('note name, cents and Hz follow the ticks; the tuner dot is green within 5 cents, orange beyond, stops at 50', async () => {
  // Each case is held for enough frames for the smoothed cents to settle.
  const cases = [
    // name, viz values, expected readouts, dot: [colour, cents it sits at] or null
    ['30 cents sharp', { 0: cents(30), 3: 0.5, 6: 69, 10: 440 }, { note: 'A4', idle: false, cents: '+30', hz: '447.7' }, ['#f0a060', 30]],
    ['3 cents flat', { 0: cents(-3), 3: 0.5, 6: 69, 10: 440 }, { note: 'A4', idle: false, cents: '-3', hz: '439.2' }, ['#9fd28a', -3]],
    ['in tune', { 0: 523.25, 3: 0.2, 6: 72, 10: 523.25 }, { note: 'C5', idle: false, cents: '0', hz: '523.3' }, ['#9fd28a', 0]],
    ['80 cents sharp', { 0: cents(80), 3: 0.5, 6: 69, 10: 440 }, { note: 'A4', idle: false, cents: '+80', hz: '460.8' }, ['#f0a060', 50]],
    ['no frequency: the cents stay', { 0: 0, 3: 0.5, 6: 61.4, 10: 440 }, { note: 'C#4', idle: false, cents: '+80', hz: '0.0' }, ['#f0a060', 50]],
    ['silent: the last note dims', { 0: 440, 3: 0.01, 6: 60.5, 10: 440 }, { note: 'C#4', idle: true, cents: '\u00b7', hz: '\u00b7' }, null],
    ['just sounding, C4, 5.2 cents flat', { 0: cents(-5.2), 3: 0.011, 6: 60, 10: 440 }, { note: 'C4', idle: false, cents: '-5', hz: '438.7' }, ['#f0a060', -5.2]],
    ['4.8 cents sharp', { 0: cents(4.8), 3: 0.5, 6: 98, 10: 440 }, { note: 'D7', idle: false, cents: '+5', hz: '441.2' }, ['#9fd28a', 4.8]],
  ];
  const p = await h.open({ recordCanvas: true });
  for (const [name, viz, want, dot] of cases) {
    await p.emit(tick(viz));
    await p.frames(40);
    assert.deepEqual(await readouts(p), want, name);
    const ops = await p.draw('tuner');
    const { w, hgt } = await p.page.$eval('#tuner', (c) => ({ w: c.width, hgt: c.height }));
    assert.deepEqual(ops[1], { op: 'fillRect', a: [0, 0.45 * hgt, w, 0.1 * hgt], fill: '#3a2f22', stroke: ops[1].stroke, lw: ops[1].lw }, name);
    const ticks = ops.filter((o) => o.op === 'fillRect').slice(1);
    assert.equal(ticks.length, 11, name);
    ticks.forEach((o, i) => {
      const t = -50 + 10 * i;
      near(o.a[0] + o.a[2] / 2, w / 2 + (t / 100) * 0.96 * w, 1e-9, `${name}: tick ${t}`);
      assert.equal(o.a[2], 2);
      assert.equal(o.fill, t === 0 ? '#e8c27a' : '#6b5a44');
      near(o.a[1], (t === 0 ? 0.15 : 0.3) * hgt, 1e-9, 'tick top');
    });
    const arcs = ops.filter((o) => o.op === 'arc');
    if (!dot) {
      assert.equal(arcs.length, 0, `${name}: no dot`);
    } else {
      assert.equal(arcs.length, 1, name);
      assert.equal(arcs[0].fill, dot[0], `${name}: dot colour`);
      // On the nearest whole device pixel.
      assert.ok(Number.isInteger(arcs[0].a[0]), `${name}: dot on a pixel`);
      near(arcs[0].a[0], w / 2 + dot[1] / 100 * 0.96 * w, 0.5 + 0.02 * w / 100, `${name}: dot x`);
      assert.deepEqual([arcs[0].a[1], arcs[0].a[2]], [hgt / 2, 0.28 * hgt]);
    }
  }
  await p.close();
});

test('the smoothed cents step a quarter of the way each frame and are shown with each tick', async () => {
  // Freeze the page's frames so each one can be stepped by hand.
  const p = await h.open({ clock: true });
  await p.page.clock.pauseAt(10000);
  const m = tick({ 0: cents(64), 3: 0.5, 6: 69, 10: 440 });
  // 16 ms frames; two ticks the tick interval apart, then none. After k
  // frames the cents are 64 · (1 - 0.75^k), shown only at a frame that
  // brings a tick; once none has come for 1.5 tick intervals the readout goes
  // on at that pace.
  const { TICK_MS } = loadCore();
  const tickFrames = [1, 1 + Math.round(TICK_MS / 16)];
  const want = [], seen = [];
  let shownAt = -Infinity, shown = null;
  for (let k = 1; k <= tickFrames[1] + Math.ceil(3 * TICK_MS / 16); k++) {
    if (tickFrames.includes(k)) await p.emit(m);
    await p.page.clock.runFor(16);
    seen.push(await p.text('#cents'));
    if (tickFrames.includes(k) || 16 * (k - shownAt) >= 1.5 * TICK_MS) {
      shownAt = k;
      shown = '+' + Math.round(64 * (1 - Math.pow(0.75, k)));
    }
    want.push(shown);
  }
  assert.deepEqual(seen, want);
  await p.close();
});

function specCase(rate, dpr) {
  return async () => {
    const p = await h.open({ recordCanvas: true, dpr });
    const wave = Array.from({ length: 2048 }, (_, i) => 0.5 * Math.sin(2 * Math.PI * 100 * i / 2048));
    await p.emit(tick({}, { rate, wave }));
    await p.frames(3);
    const ops = await p.draw('spec');
    const spec = await p.page.evaluate(() => Array.from(BrezzoAudio.spectrum()));
    const { W, H, cw } = await p.page.$eval('#spec', (c) => ({ W: c.width, H: c.height, cw: c.clientWidth }));
    assert.equal(W, Math.round(cw * dpr), 'pixel width follows the device pixel ratio');
    const grid = ops.filter((o) => o.op === 'fillRect');
    assert.deepEqual(grid.map((o) => o.fill), new Array(6).fill('#3a2f22'));
    [200, 500, 1000, 2000, 5000, 10000].forEach((fq, i) => {
      near(grid[i].a[0] + grid[i].a[2] / 2, W * Math.log(fq / 100) / Math.log(120), 1e-9, `grid ${fq}`);
      assert.equal(grid[i].a[2], dpr);
    });
    const path = ops.filter((o) => o.op === 'moveTo' || o.op === 'lineTo');
    assert.equal(path[0].op, 'moveTo');
    assert.ok(path.slice(1).every((o) => o.op === 'lineTo'));
    assert.equal(path[0].stroke, '#e8c27a');
    assert.equal(path[0].lw, 1.5 * dpr);
    return { p, path, spec, W, H };
  };
}

test('spectrum at 48000 Hz: bins 5 (117.2 Hz) to 512 (12 kHz) on a log axis, 0 to -110 dB top to bottom', async () => {
  const { p, path, spec, W, H } = await specCase(48000, 1)();
  assert.equal(path.length, 512 - 5 + 1);
  near(path[0].a[0], W * Math.log(117.1875 / 100) / Math.log(120), 1e-9, 'first x');
  near(path.at(-1).a[0], W, 1e-9, 'last x');
  // The sine sits on bin 100; its level is drawn from the spectrum.
  const at100 = path[100 - 5];
  near(at100.a[0], W * Math.log(100 * 48000 / 2048 / 100) / Math.log(120), 1e-9, 'bin 100 x');
  near(at100.a[1], H * (1 - (spec[100] + 110) / 110), 1e-9, 'bin 100 y');
  assert.equal(Math.min(...path.map((o) => o.a[1])), at100.a[1], 'the peak is the highest point');
  await p.close();
});

test('spectrum at 44100 Hz on a 2x display: bins 5 (107.7 Hz) to 557, lines twice as wide', async () => {
  const { p, path, W } = await specCase(44100, 2)();
  assert.equal(path.length, 557 - 5 + 1);
  near(path[0].a[0], W * Math.log(5 * 44100 / 2048 / 100) / Math.log(120), 1e-9, 'first x');
  await p.close();
});

test('the waveform starts at the first rising zero crossing in the first half, else at 0', async () => {
  const period = 100;
  const cases = [
    ['sine crossing upwards at 37.3', (i) => 0.3 * Math.sin(2 * Math.PI * (i - 37.3) / period), 38],
    ['crossing at 1 onto exactly 0', (i) => (i === 0 ? -0.1 : i === 1 ? 0 : 0.2), 1],
    ['never below zero', (i) => 0.1 + 0.05 * Math.sin(i / 9), 0],
    ['first rising crossing past 1024', (i) => (i < 1100 ? -0.2 : 0.2), 0],
    ['falling crossings do not count', (i) => (i < 10 ? 0.2 : i < 500 ? -0.2 : 0.25), 500],
  ];
  const p = await h.open({ recordCanvas: true });
  for (const [name, f, start] of cases) {
    const wave = Array.from({ length: 2048 }, (_, i) => f(i));
    await p.emit(tick({}, { wave }));
    await p.frames(3);
    const ops = (await p.draw('scope')).filter((o) => o.op === 'moveTo' || o.op === 'lineTo');
    const { W, H } = await p.page.$eval('#scope', (c) => ({ W: c.width, H: c.height }));
    assert.equal(ops.length, 700, name);
    assert.equal(ops[0].op, 'moveTo');
    assert.equal(ops[0].stroke, '#c9a36a');
    assert.equal(ops[0].lw, 1.5);
    for (const k of [0, 1, 350, 699]) {
      near(ops[k].a[0], (k / 700) * W, 1e-9, `${name}: x ${k}`);
      near(ops[k].a[1], H / 2 - Math.fround(wave[start + k]) * 1.2 * H, 1e-9, `${name}: y ${k}`);
    }
  }
  await p.close();
});

test('the load readout updates only while help is open; its peak decays by 0.1 % per 33 ms', async () => {
  const p = await h.open();
  await p.emit(tick({ 7: 0.25 }));
  await p.frames(3);
  assert.equal(await p.text('#load'), '-', 'not while help is closed');
  await p.page.click('#helpBtn');
  await p.frames(3);
  assert.equal(await p.text('#load'), '25% (peak 25%)');
  await p.emit(tick({ 7: 0.1 }));
  await p.frames(3);
  assert.equal(await p.text('#load'), '10% (peak 25%)');
  // k ticks after the 25 % one the peak is 0.25 · 0.999^(k · TICK_MS / 33):
  // it shows 24 % from the first tick at or after 693 ms on (0.2448 after 21
  // steps of 33 ms).
  const { TICK_MS } = loadCore();
  const peakAfter = (k) => 0.25 * Math.pow(0.999, k * TICK_MS / 33);
  let drop = 1;
  while (Math.round(100 * peakAfter(drop)) === 25) drop++;
  assert.ok(drop * TICK_MS >= 693 && (drop - 1) * TICK_MS < 693, `${drop} ticks of ${TICK_MS} ms`);
  for (let i = 0; i < drop - 2; i++) await p.emit(tick({ 7: 0.1 }));
  await p.frames(3);
  assert.equal(await p.text('#load'), '10% (peak 25%)');
  await p.emit(tick({ 7: 0.1 }));
  await p.frames(3);
  assert.equal(await p.text('#load'), '10% (peak 24%)');
  await p.page.keyboard.press('Escape');
  await p.emit(tick({ 7: 0.6 }));
  await p.frames(3);
  assert.equal(await p.text('#load'), '10% (peak 24%)', 'frozen again once help is closed');
  await p.close();
});

test('the MIDI indicator is lit and the help names the host as the MIDI source', async () => {
  for (const inDaw of [true, false]) {
    const p = await h.open({ inDaw });
    assert.equal(await p.page.locator('#midiDot.on').count(), 1);
    assert.equal(await p.page.$eval('#midiDot', (e) => getComputedStyle(e).backgroundColor), 'rgb(159, 210, 138)');
    assert.equal(await p.text('#midi'), 'from the host');
    await p.close();
  }
});

test('canvases take the device pixel ratio, and 1 when the view reports none', async () => {
  const cases = [
    ['ratio 1', 1, null, 1],
    ['ratio 2', 2, null, 2],
    ['no ratio reported', 2, () => Object.defineProperty(window, 'devicePixelRatio', { get: () => undefined }), 1],
  ];
  for (const [name, dpr, init, d] of cases) {
    const p = await h.open({ dpr, init, recordCanvas: true });
    await p.emit(tick({ 0: 440, 3: 0.5, 6: 69, 10: 440 }));
    await p.frames(3);
    const c = await p.page.$eval('#tuner', (e) => ({ w: e.width, h: e.height, cw: e.clientWidth, ch: e.clientHeight }));
    assert.deepEqual([c.w, c.h], [Math.round(c.cw * d), Math.round(c.ch * d)], name);
    const ticks = (await p.draw('tuner')).filter((o) => o.op === 'fillRect').slice(1);
    assert.ok(ticks.every((o) => o.a[2] === 2 * d), `${name}: tick width`);
    await p.close();
  }
});

test('a canvas whose displayed width equals its default pixel width still gets its own height', async () => {
  // At 950 px the tuner column is exactly 300 px wide, the width of a fresh canvas.
  const p = await h.open({ width: 950, height: 690 });
  await p.emit(tick({ 0: 440, 3: 0.5, 6: 69, 10: 440 }));
  await p.frames(3);
  const c = await p.page.$eval('#tuner', (e) => ({ w: e.width, h: e.height, cw: e.clientWidth, ch: e.clientHeight }));
  assert.deepEqual([c.w, c.h], [c.cw, c.ch]);
  assert.equal(c.cw, 300);
  await p.close();
});

// The page draws only what changed: the hook counts canvas drawings and
// readout texts actually written.
const draws = (p) => p.page.evaluate(() => ({ ...window.__brezzoDraws }));
const silentWave = new Array(2048).fill(0);
const toneWave = Array.from({ length: 2048 }, (_, i) => 0.3 * Math.sin(2 * Math.PI * i / 109));

test('a silent, settled editor draws nothing, and the next tick that changes something is drawn at the next frame', async () => {
  const p = await h.open();
  const silent = tick({ 0: 440, 3: 0, 6: 69, 10: 440 }, { wave: silentWave });
  // Enough identical ticks for the spectrum's smoothing to reach its floor.
  await p.page.evaluate((m) => { for (let i = 0; i < 120; i++) window.__brz.emit(m); }, silent);
  await p.frames(200);
  const settled = await draws(p);
  assert.ok(settled.tuner > 0 && settled.spec > 0 && settled.scope > 0 && settled.text > 0, JSON.stringify(settled));

  // More of the same, and time passing: nothing is drawn or written.
  for (let i = 0; i < 5; i++) await p.emit(silent);
  await p.frames(30);
  assert.deepEqual(await draws(p), settled, 'silent and settled');

  const cases = [
    // name, tick, parts that must be drawn at the next frame, parts that must not
    ['a note sounds', tick({ 0: 440, 3: 0.5, 6: 69, 10: 440 }, { wave: silentWave }), ['tuner', 'text'], ['scope']],
    ['the waveform changes', tick({ 0: 440, 3: 0.5, 6: 69, 10: 440 }, { wave: toneWave }), ['scope', 'spec'], []],
    ['another note name', tick({ 0: 440, 3: 0.5, 6: 70, 10: 440 }, { wave: toneWave }), ['text'], ['scope']],
    ['another waveform', tick({ 0: 440, 3: 0.5, 6: 70, 10: 440 }, { wave: toneWave.map((v) => -v) }), ['scope'], []],
  ];
  for (const [name, m, drawn, kept] of cases) {
    const before = await draws(p);
    await p.emit(m);
    await p.frames(1);
    const after = await draws(p);
    for (const part of drawn) assert.ok(after[part] > before[part], `${name}: ${part} drawn`);
    for (const part of kept) assert.equal(after[part], before[part], `${name}: ${part} left alone`);
  }
  assert.equal(await p.text('#note'), 'A#4');
  await p.close();
});

test('after the last tick the tuner goes on at the ticks\' pace until it has arrived, then stops drawing', async () => {
  const p = await h.open();
  await p.emit(tick({ 0: cents(30), 3: 0.5, 6: 69, 10: 440 }, { wave: silentWave }));
  let last = null;
  for (let i = 0; i < 40; i++) {
    await p.frames(10);
    const now = await draws(p);
    if (last && now.tuner === last.tuner && now.text === last.text) break;
    last = now;
  }
  const settled = await draws(p);
  // The tick's own drawing and at least two at the ticks' pace (148.5 ms at 99 ms ticks).
  assert.ok(settled.tuner >= 3, `the dot moved on after the tick (${settled.tuner} drawings)`);
  assert.equal(await p.text('#cents'), '+30');
  await p.frames(30);
  assert.deepEqual(await draws(p), settled, 'nothing drawn once settled');
  await p.close();
});

test('a held note: the tuner is drawn with the ticks, not on the frames between them, and not for less than a pixel', async () => {
  const p = await h.open({ clock: true });
  await p.page.clock.pauseAt(10000);
  const w = await p.page.$eval('#tuner', (c) => c.clientWidth * (window.devicePixelRatio || 1));
  const pixelCents = 100 / (0.96 * w);
  const held = (c) => tick({ 0: cents(c), 3: 0.5, 6: 69, 10: 440 }, { wave: silentWave });
  await p.emit(held(20));
  await p.page.clock.runFor(3000);

  // Vibrato: every tick moves the dot by many pixels; ticks come every few frames.
  const before = await draws(p);
  const ticks = 12, { TICK_MS } = loadCore();
  for (let i = 0; i < ticks; i++) {
    await p.emit(held(20 + 10 * Math.sin(i)));
    await p.page.clock.runFor(TICK_MS);
  }
  const during = (await draws(p)).tuner - before.tuner;
  assert.ok(during >= ticks - 1 && during <= ticks, `${during} tuner drawings for ${ticks} ticks over ${ticks * TICK_MS} ms`);

  // Settled on one pitch, then nudged by less than a pixel, then by two.
  await p.emit(held(20));
  await p.page.clock.runFor(3000);
  for (const [name, c, drawn] of [['a fifth of a pixel', 20 + 0.2 * pixelCents, false], ['two pixels', 20 + 2 * pixelCents, true]]) {
    const was = await draws(p);
    await p.emit(held(c));
    await p.page.clock.runFor(3000);
    const now = await draws(p);
    assert.equal(now.tuner > was.tuner, drawn, `${name}: ${now.tuner - was.tuner} drawings`);
  }
  await p.close();
});

test('a canvas that changes size is drawn again without a new tick', async () => {
  const p = await h.open({ recordCanvas: true });
  await p.emit(tick({ 0: 440, 3: 0.5, 6: 69, 10: 440 }, { wave: toneWave }));
  await p.frames(3);
  const before = await draws(p);
  await p.page.setViewportSize({ width: 1500, height: 800 });
  await p.frames(3);
  const after = await draws(p);
  for (const part of ['tuner', 'spec', 'scope']) assert.ok(after[part] > before[part], part);
  const c = await p.page.$eval('#scope', (e) => ({ w: e.width, cw: e.clientWidth }));
  assert.equal(c.w, c.cw);
  const ops = (await p.draw('scope')).filter((o) => o.op === 'lineTo');
  near(ops.at(-1).a[0], (699 / 700) * c.w, 1e-9, 'the trace spans the new width');
  await p.close();
});

test('the page sends its heartbeat once a second, and says when the help overlay shows the load', async () => {
  const p = await h.open({ clock: true });
  await p.page.clock.pauseAt(10000);
  await p.page.evaluate(() => { window.__brz.sent.length = 0; });
  await p.page.clock.runFor(3000);
  assert.deepEqual(await p.sentAll(), [{ t: 'alive' }, { t: 'alive' }, { t: 'alive' }]);
  await p.page.evaluate(() => { window.__brz.sent.length = 0; });
  await p.page.click('#helpBtn');
  await p.page.$eval('#helpBtn', (b) => b.click()); // opening it again while it shows
  await p.page.keyboard.press('Escape');
  await p.page.keyboard.press('Escape');
  assert.deepEqual((await p.sentAll()).filter((m) => m.t === 'load'), [{ t: 'load', v: true }, { t: 'load', v: false }],
    'once per opening and closing');
  await p.close();
});

test('the note row, laid out on its own, still holds its widest readouts unclipped at every layout width', async () => {
  for (const [width, height] of [[1280, 690], [1001, 690], [1000, 690], [901, 690], [900, 640]]) {
    const p = await h.open({ width, height });
    // C#7 49 cents flat, at 2155.6 Hz: the longest texts the row shows.
    await p.emit(tick({ 0: 2217.46 * Math.pow(2, -49 / 1200), 3: 0.5, 6: 97, 10: 2217.46 }));
    await p.frames(60);
    assert.deepEqual(await readouts(p), { note: 'C#7', idle: false, cents: '-49', hz: '2155.6' });
    // Each readout with its unit ("cents", "Hz"): the row clips what overflows it.
    const boxes = await p.page.evaluate(() => Object.fromEntries(
      ['.notebig', '#note', '#cents', '#hz', '.notebig small:nth-of-type(1)', '.notebig small:nth-of-type(2)'].map((s) => {
        const e = document.querySelector(s), r = e.getBoundingClientRect();
        return [s, { l: r.left, r: r.right, t: r.top, b: r.bottom, sw: e.scrollWidth, cw: e.clientWidth }];
      })));
    const row = boxes['.notebig'];
    near(row.b - row.t, boxes['#note'].b - boxes['#note'].t, 0.5, 'the row is the note\'s line high');
    for (const s of ['#note', '#cents', '#hz']) {
      const b = boxes[s];
      assert.ok(b.l >= row.l && b.r <= row.r && b.t >= row.t - 0.5 && b.b <= row.b + 0.5, `${s} inside the row`);
      assert.ok(b.sw <= b.cw, `${s} text fits its box`);
    }
    for (const s of ['.notebig small:nth-of-type(1)', '.notebig small:nth-of-type(2)']) {
      const b = boxes[s];
      assert.ok(b.l >= row.l && b.r <= row.r + 0.5, `${width} px: ${s} (a readout and its unit) inside the row: ${b.r} > ${row.r}`);
    }
    await p.close();
  }
});
