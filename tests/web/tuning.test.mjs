// The page's tuning line: Scala files from the chooser or dropped on the page
// go to the plug-in as text; its answer names the tuning, dims "Tuning A" when
// the tuning sets its own reference, and shows a refusal.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Harness } from './helpers.mjs';

let h;
before(async () => { h = await Harness.start(); });
after(async () => { await h?.stop(); });

const SCL = '! 5.scl\nfive\n1\n2/1\n';
const KBM = '0\n0\n127\n60\n69\n432.0\n0\n';

function file(name, text) {
  return { name, mimeType: 'text/plain', buffer: Buffer.from(text) };
}

// Drops files on the page as a file manager would.
async function drop(p, files) {
  await p.page.evaluate((fs) => {
    const dt = new DataTransfer();
    for (const f of fs) dt.items.add(new File([f.text], f.name));
    const target = document.querySelector('main');
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files);
}

async function tuningSent(p) {
  await p.page.waitForFunction(() => window.__brz.sent.some((s) => s.o && s.o.t === 'tuning'), null, { timeout: 5000 });
  return (await p.take()).filter((m) => m.t === 'tuning');
}

test('files from the chooser and from a drop go to the plug-in as text', async () => {
  const p = await h.open();
  await p.clearSent();
  await p.page.setInputFiles('#tuningFile', [file('a.SCL', SCL), file('a.kbm', KBM)]);
  assert.deepEqual(await tuningSent(p), [{ t: 'tuning', scl: SCL, kbm: KBM }]);

  for (const [name, files, want] of [
    ['scale alone', [{ name: 'x.scl', text: SCL }], { t: 'tuning', scl: SCL, kbm: '' }],
    ['mapping alone', [{ name: 'x.kbm', text: KBM }], { t: 'tuning', scl: '', kbm: KBM }],
    ['both, mapping first', [{ name: 'm.kbm', text: KBM }, { name: 's.scl', text: SCL }], { t: 'tuning', scl: SCL, kbm: KBM }],
  ]) {
    await drop(p, files);
    assert.deepEqual(await tuningSent(p), [want], name);
  }

  await p.page.click('#tuningReset');
  assert.deepEqual(await p.take(), [{ t: 'tuningReset' }]);
  await p.close();
});

test('files that are no tuning are refused on the page with a message and nothing sent', async () => {
  const p = await h.open();
  for (const [name, files, says] of [
    ['other kind of file', [{ name: 'notes.txt', text: 'hello' }], /Not a tuning file: notes\.txt/],
    ['a tuning beside another file', [{ name: 'x.scl', text: SCL }, { name: 'y.mid', text: 'M' }], /Not a tuning file: y\.mid/],
    ['too large', [{ name: 'big.scl', text: 'x'.repeat(64 * 1024 + 1) }], /too large/],
  ]) {
    await p.clearSent();
    await drop(p, files);
    await p.frames(2);
    assert.match(await p.text('#tuningMsg'), says, name);
    assert.equal(await p.page.isVisible('#tuningMsg'), true, name);
    assert.deepEqual(await p.sent(), [], name);
  }
  await p.close();
});

test('the plug-in\'s answer: the name, "Tuning A" dimmed only for a tuning with its own reference, and a refusal', async () => {
  const p = await h.open();
  const dimmed = () => p.page.evaluate(() => document.querySelector('#gTune .row[data-k="tuneA"]').classList.contains('dim'));
  assert.equal(await p.text('#tuningDesc'), '12-tone equal temperament');
  assert.equal(await dimmed(), false);

  await p.emit({ t: 'tuning', desc: 'five', fixed: true, error: '' });
  assert.equal(await p.text('#tuningDesc'), 'five');
  assert.equal(await dimmed(), true);
  assert.equal(await p.page.isVisible('#tuningMsg'), false);

  // A refusal keeps the name of the tuning that still plays.
  await p.emit({ t: 'tuning', desc: 'five', fixed: true, error: 'scale: the note count is missing' });
  assert.equal(await p.text('#tuningDesc'), 'five');
  assert.equal(await p.text('#tuningMsg'), 'scale: the note count is missing');

  await p.emit({ t: 'tuning', desc: '12-tone equal temperament', fixed: false, error: '' });
  assert.equal(await dimmed(), false);
  assert.equal(await p.page.isVisible('#tuningMsg'), false);

  // The message lies over the displays until it is clicked away.
  await p.emit({ t: 'tuning', desc: '12-tone equal temperament', fixed: false, error: 'scale: the note count is missing' });
  const msg = await p.box('#tuningMsg'), spectrum = await p.box('.graphs');
  assert.ok(msg.y + msg.height > spectrum.y, 'the message reaches over the displays');
  await p.page.click('#tuningMsg');
  assert.equal(await p.page.isVisible('#tuningMsg'), false);
  assert.equal(await p.text('#tuningDesc'), '12-tone equal temperament');
  await p.close();
});
