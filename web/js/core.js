// The page's copy of the engine's tables: the parameters, of each
// instrument its name and sounding range, the display values' slots and the
// waveform's length. All must match the engine's own tables entry for entry
// (the web tests compare them with a dump of those).
"use strict";

var brezzoCore = (function () {
  // id: [minimum, maximum, default], in the plug-in's parameter order.
  var PARAMS = {
    type:      [0, 6, 0],
    breathSrc: [0, 1, 0],
    floor:     [0, 0.6, 0.2],
    sens:      [0, 2, 1],
    skill:     [0, 1, 0.75],
    vib:       [0, 1, 0.15],
    vibRate:   [3, 8, 5.2],
    autoVib:   [0, 1, 0.5],
    legato:    [0, 1, 1],
    tongue:    [0, 1, 0.6],
    release:   [0, 1, 0.5],
    slop:      [0, 1, 0.5],
    noise:     [0, 2, 1],
    chiff:     [0, 2, 1],
    inc:       [0, 2, 1],
    bendRange: [1, 12, 2],
    tuneA:     [415, 466, 440],
    vol:       [0, 1, 0.7],
    wet:       [0, 1, 0.3],
    size:      [0, 1, 0.4],
    life:      [0, 1, 0],
    vibWidth:  [1, 4, 1],
    onset:     [0, 1, 0],
    breathCC:  [0, 4, 0],
    breathCurve: [-1, 1, 0],
    mpe:       [0, 1, 0],
    mpeBend:   [1, 96, 48]
  };

  // Sounding ranges as MIDI note numbers; notes outside do not sound.
  var TYPES = [
    { name: "Ocarina",                lo: 69, hi: 89 },
    { name: "Bass Ocarina",           lo: 58, hi: 77 },
    { name: "Tin Whistle in C",       lo: 72, hi: 96 },
    { name: "Tin Whistle in D",       lo: 74, hi: 98 },
    { name: "Conical Whistle in D",   lo: 72, hi: 98 },
    { name: "Conic Tin Whistle in C", lo: 72, hi: 98 },
    { name: "Tenor Recorder",         lo: 60, hi: 86 }
  ];

  // The "breathCC" choices, in order.
  var BREATH_SOURCES = ["1, 2 and 11", "1", "2", "11", "Pressure"];

  // Each tick's display values arrive as one array; its slots by name.
  var VIZ = {};
  ["freq", "targetPitch", "breath", "amp", "breathS", "gate",
   "note", "load", "cc", "held", "targetFreq", "bend"].forEach(function (name, slot) { VIZ[name] = slot; });

  // Samples of the waveform each tick carries (a power of two: the spectrum's FFT length).
  var WAVE_SIZE = 2048;

  // Milliseconds between ticks while something changes; smoothing that steps
  // per tick derives its step from this, so its time constant stays the same.
  var TICK_MS = 99;
  // The period the page's smoothing constants are stated for (the former tick).
  var SMOOTHING_STEP_MS = 33;

  Object.keys(PARAMS).forEach(function (k) { Object.freeze(PARAMS[k]); });
  TYPES.forEach(Object.freeze);
  Object.freeze(BREATH_SOURCES);
  var core = Object.freeze({
    PARAMS: Object.freeze(PARAMS), TYPES: Object.freeze(TYPES), VIZ: Object.freeze(VIZ), WAVE_SIZE: WAVE_SIZE,
    TICK_MS: TICK_MS, SMOOTHING_STEP_MS: SMOOTHING_STEP_MS, BREATH_SOURCES: BREATH_SOURCES
  });

  return function brezzoCore() { return core; };
})();
