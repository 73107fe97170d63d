// The page carries its own copy of the parameter table, of the instruments'
// names and ranges, of the display slots, of the waveform length and tick
// interval and of the room's decay time per size; all must match the engine's
// tables, which the build dumps to tables.json (tools/dump_tables.cpp).
import { test } from 'node:test';
import vm from 'node:vm';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, WEB, loadCore } from './helpers.mjs';

const tablesPath = path.resolve(ROOT, process.env.BREZZO_TABLES_JSON || 'build/tables.json');

function engineTables() {
  assert.ok(fs.existsSync(tablesPath),
    `${tablesPath} is missing: build the target brezzo-tables-json first (or set BREZZO_TABLES_JSON)`);
  return JSON.parse(fs.readFileSync(tablesPath, 'utf8'));
}

test('the page parameter table equals the engine one: same ids in the same order, same ranges and defaults', () => {
  const engine = engineTables();
  const page = loadCore().PARAMS;
  assert.deepEqual(Object.keys(page), engine.params.map((p) => p.id), 'ids and their order');
  for (const p of engine.params) {
    assert.deepEqual(page[p.id], [p.min, p.max, p.def], `${p.id}: [min, max, def]`);
  }
});

test('the page instrument list equals the engine one: names and sounding ranges in table order', () => {
  const engine = engineTables();
  const page = loadCore().TYPES;
  assert.equal(page.length, engine.types.length, 'number of instruments');
  engine.types.forEach((t, i) => {
    assert.deepEqual({ name: page[i].name, lo: page[i].lo, hi: page[i].hi }, t, `instrument ${i}`);
  });
});

test('the page display slots, waveform length and tick interval equal the engine ones', () => {
  const engine = engineTables();
  const { VIZ, WAVE_SIZE, TICK_MS } = loadCore();
  assert.deepEqual(Object.keys(VIZ), engine.viz, 'slot names in slot order');
  assert.deepEqual(Object.values(VIZ), engine.viz.map((_, i) => i), 'slots numbered from 0 without gaps');
  assert.equal(WAVE_SIZE, engine.waveSize);
  assert.equal(TICK_MS, engine.tickMs, 'the editor paces its ticks to the interval the page smooths for');
});

test('the browser MIDI map equals the plug-in one entry by entry, and looks messages up as it does', () => {
  const engine = engineTables();
  const ctx = {};
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(ROOT, 'web/browser/mode.js'), 'utf8'), ctx);
  const mode = vm.runInContext('BrezzoBrowserMode', ctx);
  assert.equal(mode.NOTE_SHIFT, engine.midi.noteShift, 'note shift');
  const page = JSON.parse(JSON.stringify(mode.MIDI_MAP));
  assert.equal(page.length, engine.midi.map.length, 'number of entries');
  engine.midi.map.forEach((e, i) => assert.deepEqual(page[i], e, `entry ${i}`));

  // The channel is ignored; a control change needs its controller listed.
  const cases = [
    [[0x9f, 60], 'noteOn'], [[0x83, 60], 'noteOff'], [[0xb5, 11], 'breath'], [[0xb0, 64], 'sustain'],
    [[0xb0, 7], undefined], [[0xc0, 1], undefined], [[0xf8, 0], undefined],
  ];
  for (const [[status, d1], want] of cases) {
    assert.equal(mode.findMidi(status, d1)?.action, want, `status ${status.toString(16)}, data ${d1}`);
  }

  // Under each breath source choice: CC1, CC2, CC11, channel and poly pressure.
  const bySource = [
    [0, ['breath', 'breath', 'breath', 'channelPressure', 'polyPressure']],
    [1, ['breath', undefined, 'expression', 'channelPressure', 'polyPressure']],
    [2, ['modWheel', 'breath', 'expression', 'channelPressure', 'polyPressure']],
    [3, ['modWheel', undefined, 'breath', 'channelPressure', 'polyPressure']],
    [4, ['modWheel', undefined, 'expression', 'channelBreath', 'breath']],
    [9, ['breath', 'breath', 'breath', 'channelPressure', 'polyPressure']],
  ];
  const messages = [[0xb0, 1], [0xb0, 2], [0xb0, 11], [0xd0, 0], [0xa0, 60]];
  for (const [source, want] of bySource) {
    messages.forEach(([status, d1], i) => {
      assert.equal(mode.findMidi(status, d1, source)?.action, want[i], `source ${source}, status ${status.toString(16)}, data ${d1}`);
    });
  }
  assert.deepEqual([...loadCore().BREATH_SOURCES], engine.midi.breathSources, 'the choices by name');
  assert.equal(mode.NUM_BREATH_SOURCES, engine.midi.breathSources.length);
});

test('the browser MPE zone reads registered parameters as the plug-in does', () => {
  const ctx = {};
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(ROOT, 'web/browser/mode.js'), 'utf8'), ctx);
  const zone = vm.runInContext('BrezzoBrowserMode.mpeZone()', ctx);
  const rpn = (ch, number, value) => {
    zone.control(ch, 101, 0);
    zone.control(ch, 100, number);
    return zone.control(ch, 6, value);
  };
  assert.equal(zone.control(1, 7, 100), null, 'other controllers are not its');
  assert.deepEqual({ ...zone.control(2, 6, 5) }, {}, 'data entry with nothing selected');
  assert.deepEqual({ ...rpn(3, 0, 24) }, { bend: 24 }, 'a member channel sets its bend range');
  assert.deepEqual({ ...rpn(3, 0, 127) }, { bend: 96 }, 'within 1 to 96');
  assert.deepEqual({ ...rpn(0, 0, 5) }, {}, 'not on the manager channel');
  assert.equal(zone.isMember(15), true);
  assert.deepEqual({ ...rpn(0, 6, 4) }, { bend: 48 }, 'the configuration message resets the range');
  assert.equal(zone.members(), 4);
  assert.deepEqual([0, 1, 4, 5, 15].map(zone.isMember), [false, true, true, false, false]);
  rpn(0, 6, 0);
  assert.equal(zone.isMember(1), false, 'a zone of none');
});

// One of ui.js's small formatting functions, on its own (the page around it
// needs a browser).
function uiFunction(name) {
  const source = fs.readFileSync(path.join(WEB, 'js/ui.js'), 'utf8');
  const m = source.match(new RegExp(`function ${name}\\(v\\) \\{[^\\n]*\\}`));
  assert.ok(m, `ui.js has no one-line function ${name}(v)`);
  return vm.runInNewContext(`(${m[0]})`);
}

test('the room size label shows the decay time the room is built with, at every size', () => {
  const { roomDecay } = engineTables();
  const roomSecs = uiFunction('roomSecs');
  assert.ok(roomDecay.length > 2, 'the dump samples the size range');
  for (const [size, seconds] of roomDecay) {
    assert.equal(roomSecs(size), `${seconds.toFixed(1)} s`, `size ${size}`);
  }
});
