// The page's audio module inside the plug-in: the plug-in makes every sound,
// so this only passes messages, keeps the latest display data and turns the
// waveform of each tick into the smoothed spectrum the page draws.
//
// The plug-in sends a tick only when something changed (and a few more while
// the spectrum's smoothing settles), with the waveform as base64 text of
// little-endian 32-bit floats; arrays of numbers are read too. A tick whose
// waveform is the one already held steps the smoothing without a new FFT.
"use strict";

var BrezzoAudio = (function () {
  var J = window.__JUCE__;
  var B = J && J.backend ? J.backend : null;

  var stateCb = null, vizCb = null, tuningCb = null;
  var lvl = 0, rate = 48000, waveText = null, spec = null;
  // The dB of the held waveform's FFT, which the smoothing moves towards.
  var target = null;
  var ALIVE_MS = 1000;

  var N = brezzoCore().WAVE_SIZE, HALF = N / 2;
  // The spectrum keeps 0.6 of itself per 33 ms, whatever the tick interval.
  var KEEP = Math.pow(0.6, brezzoCore().TICK_MS / brezzoCore().SMOOTHING_STEP_MS);
  var re = new Float32Array(N), im = new Float32Array(N), win = new Float32Array(N);
  for (var i = 0; i < N; i++) win[i] = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (N - 1));

  // Where the plug-in asks for it, each message goes as JSON text, which it
  // parses with a parser of its own choosing.
  var AS_TEXT = !!(J && J.initialisationData && J.initialisationData.messagesAsText &&
                   J.initialisationData.messagesAsText[0]);

  function emit(o) {
    if (B) B.emitEvent("toPlugin", AS_TEXT ? JSON.stringify(o) : o);
  }

  // In-place radix-2 FFT of re/im. The twiddle advances by complex
  // multiplication: one sin/cos per pass instead of a table.
  function fft() {
    var i, j, k, m, len, bit, t;
    for (i = 1, j = 0; i < N; i++) {
      bit = N >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        t = re[i]; re[i] = re[j]; re[j] = t;
        t = im[i]; im[i] = im[j]; im[j] = t;
      }
    }
    for (len = 2; len <= N; len <<= 1) {
      var ang = -2 * Math.PI / len, wr = Math.cos(ang), wi = Math.sin(ang), h = len >> 1;
      for (i = 0; i < N; i += len) {
        var cr = 1, ci = 0;
        for (k = i; k < i + h; k++) {
          m = k + h;
          var tr = re[m] * cr - im[m] * ci;
          var ti = re[m] * ci + im[m] * cr;
          re[m] = re[k] - tr; im[m] = im[k] - ti;
          re[k] += tr; im[k] += ti;
          var nr = cr * wr - ci * wi;
          ci = cr * wi + ci * wr;
          cr = nr;
        }
      }
    }
  }

  function analyse() {
    for (var i = 0; i < N; i++) {
      re[i] = held[i] * win[i];
      im[i] = 0;
    }
    fft();
    if (!target) target = new Float64Array(HALF);
    var norm = 4 / (N * N);
    for (var b = 0; b < HALF; b++) {
      var power = (re[b] * re[b] + im[b] * im[b]) * norm;
      target[b] = 10 * Math.log10(power + 1e-14);
    }
  }

  function smooth() {
    if (!spec) {
      spec = new Float32Array(HALF);
      spec.fill(-120);
    }
    for (var b = 0; b < HALF; b++) spec[b] = KEEP * spec[b] + (1 - KEEP) * target[b];
  }

  // The held waveform is one kept array, so a tick leaves nothing behind for
  // the collector; `waveSerial` tells the page a new one is in it.
  var bytes = new Uint8Array(4 * N), view = new DataView(bytes.buffer);
  var held = new Float32Array(N), incoming = new Float32Array(N), waveSerial = 0;
  var SEXTET = new Int8Array(128).fill(-1);
  var ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (var c = 0; c < 64; c++) SEXTET[ALPHABET.charCodeAt(c)] = c;
  var B64_LENGTH = 4 * Math.ceil(4 * N / 3), PADS = (3 - (4 * N) % 3) % 3;

  // Base64 of exactly N little-endian floats into `incoming`; false for anything else.
  function decodeWave(text) {
    if (text.length !== B64_LENGTH) return false;
    for (var p = 1; p <= PADS; p++) if (text.charCodeAt(B64_LENGTH - p) !== 61) return false;
    var out = 0, acc = 0, bits = 0, end = B64_LENGTH - PADS;
    for (var i = 0; i < end; i++) {
      var code = text.charCodeAt(i), v = code < 128 ? SEXTET[code] : -1;
      if (v < 0) return false;
      acc = ((acc << 6) | v) & 0xffffff;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes[out++] = (acc >> bits) & 0xff;
      }
    }
    for (var j = 0; j < N; j++) incoming[j] = view.getFloat32(4 * j, true);
    return true;
  }

  // The newest N numbers into `incoming`; false when there are fewer (the FFT would read past the end).
  function waveFromArray(a) {
    if (!a || typeof a.length !== "number" || a.length < N) return false;
    for (var i = 0, from = a.length - N; i < N; i++) incoming[i] = a[from + i];
    return true;
  }

  function sameWave() {
    if (waveSerial === 0) return false;
    for (var i = 0; i < N; i++) {
      if (incoming[i] !== held[i] && !(incoming[i] !== incoming[i] && held[i] !== held[i])) return false;
    }
    return true;
  }

  // One tick's waveform: analysed when new, and the smoothing steps either way.
  function takeWave(m) {
    if (typeof m === "string") {
      if (m === waveText) { smooth(); return; }
      if (!decodeWave(m)) return;
      waveText = m;
    } else {
      if (!waveFromArray(m)) return;
      waveText = null;
      if (sameWave()) { smooth(); return; }
    }
    held.set(incoming);
    waveSerial++;
    analyse();
    smooth();
  }

  if (B) {
    B.addEventListener("fromPlugin", function (m) {
      if (typeof m === "string") {
        try { m = JSON.parse(m); } catch (e) { return; }
      }
      if (!m || typeof m !== "object") return;
      if (m.t === "state") {
        if (stateCb) stateCb(m.p);
      } else if (m.t === "tuning") {
        if (tuningCb) tuningCb({ desc: String(m.desc || ""), fixed: !!m.fixed, error: String(m.error || "") });
      } else if (m.t === "tick") {
        if (typeof m.level === "number") lvl = m.level;
        if (typeof m.rate === "number" && m.rate > 0) rate = m.rate;
        if (m.wave) takeWave(m.wave);
        if (m.viz && vizCb) vizCb(Float32Array.from(m.viz));
      }
    });
  }

  return {
    native: true,
    send: function (m) {
      if (m && m.t === "p") emit({ t: "set", k: m.k, v: m.v });
      else emit(m);
    },
    start: function () {
      emit({ t: "ready" });
      // The heartbeat by which the editor can tell a live page from a hung one.
      if (B) setInterval(function () { emit({ t: "alive" }); }, ALIVE_MS);
      return Promise.resolve();
    },
    // Whether the page shows the audio load: only then must every change of it be sent.
    showLoad: function (on) { emit({ t: "load", v: !!on }); },
    onState: function (f) { stateCb = f; },
    onViz: function (f) { vizCb = f; },
    rate: function () { return rate; },
    level: function () { return lvl; },
    // The held waveform (overwritten by the next new one) and its number.
    wave: function () { return waveSerial > 0 ? held : null; },
    waveSerial: function () { return waveSerial; },
    spectrum: function () { return spec; },
    started: function () { return true; },
    setRoom: function (w, s) {
      emit({ t: "set", k: "wet", v: w });
      emit({ t: "set", k: "size", v: s });
    },
    setVolume: function (v) { emit({ t: "set", k: "vol", v: v }); },
    copyText: function (text) {
      emit({ t: "copy", text: text });
      return Promise.resolve();
    },
    // Scala scale and keyboard mapping text ("" for none); the answer comes
    // to onTuning, as does the tuning a restored session brings.
    loadTuning: function (scl, kbm) { emit({ t: "tuning", scl: scl, kbm: kbm }); },
    resetTuning: function () { emit({ t: "tuningReset" }); },
    onTuning: function (f) { tuningCb = f; }
  };
})();
