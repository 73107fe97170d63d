// The audio thread of the browser build. Two processors, each with its own
// instance of the compiled engine module: "brezzo-voice" renders the dry
// instrument, "brezzo-output" mixes it with the convolved room and runs the
// output stage. The page's convolver sits between them.
"use strict";

// Ticks come every tickMs (the page's own figure, passed in by the page).
// After the last change the voice posts ticks for SETTLE_MS more, while the
// page's spectrum smoothing settles (as the plug-in's editor does); then none
// until something changes. Settling and the load average are stated per
// 33 ms, the former tick.
const STEP_MS = 33;
const SETTLE_MS = 16 * STEP_MS;
function quantaPerTick(tickMs) { return Math.max(1, Math.round(tickMs / 1000 * sampleRate / 128)); }
// The display slots the page reads besides pitch and load: amplitude, note,
// controller, target frequency, bend; and its threshold of a sounding tone.
const PAGE_READS = [false, false, false, true, false, false, true, false, true, false, true, true];
const SOUNDING_AMP = 0.01;

function instantiate(module) {
  // The module is built stand-alone; these two imports are never reached in
  // normal running (memory growth notice, exit).
  // The environment lookup belongs to the Scala reader, which the voice never
  // calls; it answers "none" all the same.
  let memory = null;
  const inst = new WebAssembly.Instance(module, {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit() {},
      environ_sizes_get(count, bytes) {
        const v = new Uint32Array(memory.buffer);
        v[count >> 2] = 0;
        v[bytes >> 2] = 0;
        return 0;
      },
      environ_get() { return 0; },
    },
  });
  memory = inst.exports.memory;
  inst.exports._initialize();
  return inst.exports;
}

function floats(x, ptr, n) { return new Float32Array(x.memory.buffer, ptr, n); }

class BrezzoVoice extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    const x = this.x = instantiate(o.module);
    x.brezzo_init(sampleRate);
    (o.params || []).forEach((v, i) => { if (v !== null) x.brezzo_set_param(i, v); });
    if (o.tuning) this.apply(o.tuning);
    this.dry = floats(x, x.brezzo_dry(), 128);
    this.viz = new Float64Array(x.memory.buffer, x.brezzo_viz(), x.brezzo_viz_size());
    // Scripted events, each [frame, message], played at their exact sample.
    this.score = (o.score || []).slice().sort((a, b) => a[0] - b[0]);
    this.next = 0;
    this.live = [];
    this.ring = new Float32Array(2048);
    this.ringPos = 0;
    this.tickEvery = quantaPerTick(o.tickMs);
    this.settleTicks = Math.ceil(SETTLE_MS / o.tickMs);
    // The load average keeps 0.8 of itself per 33 ms.
    this.loadKeep = Math.pow(0.8, o.tickMs / STEP_MS);
    this.quanta = 0;
    this.busyMs = 0;
    this.load = 0;
    // What a tick carries, and what the last one carried: nothing is allocated per tick.
    this.wave = new Float32Array(2048);
    this.vizOut = new Float32Array(this.viz.length);
    this.sentWave = new Float32Array(2048);
    this.sentViz = new Float32Array(this.viz.length);
    this.anySent = false;
    this.unchangedSent = 0;
    this.loadShown = false;
    this.port.onmessage = (e) => { this.live.push(e.data); };
  }

  // Whether this tick goes to the page: something it shows changed, or the
  // page is still settling. The load counts only while the page shows it, the
  // pitch (slot 0) only while a tone sounds (the engine's pitch keeps moving
  // in silence), the display values the page never reads not at all.
  tickDue() {
    let changed = !this.anySent;
    for (let i = 0; i < 2048 && !changed; i++) changed = !Object.is(this.wave[i], this.sentWave[i]);
    const sounding = this.vizOut[3] > SOUNDING_AMP || this.sentViz[3] > SOUNDING_AMP;
    for (let i = 0; i < this.vizOut.length && !changed; i++) {
      const shown = i === 0 ? sounding : i === 7 ? this.loadShown : PAGE_READS[i];
      if (shown) changed = !Object.is(this.vizOut[i], this.sentViz[i]);
    }
    if (changed) {
      this.sentWave.set(this.wave);
      this.sentViz.set(this.vizOut);
      this.anySent = true;
      this.unchangedSent = 0;
      return true;
    }
    if (this.unchangedSent >= this.settleTicks) return false;
    this.unchangedSent++;
    return true;
  }

  apply(m) {
    const x = this.x;
    switch (m.t) {
      case "param": x.brezzo_set_param(m.i, m.v); break;
      case "on": x.brezzo_note_on(m.n, m.v, m.c | 0); break;
      case "off": x.brezzo_note_off(m.n, m.c | 0); break;
      case "cc": x.brezzo_control(m.v); break;
      case "at": x.brezzo_aftertouch(m.v); break;
      case "mod": x.brezzo_mod_wheel(m.v); break;
      case "expr": x.brezzo_expression(m.v); break;
      case "chBend": x.brezzo_channel_bend(m.c, m.v); break;
      case "chPress": x.brezzo_channel_pressure(m.c, m.v); break;
      case "chTimbre": x.brezzo_channel_timbre(m.c, m.v); break;
      case "bend": x.brezzo_bend(m.v); break;
      case "sus": x.brezzo_sustain(m.v ? 1 : 0); break;
      case "panic": x.brezzo_panic(); break;
      case "load": this.loadShown = !!m.v; break;
      case "tuning":
        if (!m.equal) {
          new Float64Array(x.memory.buffer, x.brezzo_tuning_offsets(), 128).set(m.offsets);
          new Uint8Array(x.memory.buffer, x.brezzo_tuning_unmapped(), 128).set(m.unmapped);
        }
        x.brezzo_tuning_apply(m.fixed ? 1 : 0, m.equal ? 1 : 0);
        break;
      case "sysex":
        new Uint8Array(x.memory.buffer, x.brezzo_sysex_data(), m.d.length).set(m.d);
        if (x.brezzo_sysex(m.d.length)) this.tuned();
        break;
      default: break;
    }
  }

  // The table MIDI tuning messages left, for the page to show and to keep
  // should the voice be built again.
  tuned() {
    const x = this.x;
    const desc = new Uint8Array(x.memory.buffer, x.brezzo_tuning_description(), 128);
    this.port.postMessage({
      t: "tuning",
      // Worklets have no text decoder: the page decodes.
      desc: Uint8Array.from(desc.subarray(0, Math.max(0, desc.indexOf(0)))),
      offsets: Float64Array.from(new Float64Array(x.memory.buffer, x.brezzo_tuning_offsets(), 128)),
      unmapped: Uint8Array.from(new Uint8Array(x.memory.buffer, x.brezzo_tuning_unmapped(), 128)),
    });
  }

  process(inputs, outputs) {
    const t0 = Date.now();
    const out = outputs[0][0];
    const n = out.length;
    const x = this.x;

    // Messages from the page act at the start of the block, like the
    // plug-in's editor events; scripted ones split the block at their sample.
    for (const m of this.live) this.apply(m);
    this.live.length = 0;
    let done = 0;
    while (this.next < this.score.length && this.score[this.next][0] < currentFrame + n) {
      const s = Math.max(0, this.score[this.next][0] - currentFrame);
      if (s > done) {
        x.brezzo_render(done, s - done);
        done = s;
      }
      this.apply(this.score[this.next][1]);
      this.next++;
    }
    if (done < n || n === 0) x.brezzo_render(done, n - done);
    out.set(this.dry.subarray(0, n));

    for (let i = 0; i < n; i++) {
      this.ring[this.ringPos] = out[i];
      this.ringPos = (this.ringPos + 1) & 2047;
    }

    // The clock is coarse (1 ms): averaged over a tick it still shows the share.
    this.busyMs += Date.now() - t0;
    if (++this.quanta >= this.tickEvery) {
      const budgetMs = 1000 * this.quanta * n / sampleRate;
      this.load = this.loadKeep * this.load + (1 - this.loadKeep) * (this.busyMs / budgetMs);
      this.wave.set(this.ring.subarray(this.ringPos), 0);
      this.wave.set(this.ring.subarray(0, this.ringPos), 2048 - this.ringPos);
      this.vizOut.set(this.viz);
      this.vizOut[7] = this.load;
      // Posting copies the arrays, so they can be refilled for the next tick.
      if (this.tickDue()) this.port.postMessage({ viz: this.vizOut, wave: this.wave });
      this.quanta = 0;
      this.busyMs = 0;
    }
    return true;
  }
}

class BrezzoOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const x = this.x = instantiate(options.processorOptions.module);
    this.look = x.brezzo_output_init(sampleRate);
    x.brezzo_output_wet(options.processorOptions.wet || 0);
    this.inDry = floats(x, x.brezzo_output_dry(), 128);
    this.inL = floats(x, x.brezzo_output_room_left(), 128);
    this.inR = floats(x, x.brezzo_output_room_right(), 128);
    this.outL = floats(x, x.brezzo_output_left(), 128);
    this.outR = floats(x, x.brezzo_output_right(), 128);
    this.peak = 0;
    this.sentPeak = 0;
    this.quanta = 0;
    this.tickEvery = quantaPerTick(options.processorOptions.tickMs);
    this.port.onmessage = (e) => { if (e.data.t === "wet") x.brezzo_output_wet(e.data.v); };
  }

  process(inputs, outputs) {
    const dry = inputs[0], room = inputs[1] || [];
    const [L, R] = outputs[0];
    const n = L.length;
    // An unconnected or silent input arrives with no channels.
    if (dry.length) this.inDry.set(dry[0]); else this.inDry.fill(0);
    if (room.length) {
      this.inL.set(room[0]);
      this.inR.set(room[room.length > 1 ? 1 : 0]);
    } else {
      this.inL.fill(0);
      this.inR.fill(0);
    }
    this.x.brezzo_output_process(n);
    L.set(this.outL.subarray(0, n));
    if (R) R.set(this.outR.subarray(0, n));
    for (let i = 0; i < n; i++) {
      const a = Math.max(Math.abs(L[i]), R ? Math.abs(R[i]) : 0);
      if (a > this.peak) this.peak = a;
    }
    if (++this.quanta >= this.tickEvery) {
      // A silent output says so once.
      if (this.peak !== this.sentPeak) this.port.postMessage({ level: this.peak });
      this.sentPeak = this.peak;
      this.peak = 0;
      this.quanta = 0;
    }
    return true;
  }
}

registerProcessor("brezzo-voice", BrezzoVoice);
registerProcessor("brezzo-output", BrezzoOutput);
