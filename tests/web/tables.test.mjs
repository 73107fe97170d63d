// The page carries its own copy of the parameter table, of the instruments'
// names and ranges, of the display slots and of the waveform length; all must
// match the engine's tables, which the build dumps to tables.json
// (tools/dump_tables.cpp).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, loadCore } from './helpers.mjs';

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

test('the page display slots and waveform length equal the engine ones', () => {
  const engine = engineTables();
  const { VIZ, WAVE_SIZE } = loadCore();
  assert.deepEqual(Object.keys(VIZ), engine.viz, 'slot names in slot order');
  assert.deepEqual(Object.values(VIZ), engine.viz.map((_, i) => i), 'slots numbered from 0 without gaps');
  assert.equal(WAVE_SIZE, engine.waveSize);
});
