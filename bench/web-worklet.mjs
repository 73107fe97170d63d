// The browser build's speed: the worklet graph rendering a held note in
// Chromium's OfflineAudioContext (voice alone, and the whole graph with the
// room's convolver and the output stage), against the native engine on the
// same note from build/bench/brezzo-bench-engine in the same run, all by the
// wall clock.
//
//   node bench/web-worklet.mjs [seconds of audio per run] [runs]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { Site } from '../tests/site/helpers.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const seconds = Number(process.argv[2] ?? 20);
const runs = Number(process.argv[3] ?? 3);
const RATE = 48000;

function nativeSecondsPerSample() {
  const bin = path.join(ROOT, process.env.BUILD || 'build', 'bench', 'brezzo-bench-engine');
  // The bench prints its own summary; the figures come from its JSON file.
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'brezzo-bench-')), 'engine.json');
  execFileSync(bin, ['--benchmark_filter=^engine/ocarina/sustained/256$', `--benchmark_out=${file}`,
    '--benchmark_out_format=json', '--benchmark_min_time=0.2', '--benchmark_repetitions=1'], { stdio: 'ignore' });
  const json = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  const b = json.benchmarks.find((x) => x.run_type === 'iteration' || !x.run_type);
  const unit = { ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1 }[b?.time_unit];
  if (!unit || typeof b.real_time !== 'number') throw new Error('no timing from the engine benchmark');
  // Wall-clock time, as the browser's figure is: on a busy machine both wait alike.
  return b.real_time * unit / 256;
}

const site = await Site.start();
const { ctx, page } = await site.open();
const frames = Math.round(seconds * RATE);
const score = [[480, { t: 'on', n: 79, v: 0.8 }]];
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

async function timed(voiceOnly) {
  const times = [];
  for (let r = 0; r <= runs; r++) {
    const ms = await page.evaluate(async ([f, s, v]) => {
      const t0 = performance.now();
      const o = await BrezzoBrowser.renderOffline({ rate: 48000, frames: f, score: s, voiceOnly: v });
      const t1 = performance.now();
      let peak = 0;
      for (let i = 0; i < o.left.length; i += 64) peak = Math.max(peak, Math.abs(o.left[i]));
      if (!(peak > 0.01)) throw new Error('the note did not sound');
      return t1 - t0;
    }, [frames, score, voiceOnly]);
    if (r > 0) times.push(ms); // the first run compiles and loads the worklet
  }
  return median(times) / 1000;
}

const voice = await timed(true);
const whole = await timed(false);
await ctx.close();
await site.stop();
const nativePerSample = nativeSecondsPerSample();
const nativeRt = 1 / (nativePerSample * RATE);
const rt = (wall) => seconds / wall;

console.log(`web worklet, ${seconds} s held G5 on the ocarina at 48 kHz, median of ${runs}:`);
console.log(`  voice alone            ${rt(voice).toFixed(1)} x real time`);
console.log(`  whole graph (room on)  ${rt(whole).toFixed(1)} x real time`);
console.log(`  native engine          ${nativeRt.toFixed(1)} x real time (${(nativePerSample * 1e9).toFixed(1)} ns a sample)`);
console.log(`  voice / native         ${(rt(voice) / nativeRt).toFixed(3)}`);
// The target is the worklet's; the whole graph adds the browser's own
// convolver, which an offline render runs on the rendering thread.
console.log(`target: worklet (voice) >= 20 x real time: ${rt(voice) >= 20 ? 'met' : 'NOT met'}`);
