// The page's work per tick: bridge.js turning a tick's samples into the
// spectrum (float conversion, window, 2048-point FFT, smoothed dB per bin),
// once from the message object and once from its JSON text. Node runs the
// real file as the page's script, with a stand-in for the native backend.
//
//   node bench/spectrum.mjs [repetitions]
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageScript = (name) => fs.readFileSync(path.join(here, '..', 'web', name), 'utf8');

const listeners = {};
const backend = {
  addEventListener(name, fn) { listeners[name] = fn; },
  emitEvent() {},
};
globalThis.window = { __JUCE__: { backend } };
// The page loads its core script (tables, wave length) before the bridge.
vm.runInThisContext(pageScript('js/core.js'), { filename: 'core.js' });
vm.runInThisContext(pageScript('bridge.js'), { filename: 'bridge.js' });
const audio = globalThis.BrezzoAudio;
const deliver = listeners.fromPlugin;
if (!deliver) {
  console.error('bridge.js registered no "fromPlugin" listener');
  process.exit(1);
}

// A tick as the plug-in sends it: a 1000 Hz tone with a little noise at 48 kHz.
const rate = 48000;
let seed = 1;
const noise = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 4294967296 - 0.5) * 1e-3;
const wave = Array.from({ length: globalThis.brezzoCore().WAVE_SIZE }, (_, i) => Math.fround(0.3 * Math.sin(2 * Math.PI * 1000 * i / rate) + noise()));
const viz = [1000, 6.9, 0.7, 0.4, 0.7, 1, 74, 0.02, 0.5, 1, 1000, 0];
const tick = { t: 'tick', level: 0.3, rate, viz, wave };
const text = JSON.stringify(tick);

const reps = Number(process.argv[2] ?? 15);
const perBatch = 200;

function medianMicros(fn) {
  for (let i = 0; i < perBatch; ++i) fn();   // warm-up: let the JIT settle
  const times = [];
  for (let r = 0; r < reps; ++r) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < perBatch; ++i) fn();
    times.push(Number(process.hrtime.bigint() - t0) / 1e3 / perBatch);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

const fromObject = medianMicros(() => deliver(tick));
const fromText = medianMicros(() => deliver(text));

// The work really happened: the spectrum peaks at the tone's bin.
const spec = audio.spectrum();
let peak = 0;
for (let b = 1; b < spec.length; ++b) if (spec[b] > spec[peak]) peak = b;
const expected = Math.round(1000 * 2048 / rate);
if (Math.abs(peak - expected) > 1) {
  console.error(`spectrum peak at bin ${peak}, expected ${expected}`);
  process.exit(1);
}

console.log(`Page spectrum per tick (bridge.js, median of ${reps} x ${perBatch})`);
console.log(`  tick object -> spectrum          ${fromObject.toFixed(1)} us`);
console.log(`  tick JSON text (${text.length} bytes) -> spectrum  ${fromText.toFixed(1)} us`);
