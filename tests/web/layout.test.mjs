// Page layout at the editor's sizes and both breakpoints (screenshots go to
// build/web-artifacts), the help overlay, and a few of the look's fixed values.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Harness, ARTIFACTS, tick, loadCore } from './helpers.mjs';

const { PARAMS } = loadCore();

let h;
before(async () => {
  h = await Harness.start();
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});
after(async () => { await h?.stop(); });

// A note sounding, so the screenshots show every display drawn.
async function play(p) {
  const f = 523.25 * Math.pow(2, 12 / 1200);
  const wave = Array.from({ length: 2048 }, (_, i) => {
    let s = 0;
    for (let k = 1; k <= 8; k++) s += (0.3 / (k * k)) * Math.sin(2 * Math.PI * f * k * i / 48000 + k);
    return s + 0.001 * Math.sin(i * 12.9898) ;
  });
  for (let i = 0; i < 8; i++) {
    await p.emit(tick({ 0: f, 3: 0.3, 6: 72, 7: 0.08, 8: 0.35, 10: 523.25, 11: 0.1 }, { wave }));
    await p.frames(2);
  }
}

const SIZES = [
  // width, height, main columns, footer shows credits, tuner beside graphs
  [1280, 690, 2, true, true],
  [1001, 690, 2, true, true],
  [1000, 690, 1, false, true],
  [950, 690, 1, false, true],
  [901, 690, 1, false, true],
  [900, 640, 1, false, false],
];

test('layout at the editor sizes and across both breakpoints', async () => {
  for (const [width, height, cols, credits, side] of SIZES) {
    const p = await h.open({ width, height });
    const name = `${width}x${height}`;
    const left = await p.box('.leftcol'), content = await p.box('.content');
    if (cols === 2) {
      assert.equal(left.width, 230, `${name}: instrument column width`);
      assert.ok(left.x + left.width <= content.x && Math.abs(left.y - content.y) < 1, `${name}: side by side`);
    } else {
      assert.ok(left.y + left.height <= content.y, `${name}: instrument column above the content`);
      assert.ok(Math.abs(left.width - content.width) < 1, `${name}: one column`);
      // The instrument buttons wrap in a row at their natural width.
      const b0 = await p.box('.inst[data-v="0"]'), b1 = await p.box('.inst[data-v="1"]');
      assert.ok(Math.abs(b0.y - b1.y) < 1 && b1.x > b0.x + b0.width, `${name}: buttons in a row`);
    }
    assert.equal(await p.page.locator('.tail').isVisible(), credits, `${name}: credits`);
    const tuner = await p.box('.tunerbare'), graphs = await p.box('.graphs');
    if (side) assert.ok(tuner.x + tuner.width <= graphs.x, `${name}: tuner left of the graphs`);
    else assert.ok(tuner.y + tuner.height <= graphs.y, `${name}: tuner above the graphs`);
    // Footer: wheels left of the keyboard, the pad at the right.
    const wheels = await p.box('.wheels'), keys = await p.box('#keys'), pad = await p.box('.padbox');
    assert.ok(wheels.x + wheels.width <= keys.x && keys.x + keys.width <= pad.x, `${name}: footer order`);
    assert.equal(Math.round(pad.x + pad.width), width - 20, `${name}: pad at the right edge`);
    if (credits) {
      const tail = await p.box('.tail');
      assert.ok(tail.x < wheels.x && Math.abs(tail.x - 22) < 1, `${name}: credits under the instrument column`);
    }
    if ([1280, 950, 900].includes(width)) {
      await play(p);
      await p.page.screenshot({ path: path.join(ARTIFACTS, `page-${name}.png`) });
      await p.page.screenshot({ path: path.join(ARTIFACTS, `page-${name}-full.png`), fullPage: true });
      await p.page.click('#helpBtn');
      await p.page.screenshot({ path: path.join(ARTIFACTS, `help-${name}.png`) });
      const cols3 = await p.page.$$eval('#help .cols > div', (d) => d.map((e) => Math.round(e.getBoundingClientRect().x)));
      assert.equal(new Set(cols3).size, width > 900 ? 3 : 1, `${name}: help columns`);
    }
    await p.close();
  }
});

test('fixed sizes: header, wheels, pad, keyboard, canvases, help card', async () => {
  const p = await h.open();
  const wPitch = await p.box('#wPitch'), pad = await p.box('#pad'), keys = await p.box('#keys');
  assert.deepEqual([wPitch.width, wPitch.height], [36, 108]);
  assert.deepEqual([pad.width, pad.height], [108, 108]);
  assert.equal(keys.height, 130);
  assert.equal((await p.box('#spec')).height, 120);
  assert.equal((await p.box('#scope')).height, 70);
  assert.equal((await p.box('#tuner')).height, 34);
  // Full height of the header above its bottom rule.
  const help = await p.box('#helpBtn'), header = await p.box('header');
  assert.deepEqual([help.width, help.height, help.x + help.width, help.y], [44, header.height - 1, 1280, 0]);
  await p.page.click('#helpBtn');
  const card = await p.box('#help .card');
  assert.equal(card.width, Math.min(1180, 0.94 * 1280));
  const close = await p.box('#helpClose');
  // 12 px inside the card's 1 px border.
  assert.deepEqual([close.width, close.height, card.x + card.width - (close.x + close.width), close.y - card.y], [28, 28, 13, 13]);
  await p.close();
});

test('colours and type of the page', async () => {
  const p = await h.open();
  const style = (sel, prop) => p.page.$eval(sel, (e, pr) => getComputedStyle(e)[pr], prop);
  const cases = [
    ['body', 'backgroundColor', 'rgb(23, 18, 13)'],
    ['body', 'fontSize', '15px'],
    ['header', 'backgroundColor', 'rgb(29, 22, 16)'],
    ['.logo', 'color', 'rgb(232, 194, 122)'],
    ['.logo', 'fontSize', '26px'],
    ['.grid .card', 'backgroundColor', 'rgb(32, 25, 19)'],
    ['.inst.on', 'backgroundColor', 'rgb(107, 78, 38)'],
    ['.inst:not(.on)', 'backgroundColor', 'rgb(42, 33, 24)'],
    ['label.row b', 'color', 'rgb(232, 194, 122)'],
    ['.key[data-n="72"]', 'backgroundColor', 'rgb(234, 220, 194)'],
    ['.key[data-n="60"]', 'backgroundColor', 'rgb(74, 62, 48)'],
    ['.key.black[data-n="73"]', 'backgroundColor', 'rgb(42, 33, 24)'],
    ['.key.black[data-n="61"]', 'backgroundColor', 'rgb(26, 20, 15)'],
    ['#note', 'color', 'rgb(107, 90, 68)'],
    ['#note', 'fontSize', '52px'],
    ['#flash', 'opacity', '0'],
  ];
  for (const [sel, prop, want] of cases) assert.equal(await style(sel, prop), want, `${sel} ${prop}`);
  assert.match(await style('body', 'fontFamily'), /^Georgia, "Iowan Old Style", serif$/);
  assert.match(await style('button', 'fontFamily'), /^system-ui, sans-serif$/);
  await p.close();
});

const HELP_TEXT = [
  ['On-screen keys', ["Lit keys are the current instrument's range. Click lower on a key for a harder attack. Drag across keys to slur. Up and down on the Expression pad (right of the keyboard) is the breath, like the mod wheel."]],
  ['Settings', ["Hover over a slider's name for what it does. Double-click a slider to reset it."]],
  ['Dynamics', [
    'Velocity: each note gets the breath of how hard you play it, and keeps it. Moving the mod wheel switches to the other mode.',
    'Mod: the mod wheel (CC1), a breath controller (CC2) or expression (CC11) is the breath, all the time, so notes swell and fade as you move it. Velocity only sets how hard each note is tongued.',
  ]],
  ['MIDI', ['Overlapping notes slur; detached notes are tongued. Pitch bend is half-holing. Aftertouch adds vibrato. The sustain pedal makes every note change a slur. MIDI notes sound an octave up, so the instruments sit an octave lower on your keyboard.']],
  ['Info', ['MIDI: from the host\nAudio load: -']],
];

test('the help overlay: its texts word for word, its tools, and its ways to open and close', async () => {
  const p = await h.open();
  assert.equal(await p.page.locator('#help').isHidden(), true, 'hidden at load');
  await p.page.click('#helpBtn');
  assert.equal(await p.page.locator('#help').isVisible(), true);
  assert.equal(await p.text('#help h2'), 'How to play');
  const sections = await p.page.$$eval('#help h4', (hs) => hs.filter((x) => x.offsetParent).map((x) => {
    const ps = [];
    for (let e = x.nextElementSibling; e && e.tagName === 'P'; e = e.nextElementSibling) if (e.offsetParent) ps.push(e.innerText);
    return [x.textContent, ps];
  }));
  assert.deepEqual(sections.filter(([t]) => t !== 'Tools'), HELP_TEXT);
  assert.deepEqual(sections.map(([t]) => t), ['On-screen keys', 'Settings', 'Dynamics', 'MIDI', 'Info', 'Tools']);
  assert.equal(await p.page.getAttribute('#help p.sp', 'class'), 'sp');
  const tools = await p.page.$$eval('#help .tools button', (bs) => bs.filter((b) => b.offsetParent).map((b) => [b.id, b.textContent]));
  assert.deepEqual(tools, [['copy', 'Copy settings'], ['reset', 'Revert to defaults'], ['panic', 'Panic (all notes off)']]);
  assert.deepEqual([await p.text('#helpClose'), await p.page.getAttribute('#helpClose', 'title')], ['x', 'Close']);

  const isOpen = async () => p.page.locator('#help').isVisible();
  const cases = [
    ['a click on empty space in the card leaves it open', async () => {
      const c = await p.box('#help .card');
      await p.page.mouse.click(c.x + c.width - 40, c.y + c.height - 10);
    }, true],
    ['a click on a heading leaves it open', () => p.page.click('#help h2'), true],
    ['Control+Escape is ignored', () => p.page.keyboard.press('Control+Escape'), true],
    ['a click on the backdrop closes it', () => p.page.mouse.click(5, 685), false],
    ['Escape closes it', () => p.page.keyboard.press('Escape'), false],
    ['the close button closes it', () => p.page.click('#helpClose'), false],
  ];
  for (const [name, act, open] of cases) {
    if (!(await isOpen())) await p.page.click('#helpBtn');
    await act();
    assert.equal(await isOpen(), open, name);
  }
  // Escape with the overlay closed changes nothing and sends nothing; opening twice keeps it open.
  await p.clearSent();
  await p.page.keyboard.press('Escape');
  assert.equal(await isOpen(), false);
  assert.deepEqual(await p.sent(), []);
  await p.page.click('#helpBtn');
  await p.page.locator('#helpBtn').dispatchEvent('click');
  assert.equal(await isOpen(), true);
  await p.close();
});

test('outside a host the help also explains the computer keys', async () => {
  const p = await h.open({ inDaw: false });
  await p.page.click('#helpBtn');
  const heads = await p.page.$$eval('#help h4', (hs) => hs.filter((x) => x.offsetParent).map((x) => x.textContent));
  assert.deepEqual(heads, ['On-screen keys', 'Computer keys', 'Settings', 'Dynamics', 'MIDI', 'Info', 'Tools']);
  await p.close();
});

test('the footer credit names the version, the author with a link, and the licence', async () => {
  const p = await h.open();
  const tail = await p.page.$eval('.tail', (e) => e.innerText);
  const lines = tail.split('\n');
  assert.equal(lines[0], 'Version 1.1');
  assert.match(lines[1], /^\S.* · \S+$/);
  assert.match(lines[2], /GPL/);
  const link = await p.page.$eval('.tail a', (a) => [a.textContent, new URL(a.href).hostname, a.target, a.rel]);
  assert.equal(link[0], link[1], 'the link shows its domain');
  assert.equal(link[2], '_blank');
  assert.match(link[3], /noopener/);
  await p.close();
});

test('invisible overlays never catch the pointer', async () => {
  const p = await h.open({ height: 800 });
  const k = await p.box('.key[data-n="72"]');
  // The splash is hidden and the flash is transparent to the pointer even while shown.
  await p.page.evaluate(() => { document.getElementById('flash').classList.add('show'); });
  const f = await p.box('#flash');
  const under = await p.page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, [f.x + f.width / 2, f.y + f.height / 2]);
  assert.notEqual(under, 'flash');
  await p.clearSent();
  await p.page.mouse.click(k.x + k.width / 2, k.y + 0.9 * k.height);
  assert.deepEqual((await p.sent()).map((m) => m.t), ['on', 'off']);
  await p.close();
});

// Boxes of every shown element matching each selector, in page coordinates.
const boxesOf = (p, sels) => p.page.evaluate((ss) => ss.map((s) => [s, Array.from(document.querySelectorAll(s))
  .filter((e) => e.getClientRects().length)
  .map((e) => { const r = e.getBoundingClientRect(); return [r.left + scrollX, r.top + scrollY, r.right + scrollX, r.bottom + scrollY]; })]), sels);

test('the page fits its window: nothing scrolls at 1280 by 690, only the height narrower, and the footer is whole', async () => {
  // Captions included: the keys' note names, the wheels' and the pad's labels, the credits' last line.
  const FOOTER = ['footer', '.wheels', '.wheel', '.wheel span', '#keys', '.key i', '#pad', '#padLbl'];
  for (const [width, height, fits] of [[1280, 690, true], [950, 690, false], [900, 640, false]]) {
    const p = await h.open({ width, height });
    const name = `${width}x${height}`;
    const doc = await p.page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
    assert.ok(doc[0] <= width, `${name}: no sideways scrolling (${doc[0]} px wide)`);
    if (fits) assert.ok(doc[1] <= height, `${name}: ${doc[1]} px tall`);
    // The document's height is counted in whole pixels, boxes are not.
    const bottom = (fits ? height : doc[1]) + 0.5;
    const main = (await boxesOf(p, ['main']))[0][1][0];
    // The credits show only beside the wide layout's instrument column.
    for (const [sel, boxes] of await boxesOf(p, fits ? [...FOOTER, '.tail'] : FOOTER)) {
      assert.ok(boxes.length > 0, `${name}: ${sel} shown`);
      for (const [l, t, r, b] of boxes) {
        assert.ok(l >= 0 && r <= width && t >= main[3] && b <= bottom,
          `${name}: ${sel} at [${l}, ${t}, ${r}, ${b}] is not inside [0, ${main[3]}, ${width}, ${bottom}]`);
      }
    }
    await p.close();
  }
});

// Pixels of the page as drawn, read back through a canvas of the page itself.
async function pixels(p, clip) {
  const png = (await p.page.screenshot({ clip })).toString('base64');
  return p.page.evaluate(async (data) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return { w: c.width, h: c.height, d: Array.from(g.getImageData(0, 0, c.width, c.height).data) };
  }, png);
}

test('sliders are drawn by the page: a gold thumb at the value, gold filled up to it, dark beyond, nothing white', async () => {
  // The narrow layout gives the output sliders a track long enough to look along.
  const p = await h.open({ width: 900, height: 640 });
  const near = (px, rgb) => rgb.every((c, i) => Math.abs(px[i] - c) <= 3);
  for (const [k, v] of [['vol', 0.25], ['vol', 0.8], ['wet', 0], ['wet', 1]]) {
    await p.emit({ t: 'state', p: { [k]: v } });
    const [lo, hi] = [PARAMS[k][0], PARAMS[k][1]], fill = (v - lo) / (hi - lo);
    const sel = `label.row[data-k="${k}"] input`;
    assert.equal(Number(await p.page.$eval(sel, (e) => e.style.getPropertyValue('--fill'))), fill, `${k} ${v}: --fill`);
    const b = await p.box(sel);
    const img = await pixels(p, b);
    const at = (x) => { const i = 4 * (Math.floor(img.h / 2) * img.w + Math.round(x)); return img.d.slice(i, i + 3); };
    const thumb = 7 + (img.w - 14) * fill;
    const where = `${k} ${v}`;
    assert.ok(near(at(thumb), [232, 194, 122]), `${where}: thumb centre ${at(thumb)}`);
    if (thumb - 20 > 0) assert.ok(near(at(thumb - 20), [201, 163, 106]), `${where}: filled part ${at(thumb - 20)}`);
    if (thumb + 20 < img.w) assert.ok(near(at(thumb + 20), [74, 60, 44]), `${where}: rest of the track ${at(thumb + 20)}`);
    for (let i = 0; i < img.d.length; i += 4) {
      assert.ok(Math.min(img.d[i], img.d[i + 1], img.d[i + 2]) < 230, `${where}: a white pixel at ${(i / 4) % img.w}, ${Math.floor(i / 4 / img.w)}`);
    }
  }
  await p.close();
});
