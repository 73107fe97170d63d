// Performance controls: the on-screen keyboard, both wheels, the expression
// pad, and outside a host the computer keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Harness, loadCore, tick, noteName } from './helpers.mjs';

const { TYPES } = loadCore();
// Tall enough that the whole footer is on screen for the mouse.
const VIEW = { width: 1280, height: 800 };

let h;
before(async () => { h = await Harness.start(); });
after(async () => { await h?.stop(); });

async function open(o = {}) {
  const p = await h.open({ ...VIEW, ...o });
  await p.clearSent();
  return p;
}
const keyBox = (p, n) => p.box(`.key[data-n="${n}"]`);
const kbBox = (p) => p.box('#keys');

test('the keyboard runs from A3 (57) to D7 (98): 42 keys, 25 white, C keys captioned, black keys straddling', async () => {
  const p = await open();
  const keys = await p.page.evaluate(() => Array.from(document.querySelectorAll('#keys .key')).map((k) => ({
    n: +k.dataset.n, black: k.classList.contains('black'), left: parseFloat(k.style.left), width: parseFloat(k.style.width),
    cap: k.querySelector('i')?.textContent ?? null, kc: k.querySelectorAll('.kc').length,
  })));
  assert.equal(keys.length, 42);
  assert.deepEqual([keys[0].n, keys.at(-1).n], [57, 98]);
  const whites = keys.filter((k) => !k.black);
  assert.equal(whites.length, 25);
  whites.forEach((k, i) => {
    assert.ok(Math.abs(k.left - 4 * i) < 1e-9 && Math.abs(k.width - 4) < 1e-9, `white ${k.n}`);
  });
  for (const k of keys.filter((x) => x.black)) {
    // Straddles the line after the white key below it.
    const below = whites.filter((w) => w.n < k.n).length;
    assert.ok(Math.abs(k.left - (4 * below - 1.2)) < 1e-9 && Math.abs(k.width - 2.4) < 1e-9, `black ${k.n}`);
  }
  assert.deepEqual(keys.filter((k) => k.cap).map((k) => [k.n, k.cap]), [[60, 'C4'], [72, 'C5'], [84, 'C6'], [96, 'C7']]);
  assert.ok(keys.every((k) => k.kc === 1), 'every key has its kc element');
  // Inside the plug-in the computer-key places stay blank.
  assert.equal(await p.page.evaluate(() => Array.from(document.querySelectorAll('.kc')).map((e) => e.textContent).join('')), '');
  // Black keys are 60 % high.
  const kb = await kbBox(p);
  assert.ok(Math.abs((await keyBox(p, 73)).height - 0.6 * kb.height) < 1);
  await p.close();
});

test('each instrument lights exactly its range and names it', async () => {
  const p = await open();
  for (let i = 0; i < TYPES.length; i++) {
    await p.page.click(`.inst[data-v="${i}"]`);
    const lit = await p.page.evaluate(() => Array.from(document.querySelectorAll('.key:not(.out)')).map((k) => +k.dataset.n));
    const want = [];
    for (let n = TYPES[i].lo; n <= TYPES[i].hi; n++) want.push(n);
    assert.deepEqual(lit, want, TYPES[i].name);
    assert.equal(await p.text('#range'), `${noteName(TYPES[i].lo)} to ${noteName(TYPES[i].hi)}`);
  }
  await p.page.click('.inst[data-v="1"]');
  assert.equal(await p.text('#range'), 'A#3 to F5');
  assert.equal(await p.page.locator('.key[data-n="57"].out').count(), 1);
  assert.equal(await p.page.locator('.key[data-n="58"]:not(.out)').count(), 1);
  assert.equal(await p.page.locator('.key[data-n="77"]:not(.out)').count(), 1);
  assert.equal(await p.page.locator('.key[data-n="78"].out').count(), 1);
  // Dimming changes colours only, never sizes.
  const [a, b] = [await keyBox(p, 57), await keyBox(p, 59)];
  assert.deepEqual([a.width, a.height], [b.width, b.height]);
  await p.close();
});

test('a click plays "on" with the velocity of its height and "off" on release; dimmed keys send nothing', async () => {
  const p = await open();
  const cases = [
    // note, fraction of the key's height from its top, expected velocity
    [72, 0.002, 0.15],
    [72, 0.1, 0.15],
    [72, 0.5, 0.5],
    [76, 0.75, 0.75],
    [72, 0.996, 1],
    [73, 0.98, 0.588], // a black key, 60 % high, reaches 0.6 at its bottom
  ];
  for (const [n, frac, vel] of cases) {
    const k = await keyBox(p, n);
    const y = k.y + frac * k.height;
    await p.page.mouse.move(k.x + k.width / 2, y);
    await p.page.mouse.down();
    const [on] = await p.take();
    assert.equal(on.t, 'on');
    assert.equal(on.n, n);
    assert.ok(Math.abs(on.v - vel) < 0.005, `note ${n} at ${frac}: velocity ${on.v}, expected ${vel}`);
    assert.equal(await p.page.locator(`.key[data-n="${n}"].down`).count(), 1);
    await p.page.mouse.up();
    assert.deepEqual(await p.take(), [{ t: 'off', n }]);
    assert.equal(await p.page.locator('.key.down').count(), 0);
  }
  // Ocarina: 60 and 95 are outside its range.
  for (const n of [60, 95, 57]) {
    const k = await keyBox(p, n);
    await p.page.mouse.click(k.x + k.width / 2, k.y + 0.9 * k.height);
    assert.deepEqual(await p.take(), [], `dimmed ${n}`);
  }
  await p.close();
});

test('dragging slurs: the new "on" comes before the old "off"; high crosses the black key, low does not', async () => {
  const cases = [
    ['high, across C#5', 0.3, [['on', 72], ['on', 73], ['off', 72], ['on', 74], ['off', 73], ['off', 74]]],
    ['low, below the black keys', 0.85, [['on', 72], ['on', 74], ['off', 72], ['off', 74]]],
  ];
  for (const [name, frac, want] of cases) {
    const p = await open();
    const c5 = await keyBox(p, 72), d5 = await keyBox(p, 74);
    await p.page.mouse.move(c5.x + c5.width / 2, c5.y + frac * c5.height);
    await p.page.mouse.down();
    await p.page.mouse.move(d5.x + d5.width / 2, d5.y + frac * d5.height, { steps: 24 });
    await p.page.mouse.up();
    const sent = await p.take();
    assert.deepEqual(sent.map((m) => [m.t, m.n]), want, name);
    await p.close();
  }
});

test('moving over dimmed keys or off the keyboard keeps the note; releasing anywhere sends its "off"', async () => {
  const p = await open();
  const a4 = await keyBox(p, 69), g4 = await keyBox(p, 67);
  await p.page.mouse.move(a4.x + a4.width / 2, a4.y + 0.8 * a4.height);
  await p.page.mouse.down();
  await p.page.mouse.move(g4.x + g4.width / 2, g4.y + 0.8 * g4.height, { steps: 8 }); // dimmed G4
  await p.page.mouse.move(640, 100, { steps: 8 }); // far above the keyboard
  assert.deepEqual((await p.take()).map((m) => [m.t, m.n]), [['on', 69]]);
  await p.page.mouse.up();
  assert.deepEqual(await p.take(), [{ t: 'off', n: 69 }]);
  await p.close();
});

const wheelY = (b, v) => b.y + 0.06 * b.height + (1 - v) * 0.88 * b.height;

test('the first mod wheel or pad move in velocity mode switches the breath source, then only "cc" follows', async () => {
  const cases = [
    ['mod wheel', '#wMod', (b) => [b.x + b.width / 2, wheelY(b, 0.75)], 0.75, (b) => [b.x + b.width / 2, wheelY(b, 0.25)], 0.25],
    ['pad', '#pad', (b) => [b.x + 0.5 * b.width, b.y + 0.2 * b.height], 0.8, (b) => [b.x + 0.5 * b.width, b.y + 0.9 * b.height], 0.1],
  ];
  for (const [name, sel, first, v1, second, v2] of cases) {
    const p = await open();
    const b = await p.box(sel);
    await p.page.mouse.move(...first(b));
    await p.page.mouse.down();
    const sent = await p.take();
    assert.deepEqual(sent.map((m) => m.t === 'cc' ? 'cc' : `${m.t} ${m.k} ${m.v}`), ['set breathSrc 1', 'cc'], name);
    assert.ok(Math.abs(sent[1].v - v1) < 1e-6, `${name}: cc ${sent[1].v}`);
    assert.equal(await p.text('#flash'), 'Breath now follows the controller');
    assert.equal(await p.text('#srcs .on'), 'Mod');
    await p.page.mouse.move(...second(b), { steps: 3 });
    await p.page.mouse.up();
    const later = await p.take();
    assert.ok(later.length >= 1 && later.every((m) => m.t === 'cc'), `${name}: later moves send cc only`);
    assert.ok(Math.abs(later.at(-1).v - v2) < 1e-6, `${name}: last cc ${later.at(-1).v}`);
    await p.close();
  }
});

test('wheel positions: dead zones at both ends, the mod wheel stays put, the pitch wheel springs back with "bend" 0', async () => {
  const p = await open({ storage: {} });
  await p.emit({ t: 'state', p: { breathSrc: 1 } });
  const mod = await p.box('#wMod'), pitch = await p.box('#wPitch');
  const thumbTop = (sel) => p.page.$eval(`${sel} i`, (e) => e.style.top);
  for (const [frac, v] of [[0.02, 1], [0.06, 1], [0.5, 0.5], [0.94, 0], [0.99, 0]]) {
    await p.page.mouse.move(mod.x + mod.width / 2, mod.y + frac * mod.height);
    await p.page.mouse.down();
    await p.page.mouse.up();
    const [m] = await p.take();
    assert.equal(m.t, 'cc');
    assert.ok(Math.abs(m.v - v) < 1e-6, `mod at ${frac}: ${m.v}`);
    assert.ok(Math.abs(parseFloat(await thumbTop('#wMod')) - (1 - v) * 88) < 1e-3, 'mod thumb stays');
  }
  // Pitch: down at the top bends fully up, drags follow, release sends 0 and centres.
  await p.page.mouse.move(pitch.x + pitch.width / 2, wheelY(pitch, 1));
  await p.page.mouse.down();
  await p.page.mouse.move(pitch.x + pitch.width / 2, wheelY(pitch, 0.25), { steps: 2 });
  assert.equal(parseFloat(await thumbTop('#wPitch')).toFixed(2), (0.75 * 88).toFixed(2));
  await p.page.mouse.move(pitch.x + 200, pitch.y - 100); // outside: still dragging
  await p.page.mouse.up();
  const bends = (await p.take()).map((m) => [m.t, +m.v.toFixed(6)]);
  assert.deepEqual(bends[0], ['bend', 1]);
  assert.deepEqual(bends.at(-1), ['bend', 0]);
  assert.ok(bends.slice(1, -1).some(([, v]) => v === -0.5), 'a drag to a quarter bends -0.5');
  assert.equal(parseFloat(await thumbTop('#wPitch')), 44);
  // Released at the centre: "bend" 0 all the same.
  await p.page.mouse.move(pitch.x + pitch.width / 2, wheelY(pitch, 0.5));
  await p.page.mouse.down();
  await p.page.mouse.up();
  assert.deepEqual((await p.take()).map((m) => [m.t, +m.v.toFixed(6)]), [['bend', 0], ['bend', 0]]);
  await p.close();
});

test('the wheels follow the engine values of each tick; the pitch wheel not while dragged', async () => {
  const p = await open();
  const top = (sel) => p.page.$eval(`${sel} i`, (e) => parseFloat(e.style.top));
  await p.emit(tick({ 8: 0.25, 11: -1 }));
  await p.frames(3);
  assert.ok(Math.abs((await top('#wMod')) - 66) < 1e-3);
  assert.ok(Math.abs((await top('#wPitch')) - 88) < 1e-3);
  const pitch = await p.box('#wPitch');
  await p.page.mouse.move(pitch.x + pitch.width / 2, wheelY(pitch, 1));
  await p.page.mouse.down();
  await p.emit(tick({ 8: 1, 11: 0.5 }));
  await p.frames(3);
  assert.ok(Math.abs(await top('#wPitch')) < 1e-3, 'the dragged wheel stays under the pointer');
  assert.ok(Math.abs(await top('#wMod')) < 1e-3, 'the mod wheel follows value 8');
  await p.page.mouse.up();
  await p.frames(3);
  assert.ok(Math.abs((await top('#wPitch')) - 0.25 * 88) < 1e-3, 'back to value 11 after release');
  await p.close();
});

test('the pad stores the computer-key velocity (never below 1/127) and shows it in its dot and tooltip', async () => {
  const cases = [
    // x, y as fractions of the pad; velocity, breath
    [0, 0.5, 1 / 127, 0.5],
    [1, 0.4, 1, 0.6],
    [0.5, 0, 0.5, 1],
    [0.25, 0.75, 0.25, 0.25],
  ];
  const p = await open();
  const b = await p.box('#pad');
  for (const [fx, fy, vel, breath] of cases) {
    // Just inside the edge (away from the rounded corners): the page limits what the pointer gives.
    const x = b.x + Math.min(Math.max(fx * b.width, 0.01), b.width - 0.01);
    const y = b.y + Math.min(Math.max(fy * b.height, 0.01), b.height - 0.01);
    await p.page.mouse.move(x, y);
    await p.page.mouse.down();
    await p.page.mouse.up();
    const stored = Number(await p.page.evaluate(() => localStorage.getItem('ocarina-kbvel')));
    assert.ok(Math.abs(stored - vel) < 2e-4, `velocity ${stored} for ${fx}`);
    assert.ok(stored >= 1 / 127);
    const title = await p.page.getAttribute('#pad', 'title');
    assert.equal(title, `Expression: computer keys velocity ${Math.round(127 * vel)}, breath ${Math.round(100 * breath)}%.` +
      ' Up and down is the breath (like the mod wheel), left and right the velocity of the computer keys.');
    const dot = await p.page.$eval('#padDot', (e) => [parseFloat(e.style.left), parseFloat(e.style.top)]);
    assert.ok(Math.abs(dot[0] - vel * 100) < 0.02 && Math.abs(dot[1] - (1 - breath) * 100) < 0.02, `dot ${dot}`);
    const cc = (await p.take()).filter((m) => m.t === 'cc');
    assert.ok(Math.abs(cc.at(-1).v - breath) < 2e-4);
  }
  await p.close();
});

test('the stored computer-key velocity is used at start-up when it lies in (0, 1]', async () => {
  const cases = [['0.5', 64], ['1', 127], ['0', 102], ['1.5', 102], ['abc', 102], [null, 102]];
  for (const [stored, shown] of cases) {
    const p = await open(stored === null ? {} : { storage: { 'ocarina-kbvel': stored } });
    const title = await p.page.getAttribute('#pad', 'title');
    assert.ok(title.startsWith(`Expression: computer keys velocity ${shown}, breath 50%.`), `${stored}: ${title}`);
    await p.close();
  }
});

// Outside a host the computer keyboard plays the keys.
test('computer keys outside a host: letters on the keys, "on" at the pad velocity, repeats ignored, "off" on release', async () => {
  const p = await open({ inDaw: false });
  const letters = () => p.page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('.key'))
    .filter((k) => k.querySelector('.kc').textContent).map((k) => [k.dataset.n, k.querySelector('.kc').textContent])));
  // Ocarina (A4 to F6): the rows start at C4.
  const l = await letters();
  assert.deepEqual([l[60], l[61], l[71], l[72], l[76], l[77], l[78], l[84], l[96]], ['Z', 'S', 'M', ',', '/', 'Q', '2', 'T', ']']);
  assert.equal(Object.keys(l).length, 37);
  await p.page.keyboard.down('n'); // A4
  await p.page.keyboard.down('n'); // auto-repeat
  await p.page.keyboard.down('q'); // F5
  await p.page.keyboard.up('n');
  await p.page.keyboard.up('q');
  assert.deepEqual(await p.take(), [
    { t: 'on', n: 69, v: 0.8 }, { t: 'on', n: 77, v: 0.8 }, { t: 'off', n: 69 }, { t: 'off', n: 77 },
  ]);
  // Z is C4, outside the ocarina: nothing. Ctrl+N is a shortcut, not a note.
  await p.page.keyboard.press('z');
  await p.page.keyboard.press('Control+n');
  assert.deepEqual(await p.take(), []);
  // A key held while a modifier goes down still sends its "off".
  await p.page.keyboard.down('m');
  await p.page.keyboard.down('Alt');
  await p.page.keyboard.up('m');
  await p.page.keyboard.up('Alt');
  assert.deepEqual((await p.take()).map((m) => [m.t, m.n]), [['on', 71], ['off', 71]]);
  // Escape neither plays nor stops notes.
  await p.page.keyboard.down('t');
  await p.page.keyboard.press('Escape');
  assert.deepEqual((await p.take()).map((m) => [m.t, m.n]), [['on', 84]]);
  await p.page.keyboard.up('t');
  assert.deepEqual(await p.take(), [{ t: 'off', n: 84 }]);
  // Velocity from the pad.
  const pad = await p.box('#pad');
  await p.emit({ t: 'state', p: { breathSrc: 1 } });
  await p.page.mouse.click(pad.x + 0.5 * pad.width, pad.y + 0.5 * pad.height);
  await p.take();
  await p.page.keyboard.press('n');
  const [on] = await p.take();
  assert.ok(Math.abs(on.v - 0.5) < 0.01, `pad velocity ${on.v}`);
  await p.close();
});

test('computer keys follow the instrument, and losing focus releases every held key', async () => {
  const p = await open({ inDaw: false });
  await p.page.click('.inst[data-v="1"]'); // Bass Ocarina, A#3 to F5: the rows start at C3
  await p.take();
  const kc = (n) => p.page.$eval(`.key[data-n="${n}"] .kc`, (e) => e.textContent);
  assert.deepEqual([await kc(57), await kc(58), await kc(60), await kc(84), await kc(85)], ['N', 'J', ',', ']', '']);
  await p.page.keyboard.down('j'); // A#3
  await p.page.keyboard.down('q'); // F4
  await p.page.keyboard.down('n'); // A3: dimmed
  assert.deepEqual((await p.take()).map((m) => [m.t, m.n]), [['on', 58], ['on', 65]]);
  await p.page.evaluate(() => window.dispatchEvent(new Event('blur')));
  assert.deepEqual((await p.take()).map((m) => [m.t, m.n]).sort(), [['off', 58], ['off', 65]]);
  assert.equal(await p.page.locator('.key.down').count(), 0);
  // The keys come up later: nothing more.
  await p.page.keyboard.up('j');
  await p.page.keyboard.up('q');
  await p.page.keyboard.up('n');
  assert.deepEqual(await p.take(), []);
  await p.close();
});

test('inside a host the computer keyboard plays nothing', async () => {
  const p = await open();
  for (const k of ['n', 'q', 't', ',']) await p.page.keyboard.press(k);
  assert.deepEqual(await p.take(), []);
  await p.close();
});
