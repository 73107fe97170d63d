// Parameter controls: start-up, the plug-in's state, sliders, instrument and
// dynamics buttons, and the tools (copy settings, revert, panic) with the flash.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Harness, loadCore, tick, noteName } from './helpers.mjs';

const { PARAMS, TYPES } = loadCore();
const ids = Object.keys(PARAMS);
const def = (k) => PARAMS[k][2];

// The sliders: box, label, and the value text for a few values.
const SLIDERS = [
  ['sens', 'gTune', 'Breath drift', [[1, '100%'], [0.125, '13%'], [1.994, '199%']]],
  ['skill', 'gTune', 'Keep in tune', [[0.75, '75%'], [0.004, '0%']]],
  ['bendRange', 'gTune', 'Bend range', [[2, '2 st'], [2.49, '2 st'], [2.5, '3 st'], [12, '12 st']]],
  ['tuneA', 'gTune', 'Tuning A', [[440, '440.0 Hz'], [441.26, '441.3 Hz'], [415, '415.0 Hz']]],
  ['tongue', 'gArt', 'Attack', [[0.6, '60%'], [0.333, '33%']]],
  ['chiff', 'gArt', 'Chiff', [[2, '200%'], [0.005, '1%']]],
  ['release', 'gArt', 'Release', [[0.5, '50%']]],
  ['onset', 'gArt', 'Slow onsets', [[0, '0%'], [0.426, '43%']]],
  ['vib', 'gVib', 'Depth', [[0.15, '15%'], [1, '100%']]],
  ['vibRate', 'gVib', 'Rate', [[5.2, '5.2 Hz'], [3, '3.0 Hz'], [7.96, '8.0 Hz']]],
  ['autoVib', 'gVib', 'Delayed', [[0.5, '50%']]],
  ['vibWidth', 'gVib', 'Width', [[1, '\u00d71.0'], [2.46, '\u00d72.5'], [4, '\u00d74.0']]],
  ['mpeBend', 'gVib', 'MPE bend', [[48, '48 st'], [1, '1 st'], [96, '96 st']]],
  ['noise', 'gSound', 'Air', [[1, '100%'], [0, '0%']]],
  ['inc', 'gSound', 'Fingers', [[1.5, '150%']]],
  ['life', 'gSound', 'Life', [[0, '0%'], [1, '100%']]],
  ['breathCurve', 'gSound', 'Breath curve', [[0, '0%'], [0.5, '+50%'], [-0.254, '\u221225%'], [-0.004, '0%'], [1, '+100%']]],
  ['wet', 'gOut', 'Room', [[0.3, '30%']]],
  // 0.4 + 2.6 v²: 0.4 s at 0, 0.816 s at the default, 3.0 s at 1, 1.05 s at 0.5
  ['size', 'gOut', 'Room size', [[0, '0.4 s'], [0.4, '0.8 s'], [0.5, '1.1 s'], [1, '3.0 s']]],
  ['vol', 'gOut', 'Volume', [[0.7, '70%']]],
];

const sliderValue = (p, k) => p.page.evaluate((id) => {
  for (const row of document.querySelectorAll('label.row')) {
    if (row.dataset.k === id) return { text: row.querySelector('b').textContent, value: +row.querySelector('input').value };
  }
  return null;
}, k);

let h;
before(async () => { h = await Harness.start(); });
after(async () => { await h?.stop(); });

test('start-up sends "ready" and nothing else (no "set": opening the page changes no setting), and hides the splash', async () => {
  for (const inDaw of [true, false]) {
    const p = await h.open({ inDaw });
    assert.deepEqual(await p.sent(), [{ t: 'ready' }], `inDaw ${inDaw}`);
    assert.equal(await p.page.locator('#splash').isHidden(), true);
    assert.equal(await p.text('#ver'), '1.1');
    // MIDI learn does not exist here.
    for (const sel of ['#learnBtn', '#exportLearn', '#clearLearn', '#help .learn']) {
      assert.equal(await p.page.locator(sel).first().isHidden(), true, sel);
    }
    assert.equal(await p.page.locator('.row .learnb').count(), 0);
    // Nothing was stored: the page never keeps settings of its own at start-up.
    assert.equal(await p.page.evaluate(() => localStorage.getItem('ocarina-settings-v1')), null);
    await p.close();
  }
});

test('the page shows the defaults before the first state: slider texts, Ocarina, Velocity, range', async () => {
  const p = await h.open();
  for (const [k, , , values] of SLIDERS) {
    const [min, max] = PARAMS[k];
    const want = values.find(([v]) => v === def(k));
    const got = await sliderValue(p, k);
    assert.ok(Math.abs(got.value - def(k)) <= (max - min) / 400, `${k} input at ${got.value}`);
    if (want) assert.equal(got.text, want[1], k);
  }
  assert.equal(await p.text('#types .on span'), 'Ocarina');
  assert.equal(await p.text('#srcs .on'), 'Velocity');
  assert.equal(await p.text('#range'), 'A4 to F6');
  await p.close();
});

test('sliders are built in their boxes, in order, with labels, tooltips and steps of (max - min) / 400', async () => {
  const p = await h.open();
  const rows = await p.page.evaluate(() => Array.from(document.querySelectorAll('label.row')).map((r) => ({
    k: r.dataset.k, box: r.parentElement.id, label: r.querySelector('span').textContent,
    title: r.title, min: r.querySelector('input').min, max: r.querySelector('input').max,
    step: r.querySelector('input').step,
  })));
  for (const box of ['gTune', 'gArt', 'gVib', 'gSound', 'gOut']) {
    assert.deepEqual(rows.filter((r) => r.box === box).map((r) => [r.k, r.label]),
      SLIDERS.filter((s) => s[1] === box).map((s) => [s[0], s[2]]), box);
  }
  assert.equal(rows.length, SLIDERS.length);
  for (const r of rows) {
    const [min, max] = PARAMS[r.k];
    assert.equal(+r.min, min, r.k);
    assert.equal(+r.max, max, r.k);
    assert.ok(Math.abs(+r.step - (max - min) / 400) < 1e-12, `${r.k} step ${r.step}`);
  }
  const step = Object.fromEntries(rows.map((r) => [r.k, r.step]));
  assert.equal(step.tuneA, '0.1275');
  assert.equal(step.bendRange, '0.0275');
  const title = Object.fromEntries(rows.map((r) => [r.k, r.title]));
  assert.equal(title.tongue, 'How sharply notes start, from a soft "doo" to a hard "too" (with velocity).');
  assert.equal(title.tuneA, 'Concert pitch: the frequency of A4.');
  for (const k of ['vibRate', 'wet', 'size', 'vol']) assert.equal(title[k], '', `${k} has no tooltip`);
  assert.equal(await p.page.getAttribute('.seg-row:has(#srcs) span', 'title'), "Where each note's loudness comes from. See How to play.");
  assert.equal(await p.page.getAttribute('.seg-row:has(#breathCCs) span', 'title'), 'Which MIDI controller is the breath. The others keep their own meanings.');
  await p.close();
});

test('each slider formats its value (percent, st, Hz with one decimal, room size in seconds)', async () => {
  const p = await h.open();
  for (const [k, , , values] of SLIDERS) {
    for (const [v, text] of values) {
      await p.emit({ t: 'state', p: { [k]: v } });
      assert.equal((await sliderValue(p, k)).text, text, `${k} = ${v}`);
    }
  }
  assert.deepEqual(await p.sent(), [{ t: 'ready' }]);
  await p.close();
});

test('moving a slider sends its value ("wet" and "size" send the room pair, "vol" the volume) and stores the settings', async () => {
  const p = await h.open();
  await p.clearSent();
  const cases = [
    ['chiff', 1.5, [{ t: 'set', k: 'chiff', v: 1.5 }]],
    ['tuneA', 415 + 0.1275 * 200, [{ t: 'set', k: 'tuneA', v: 440.5 }]],
    ['wet', 0.75, [{ t: 'set', k: 'wet', v: 0.75 }, { t: 'set', k: 'size', v: def('size') }]],
    ['size', 0.25, [{ t: 'set', k: 'wet', v: 0.75 }, { t: 'set', k: 'size', v: 0.25 }]],
    ['vol', 0.5, [{ t: 'set', k: 'vol', v: 0.5 }]],
  ];
  for (const [k, v, want] of cases) {
    await p.page.evaluate(([id, val]) => {
      const input = document.querySelector(`label.row[data-k="${id}"] input`);
      input.value = String(val);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, [k, v]);
    assert.deepEqual(await p.take(), want, k);
    const stored = JSON.parse(await p.page.evaluate(() => localStorage.getItem('ocarina-settings-v1')));
    assert.equal(stored[k], v, `${k} stored`);
    assert.equal(Object.keys(stored).length, ids.length, 'the whole record is stored');
  }
  await p.close();
});

test('double-clicking a slider resets it: its default is sent and shown', async () => {
  const p = await h.open();
  for (const [k, , , values] of SLIDERS) {
    const [min, max] = PARAMS[k];
    const away = def(k) === max ? min : max;
    await p.emit({ t: 'state', p: { [k]: away } });
    await p.clearSent();
    await p.page.locator(`label.row[data-k="${k}"] input`).dblclick();
    const sent = await p.take();
    const want = k === 'wet' || k === 'size'
      ? [{ t: 'set', k: 'wet', v: def('wet') }, { t: 'set', k: 'size', v: def('size') }]
      : [{ t: 'set', k, v: def(k) }];
    // The clicks of a double-click may move the slider first; the reset comes last.
    assert.deepEqual(sent.slice(-want.length), want, k);
    const shown = values.find(([v]) => v === def(k));
    if (shown) assert.equal((await sliderValue(p, k)).text, shown[1], k);
  }
  await p.close();
});

test('a state message moves every control, sends nothing back and stores nothing', async () => {
  const p = await h.open();
  await p.clearSent();
  const state = {
    type: 3, breathSrc: 1, floor: 0.1, sens: 0.5, skill: 0.25, vib: 0.5, vibRate: 6.1, autoVib: 0.2,
    legato: 0, tongue: 0.9, release: 0.1, slop: 0.3, noise: 0.4, chiff: 1.2, inc: 0.8, bendRange: 7,
    tuneA: 442, vol: 0.55, wet: 0.6, size: 1, life: 0.35, vibWidth: 2, onset: 0.8,
    breathCC: 4, breathCurve: -0.5, mpe: 1, mpeBend: 24,
  };
  await p.emit({ t: 'state', p: state });
  assert.deepEqual(await p.sent(), []);
  assert.equal(await p.page.evaluate(() => localStorage.getItem('ocarina-settings-v1')), null);
  const shown = {};
  for (const [k] of SLIDERS) shown[k] = await sliderValue(p, k);
  assert.deepEqual(Object.fromEntries(Object.entries(shown).map(([k, s]) => [k, s.text])), {
    sens: '50%', skill: '25%', bendRange: '7 st', tuneA: '442.0 Hz', tongue: '90%', chiff: '120%',
    release: '10%', vib: '50%', vibRate: '6.1 Hz', autoVib: '20%', noise: '40%', inc: '80%',
    wet: '60%', size: '3.0 s', vol: '55%', life: '35%', vibWidth: '\u00d72.0', onset: '80%',
    mpeBend: '24 st', breathCurve: '\u221250%',
  });
  for (const [k] of SLIDERS) {
    const [min, max] = PARAMS[k];
    // The range input holds the value to its step.
    assert.ok(Math.abs(shown[k].value - state[k]) <= (max - min) / 400, `${k} input at ${shown[k].value}`);
  }
  assert.equal(await p.text('#types .on span'), 'Tin Whistle in D');
  assert.equal(await p.page.locator('#types .on').count(), 1);
  assert.equal(await p.text('#srcs .on'), 'Mod');
  assert.equal(await p.text('#breathCCs .on'), 'Pres');
  assert.equal(await p.text('#mpes .on'), 'On');
  assert.equal(await p.text('#range'), 'D5 to D7');
  const lit = await p.page.evaluate(() => Array.from(document.querySelectorAll('.key:not(.out)')).map((k) => +k.dataset.n));
  assert.deepEqual(lit, Array.from({ length: 98 - 74 + 1 }, (_, i) => 74 + i));
  // The page's copy follows: Copy settings reports what the plug-in said.
  await p.page.click('#helpBtn');
  await p.page.click('#copy');
  const copy = (await p.sent()).find((m) => m.t === 'copy');
  assert.equal(copy.text.split('\n')[0], 'Brezzo 1.1 | Tin Whistle in D | breath from controller | breath CC Pressure | MPE on');
  await p.close();
});

test('state values out of range are clamped, unknown names ignored', async () => {
  const cases = [
    [{ tuneA: 500 }, 'tuneA', '466.0 Hz'],
    [{ tuneA: -1 }, 'tuneA', '415.0 Hz'],
    [{ vol: 3 }, 'vol', '100%'],
    [{ bendRange: 0 }, 'bendRange', '1 st'],
    [{ size: -2 }, 'size', '0.4 s'],
    [{ chiff: '1.5' }, 'chiff', '150%'],
  ];
  const p = await h.open();
  await p.clearSent();
  for (const [state, k, text] of cases) {
    await p.emit({ t: 'state', p: state });
    assert.equal((await sliderValue(p, k)).text, text, JSON.stringify(state));
  }
  for (const [type, name] of [[9, 'Tenor Recorder'], [-3, 'Ocarina'], [1.4, 'Bass Ocarina'], [2.6, 'Tin Whistle in D']]) {
    await p.emit({ t: 'state', p: { type } });
    assert.equal(await p.text('#types .on span'), name, `type ${type}`);
  }
  await p.emit({ t: 'state', p: { breathSrc: 7 } });
  assert.equal(await p.text('#srcs .on'), 'Mod');
  await p.emit({ t: 'state', p: { breathSrc: -1 } });
  assert.equal(await p.text('#srcs .on'), 'Velocity');
  await p.emit({ t: 'state', p: { bogus: 3, vib: 0.4, toString: 1 } });
  assert.equal((await sliderValue(p, 'vib')).text, '40%');
  assert.deepEqual(await p.sent(), []);
  await p.close();
});

test('instrument and dynamics buttons send their parameter, also when already selected', async () => {
  const p = await h.open();
  await p.clearSent();
  for (let i = TYPES.length - 1; i >= 0; i--) {
    await p.page.click(`.inst[data-v="${i}"]`);
    assert.deepEqual(await p.take(), [{ t: 'set', k: 'type', v: i }]);
    assert.equal(await p.text('#types .on span'), TYPES[i].name);
    assert.equal(await p.text('#range'), `${noteName(TYPES[i].lo)} to ${noteName(TYPES[i].hi)}`);
  }
  await p.page.click('.inst[data-v="0"]');
  assert.deepEqual(await p.take(), [{ t: 'set', k: 'type', v: 0 }]);
  await p.page.click('#srcs button:text-is("Mod")');
  assert.deepEqual(await p.take(), [{ t: 'set', k: 'breathSrc', v: 1 }]);
  assert.equal(await p.text('#srcs .on'), 'Mod');
  await p.page.click('#srcs button:text-is("Velocity")');
  assert.deepEqual(await p.take(), [{ t: 'set', k: 'breathSrc', v: 0 }]);
  const names = ['All', '1', '2', '11', 'Pres'];
  for (let i = names.length - 1; i >= 0; i--) {
    await p.page.click(`#breathCCs button:text-is("${names[i]}")`);
    assert.deepEqual(await p.take(), [{ t: 'set', k: 'breathCC', v: i }]);
    assert.equal(await p.text('#breathCCs .on'), names[i]);
  }
  for (const [name, v] of [['On', 1], ['Off', 0]]) {
    await p.page.click(`#mpes button:text-is("${name}")`);
    assert.deepEqual(await p.take(), [{ t: 'set', k: 'mpe', v }]);
    assert.equal(await p.text('#mpes .on'), name);
  }
  // Each button: the name and a 40 by 24 icon drawn on a 40 by 24 grid.
  const icons = await p.page.evaluate(() => Array.from(document.querySelectorAll('.inst svg')).map((s) =>
    [s.getAttribute('viewBox'), s.getBoundingClientRect().width, s.getBoundingClientRect().height, s.childElementCount > 0]));
  assert.deepEqual(icons, TYPES.map(() => ['0 0 40 24', 40, 24, true]));
  await p.close();
});

const DEFAULT_COPY = [
  'Brezzo 1.1 | Ocarina | breath from velocity | breath CC 1, 2 and 11 | MPE off',
  'breath drift 100% | keep in tune 75% | bend range 2 st | tuning a 440.0 Hz',
  'attack 60% | chiff 100% | release 50% | slow onsets 0%',
  'depth 15% | rate 5.2 Hz | delayed 50% | width \u00d71.0 | mpe bend 48 st',
  'air 100% | fingers 100% | life 0% | breath curve 0%',
  'room 30% | room size 0.8 s | volume 70%',
  'MIDI from the host | 48000 Hz | load peak 0%',
  'Notes: ',
].join('\n');

test('Copy settings sends the eight lines as a "copy" message and flashes "Settings copied"', async () => {
  const cases = [
    ['defaults, 48000 Hz, no load', async () => {}, DEFAULT_COPY],
    ['bass ocarina, controller, 44100 Hz, load 12.6 %', async (p) => {
      await p.emit({ t: 'state', p: { type: 1, breathSrc: 1, tuneA: 432, size: 1, breathCC: 2, mpe: 1, mpeBend: 12, breathCurve: 0.3 } });
      await p.emit(tick({ 7: 0.126 }, { rate: 44100 }));
    }, [
      'Brezzo 1.1 | Bass Ocarina | breath from controller | breath CC 2 | MPE on',
      'breath drift 100% | keep in tune 75% | bend range 2 st | tuning a 432.0 Hz',
      'attack 60% | chiff 100% | release 50% | slow onsets 0%',
      'depth 15% | rate 5.2 Hz | delayed 50% | width \u00d71.0 | mpe bend 12 st',
      'air 100% | fingers 100% | life 0% | breath curve +30%',
      'room 30% | room size 3.0 s | volume 70%',
      'MIDI from the host | 44100 Hz | load peak 13%',
      'Notes: ',
    ].join('\n')],
  ];
  for (const [name, prepare, want] of cases) {
    const p = await h.open();
    await prepare(p);
    await p.clearSent();
    await p.page.click('#helpBtn');
    await p.page.click('#copy');
    assert.deepEqual(await p.sent(), [{ t: 'copy', text: want }], name);
    assert.equal(await p.text('#flash'), 'Settings copied');
    assert.ok(await p.page.locator('#flash.show').count(), 'flash shown');
    await p.close();
  }
});

test('Revert to defaults sends every default in table order, the room pair twice, then flashes', async () => {
  const p = await h.open();
  const away = { type: 5, breathSrc: 1, floor: 0.5, sens: 2, skill: 0, vib: 1, vibRate: 8, autoVib: 0, legato: 0,
    tongue: 0, release: 1, slop: 0, noise: 2, chiff: 0, inc: 0, bendRange: 12, tuneA: 466, vol: 0.1, wet: 1, size: 0.9,
    life: 1, vibWidth: 4, onset: 1, breathCC: 3, breathCurve: 1, mpe: 1, mpeBend: 2 };
  await p.emit({ t: 'state', p: away });
  await p.clearSent();
  await p.page.click('#helpBtn');
  await p.page.click('#reset');
  const want = [];
  for (const k of ids) {
    if (k === 'wet') want.push({ t: 'set', k: 'wet', v: def('wet') }, { t: 'set', k: 'size', v: away.size });
    else if (k === 'size') want.push({ t: 'set', k: 'wet', v: def('wet') }, { t: 'set', k: 'size', v: def('size') });
    else want.push({ t: 'set', k, v: def(k) });
  }
  assert.deepEqual(await p.sent(), want);
  assert.equal(want[0].k, 'type');
  assert.equal(want.length, ids.length + 2);
  assert.equal(await p.text('#flash'), 'Defaults restored');
  const stored = JSON.parse(await p.page.evaluate(() => localStorage.getItem('ocarina-settings-v1')));
  assert.deepEqual(stored, Object.fromEntries(ids.map((k) => [k, def(k)])));
  assert.equal(await p.text('#types .on span'), 'Ocarina');
  assert.equal(await p.text('#srcs .on'), 'Velocity');
  assert.equal((await sliderValue(p, 'tuneA')).text, '440.0 Hz');
  await p.close();
});

test('Panic sends "panic" and unlights held keys without "off" messages', async () => {
  const p = await h.open();
  await p.clearSent();
  // Hold two notes: one by the keyboard pointer, one by a stray second pointer.
  await p.page.evaluate(() => {
    const at = (n, id, type) => {
      const r = document.querySelector(`.key[data-n="${n}"]`).getBoundingClientRect();
      document.querySelector('#keys').dispatchEvent(new PointerEvent(type, {
        bubbles: true, pointerId: id, clientX: r.left + r.width / 2, clientY: r.top + 0.75 * r.height,
      }));
    };
    at(72, 7, 'pointerdown');
    at(76, 7, 'pointermove');
    window.releaseHeld = () => at(76, 7, 'pointerup');
  });
  assert.deepEqual((await p.sent()).map((m) => [m.t, m.n]), [['on', 72], ['on', 76], ['off', 72]]);
  assert.deepEqual(await p.page.evaluate(() => Array.from(document.querySelectorAll('.key.down')).map((k) => +k.dataset.n)), [76]);
  await p.clearSent();
  await p.page.click('#helpBtn');
  await p.page.click('#panic');
  assert.deepEqual(await p.take(), [{ t: 'panic' }]);
  assert.equal(await p.page.locator('.key.down').count(), 0);
  // The pointer that held the note lets go: the note is already released.
  await p.page.evaluate(() => window.releaseHeld());
  assert.deepEqual(await p.take(), []);
  await p.close();
});

test('the flash hides 1.8 s after it shows, and a second flash restarts the time', async () => {
  const p = await h.open({ clock: true });
  // From here on the page's time moves only when the test says so.
  await p.page.clock.pauseAt(10000);
  const shown = async () => (await p.page.locator('#flash.show').count()) === 1;
  await p.page.click('#helpBtn');
  await p.page.click('#copy');
  assert.ok(await shown());
  await p.page.clock.runFor(1700);
  assert.ok(await shown(), 'still shown at 1.7 s');
  await p.page.click('#reset');
  assert.equal(await p.text('#flash'), 'Defaults restored');
  await p.page.clock.runFor(1700);
  assert.ok(await shown(), 'the second flash keeps it up past the first one\'s end');
  await p.page.clock.runFor(150);
  assert.equal(await shown(), false, 'hidden 1.8 s after the second flash');
  // The flash never catches the pointer.
  assert.equal(await p.page.$eval('#flash', (e) => getComputedStyle(e).pointerEvents), 'none');
  await p.close();
});
