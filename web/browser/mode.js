// The page's browser mode: settings and learned controllers restored from
// storage, the splash's Start, Web MIDI input (every input, hot-plugged) and
// MIDI learn. The interface script hands it the page's own operations.
"use strict";

function BrezzoBrowserMode(page) {
  var A = BrezzoAudio, core = brezzoCore(), PARAMS = core.PARAMS;
  var SETTINGS_KEY = "ocarina-settings-v1";
  var LEARN_KEY = "ocarina-midi-learn-v1";
  var VEL = Math.fround(1 / 127);

  function $(id) { return document.getElementById(id); }
  function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
  function readJson(key) {
    try { return JSON.parse(localStorage.getItem(key) || "null"); } catch (e) { return null; }
  }
  function writeJson(key, v) {
    try { localStorage.setItem(key, JSON.stringify(v)); } catch (e) { /* storage is optional */ }
  }

  // ------------------------------------------------------------ stored settings

  var saved = readJson(SETTINGS_KEY);
  if (saved && typeof saved === "object") {
    Object.keys(PARAMS).forEach(function (k) {
      if (has(saved, k) && typeof saved[k] === "number" && isFinite(saved[k])) page.setP(k, saved[k], true);
    });
  }

  // ------------------------------------------------------------ MIDI learn

  // Controller number to slider id.
  var learned = {};
  var storedLearn = readJson(LEARN_KEY);
  if (storedLearn && typeof storedLearn === "object") {
    Object.keys(storedLearn).forEach(function (c) {
      var n = Number(c);
      if (n >= 0 && n < 120 && n === Math.floor(n) && has(page.sliders, storedLearn[c])) learned[n] = storedLearn[c];
    });
  }
  var armed = null, learning = false;
  var learnButtons = {};
  var learnBtn = $("learnBtn");

  function ccOf(k) {
    var c = Object.keys(learned).filter(function (n) { return learned[n] === k; })[0];
    return c === undefined ? -1 : +c;
  }

  function showLearn() {
    Object.keys(learnButtons).forEach(function (k) {
      var b = learnButtons[k], c = ccOf(k);
      b.classList.toggle("on", armed === k);
      b.textContent = armed === k ? "..." : c >= 0 ? "CC" + c : "learn";
      b.title = c >= 0 ? "Controller " + c + " moves this slider. Click to learn another." : "Click, then move a controller to drive this slider.";
    });
    learnBtn.classList.toggle("on", learning || armed !== null);
  }

  function arm(k) {
    armed = armed === k ? null : k;
    if (armed) page.flash("Move a controller for " + page.sliders[k].label);
    showLearn();
  }

  Object.keys(page.sliders).forEach(function (k) {
    var s = page.sliders[k];
    var b = document.createElement("button");
    b.className = "learnb";
    b.type = "button";
    b.addEventListener("click", function (e) {
      e.preventDefault();
      learning = false;
      arm(k);
    });
    s.input.parentElement.appendChild(b);
    learnButtons[k] = b;
    // In learn mode the slider the user touches is the one to learn.
    s.input.addEventListener("input", function () {
      if (learning && armed !== k) arm(k);
    });
  });

  learnBtn.addEventListener("click", function () {
    learning = !(learning || armed !== null);
    armed = null;
    if (learning) page.flash("Move a slider, then a controller");
    showLearn();
  });

  function learn(c) {
    Object.keys(learned).forEach(function (n) { if (learned[n] === armed) delete learned[n]; });
    learned[c] = armed;
    writeJson(LEARN_KEY, learned);
    page.flash("CC" + c + " now moves " + page.sliders[armed].label);
    armed = null;
    learning = false;
    showLearn();
  }

  $("exportLearn").addEventListener("click", function () {
    var text = JSON.stringify(learned, null, 2) + "\n";
    var a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([text], { type: "application/json" }));
    a.download = "brezzo-midi-learn.json";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 0);
  });

  $("clearLearn").addEventListener("click", function () {
    learned = {};
    armed = null;
    learning = false;
    try { localStorage.removeItem(LEARN_KEY); } catch (e) { /* storage is optional */ }
    showLearn();
    page.flash("Learned MIDI cleared");
  });

  ["learnBtn", "exportLearn", "clearLearn"].forEach(function (id) { $(id).hidden = false; });
  Array.prototype.forEach.call(document.querySelectorAll(".learn"), function (el) { el.hidden = false; });
  showLearn();

  // ------------------------------------------------------------ MIDI input

  // Host MIDI as the plug-in maps it (MIDI_MAP below, MPE_ZONE with "mpe"
  // on); a learned controller drives its slider instead.
  var zone = BrezzoBrowserMode.mpeZone();
  function receive(data) {
    if (!data || data.length < 1) return;
    // System exclusive: MIDI tuning messages, applied by the voice.
    if (data[0] === 0xf0) {
      A.send({ t: "sysex", d: Array.prototype.slice.call(data) });
      return;
    }
    var d1 = data[1] & 0x7f, d2 = data[2] & 0x7f;
    if ((data[0] & 0xf0) === 0xb0 && learnt(d1, d2)) return;
    var P = page.values;
    if (P.mpe >= 0.5 && data[0] < 0xf0 && mpe(data[0] & 0xf0, data[0] & 0x0f, d1, d2)) return;
    var e = BrezzoBrowserMode.findMidi(data[0], d1, Math.round(P.breathCC));
    if (e) actions[e.action](d1, d2);
  }

  // A member channel's notes and expression, and the zone's registered
  // parameters; false for what plays as without MPE.
  function mpe(st, ch, d1, d2) {
    if (st === 0xb0) {
      var r = zone.control(ch, d1, d2);
      if (r) {
        if (r.bend) page.setP("mpeBend", r.bend);
        return true;
      }
    }
    if (!zone.isMember(ch)) return false;
    switch (st) {
      case 0x90:
        if (d2 > 0) noteOn(d1 + SHIFT, Math.fround(d2 * VEL), ch); else noteOff(d1 + SHIFT, ch);
        return true;
      case 0x80: noteOff(d1 + SHIFT, ch); return true;
      case 0xa0: A.send({ t: "chPress", c: ch, v: d2 / 127 }); return true;
      case 0xd0: A.send({ t: "chPress", c: ch, v: d1 / 127 }); return true;
      case 0xe0: A.send({ t: "chBend", c: ch, v: Math.max(-1, Math.min(1, (d2 * 128 + d1 - 8192) / 8192)) }); return true;
      case 0xb0:
        if (d1 !== 74) return false;
        A.send({ t: "chTimbre", c: ch, v: d2 / 127 });
        return true;
      default: return false;
    }
  }

  var SHIFT = BrezzoBrowserMode.NOTE_SHIFT;
  // Controller values are divided in single precision, as the plug-in does.
  var actions = {
    noteOn: function (d1, d2) { if (d2 > 0) noteOn(d1 + SHIFT, Math.fround(d2 * VEL)); else noteOff(d1 + SHIFT); },
    noteOff: function (d1) { noteOff(d1 + SHIFT); },
    polyPressure: function (d1, d2) { A.send({ t: "at", v: Math.min(1, d2 / 127) }); },
    channelPressure: function (d1) { A.send({ t: "at", v: Math.min(1, d1 / 127) }); },
    bend: function (d1, d2) { A.send({ t: "bend", v: Math.max(-1, Math.min(1, (d2 * 128 + d1 - 8192) / 8192)) }); },
    breath: function (d1, d2) { page.cc(Math.min(1, Math.fround(d2 / 127))); },
    channelBreath: function (d1) { page.cc(Math.min(1, Math.fround(d1 / 127))); },
    modWheel: function (d1, d2) { A.send({ t: "mod", v: Math.min(1, d2 / 127) }); },
    expression: function (d1, d2) { A.send({ t: "expr", v: Math.min(1, d2 / 127) }); },
    sustain: function (d1, d2) { A.send({ t: "sus", v: Math.fround(d2 / 127) >= 0.5 }); },
    panic: function () { panic(); },
  };

  // MIDI notes go to the engine as the host's do (a repeated note-on is a
  // note-on, every note-off is sent) and light their keys while held, on
  // any channel (MPE keys carry theirs; the rest are channel 0).
  var lit = {};
  function light(n, ch, on) {
    var id = n + "/" + ch;
    if (on) lit[id] = n; else delete lit[id];
    var still = Object.keys(lit).some(function (k) { return lit[k] === n; });
    var key = document.querySelector('#keys [data-n="' + n + '"]');
    if (key) key.classList.toggle("down", still);
  }
  function noteOn(n, v, ch) {
    ch = ch || 0;
    A.send(ch ? { t: "on", n: n, v: v, c: ch } : { t: "on", n: n, v: v });
    light(n, ch, true);
  }
  function noteOff(n, ch) {
    ch = ch || 0;
    A.send(ch ? { t: "off", n: n, c: ch } : { t: "off", n: n });
    if (has(lit, n + "/" + ch)) light(n, ch, false);
  }
  function panic() {
    $("panic").click();
    Object.keys(lit).forEach(function (k) { light(lit[k], +k.split("/")[1], false); });
  }

  // True when MIDI learn takes the controller: it is being learned, or it
  // drives a learned slider.
  function learnt(c, value) {
    if (armed && c < 120) {
      learn(c);
      return true;
    }
    if (has(learned, c)) {
      var r = PARAMS[learned[c]];
      page.setP(learned[c], r[0] + (value / 127) * (r[1] - r[0]));
      return true;
    }
    return false;
  }

  var dot = $("midiDot"), label = $("midi");
  function showInputs(names) {
    page.setMidiNames(names);
    label.textContent = names.length ? names.join(", ") : "none";
    dot.classList.toggle("on", names.length > 0);
  }

  function listen(access) {
    function scan() {
      var names = [];
      access.inputs.forEach(function (input) {
        // Assigning (not adding) keeps one handler per input across rescans.
        input.onmidimessage = function (e) { receive(e.data); };
        if (input.state !== "disconnected") names.push(input.name || "MIDI input");
      });
      showInputs(names);
    }
    access.onstatechange = scan;
    scan();
  }

  showInputs([]);
  // System exclusive carries the MIDI tuning messages; refused, everything
  // else still plays.
  function withoutSysex() {
    var msg = $("tuningMsg");
    msg.textContent = "MIDI tuning messages will be ignored: the browser did not allow system-exclusive MIDI.";
    msg.hidden = false;
    navigator.requestMIDIAccess().then(listen, function () { label.textContent = "not allowed"; });
  }
  if (navigator.requestMIDIAccess) {
    navigator.requestMIDIAccess({ sysex: true }).then(listen, withoutSysex);
  } else {
    label.textContent = "not available in this browser";
  }

  // ------------------------------------------------------------ splash

  var startBtn = $("start"), startError = $("startError");
  startBtn.addEventListener("click", function () {
    startBtn.disabled = true;
    startError.hidden = true;
    A.start().then(function () {
      $("splash").hidden = true;
    }, function (e) {
      startBtn.disabled = false;
      startError.textContent = e && e.message ? e.message : String(e);
      startError.hidden = false;
    });
  });

  // Offline once loaded: a service worker keeps the site's files.
  if (navigator.serviceWorker && /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register("offline.js").catch(function () { /* plays online only */ });
  }

  BrezzoBrowserMode.receive = receive;
}

// What each host MIDI message does, entry for entry as the plug-in's table
// (the build's tables.json holds it; a page test compares the two): status
// nibble, controller number for control changes (else -1), the "breathCC"
// choices it applies under (one bit per choice), action.
BrezzoBrowserMode.NOTE_SHIFT = 12;
BrezzoBrowserMode.NUM_BREATH_SOURCES = 5;
(function () {
  var ALL = 31, CC1 = 1 | 2, CC2 = 1 | 4, CC11 = 1 | 8, PRESSURE = 16;
  BrezzoBrowserMode.MIDI_MAP = [
    { status: 0x90, controller: -1, sources: ALL, action: "noteOn" },
    { status: 0x80, controller: -1, sources: ALL, action: "noteOff" },
    { status: 0xa0, controller: -1, sources: ALL & ~PRESSURE, action: "polyPressure" },
    { status: 0xa0, controller: -1, sources: PRESSURE, action: "breath" },
    { status: 0xd0, controller: -1, sources: ALL & ~PRESSURE, action: "channelPressure" },
    { status: 0xd0, controller: -1, sources: PRESSURE, action: "channelBreath" },
    { status: 0xe0, controller: -1, sources: ALL, action: "bend" },
    { status: 0xb0, controller: 1, sources: CC1, action: "breath" },
    { status: 0xb0, controller: 1, sources: ALL & ~CC1, action: "modWheel" },
    { status: 0xb0, controller: 2, sources: CC2, action: "breath" },
    { status: 0xb0, controller: 11, sources: CC11, action: "breath" },
    { status: 0xb0, controller: 11, sources: ALL & ~CC11, action: "expression" },
    { status: 0xb0, controller: 64, sources: ALL, action: "sustain" },
    { status: 0xb0, controller: 120, sources: ALL, action: "panic" },
    { status: 0xb0, controller: 123, sources: ALL, action: "panic" },
  ];
})();

BrezzoBrowserMode.findMidi = function (statusByte, d1, source) {
  var st = statusByte & 0xf0;
  var bit = 1 << (source >= 0 && source < BrezzoBrowserMode.NUM_BREATH_SOURCES ? source : 0);
  return BrezzoBrowserMode.MIDI_MAP.filter(function (e) {
    return e.status === st && (e.controller < 0 || e.controller === d1) && (e.sources & bit) !== 0;
  })[0];
};

// The lower MPE zone as the plug-in keeps it: member channels 2 to
// members + 1, set by the configuration message (registered parameter 6) on
// channel 1; registered parameter 0 on a member channel is its bend range.
BrezzoBrowserMode.mpeZone = function () {
  var NONE = 0x3fff, members = 15, rpn = [];
  for (var c = 0; c < 16; c++) rpn.push(NONE);
  function isMember(ch) { return ch > 0 && ch <= members; }
  return {
    isMember: isMember,
    members: function () { return members; },
    // Controllers 101, 100 and 6: null for any other; else what changed
    // ({ bend: semitones } when the bend range is to be set).
    control: function (ch, c, v) {
      if (c === 101) { rpn[ch] = ((v & 0x7f) << 7) | (rpn[ch] & 0x7f); return {}; }
      if (c === 100) { rpn[ch] = (rpn[ch] & ~0x7f) | (v & 0x7f); return {}; }
      if (c !== 6) return null;
      if (rpn[ch] === 6 && ch === 0) {
        members = Math.min(15, v);
        return { bend: 48 };
      }
      if (rpn[ch] === 0 && isMember(ch)) return { bend: Math.max(1, Math.min(96, v)) };
      return {};
    },
  };
};
