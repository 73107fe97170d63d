// The editor page's interface: parameter controls, the keyboard, wheels and
// pad, the displays, the help overlay and its tools. Inside the plug-in the
// plug-in's parameters are the truth; this page only mirrors and sets them.
//
// One closure of small parts, each built by its own function and talking to
// the others only through what it returns: settings (the parameter values),
// controls (sliders and buttons that show and set them), keyboard, wheels and
// pad (playing), displays (readouts and canvases), help and tools. The
// start-up at the end wires them together.
"use strict";

(function () {
  var core = brezzoCore();
  var PARAMS = core.PARAMS, TYPES = core.TYPES, VIZ = core.VIZ, WAVE_SIZE = core.WAVE_SIZE;
  var BREATH_SOURCES = core.BREATH_SOURCES;
  var A = BrezzoAudio;
  var VERSION = "1.1"; // the build stamps the project's version here

  var J = window.__JUCE__;
  var IN_DAW = !!(J && J.initialisationData && J.initialisationData.inDaw && J.initialisationData.inDaw[0]);

  var SETTINGS_KEY = "ocarina-settings-v1";
  var KBVEL_KEY = "ocarina-kbvel";
  var NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

  function $(id) { return document.getElementById(id); }
  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }
  function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
  function noteName(n) {
    n = Math.round(n);
    return NAMES[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 1);
  }
  function isBlack(n) { return NAMES[((n % 12) + 12) % 12].length > 1; }
  function capture(el, e) {
    try { el.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
  }
  function forEachOf(selector, fn) { Array.prototype.forEach.call(document.querySelectorAll(selector), fn); }

  var flash = (function () {
    var flashEl = $("flash"), flashTimer = null;
    return function flash(text) {
      flashEl.textContent = text;
      flashEl.classList.add("show");
      clearTimeout(flashTimer);
      flashTimer = setTimeout(function () { flashEl.classList.remove("show"); }, 1800);
    };
  })();

  // ================================================================ settings
  // The parameter values as this page knows them. Setting one sends it to the
  // plug-in (unless it came from there), tells every watcher and, unless
  // quiet, stores the values.

  var settings = (function () {
    function pct(v) { return Math.round(100 * v) + "%"; }
    function semis(v) { return Math.round(v) + " st"; }
    function hz1(v) { return v.toFixed(1) + " Hz"; }
    function times(v) { return "\u00d7" + v.toFixed(1); }
    function curve(v) { var r = Math.round(100 * v); return r > 0 ? "+" + r + "%" : r < 0 ? "\u2212" + -r + "%" : "0%"; }
    // The room's decay time; tests hold it to the one the room is built with.
    function roomSecs(v) { return (0.4 + 2.6 * v * v).toFixed(1) + " s"; }

    // Slider cards: box id, then [parameter, label, format, tooltip] rows.
    var GROUPS = [
      ["gTune", [
        ["sens", "Breath drift", pct, "Blowing harder makes a duct flute go sharp, softer goes flat. 100% is as much as the real instrument; 0% keeps the pitch steady whatever the breath."],
        ["skill", "Keep in tune", pct, "How much the player fixes that by ear, shading holes as they blow harder or softer. 0%: none, the pitch drifts with the breath; 100%: almost all of it."],
        ["bendRange", "Bend range", semis, "Pitch bend wheel range, in semitones. Bending is half-holing."],
        ["tuneA", "Tuning A", hz1, "Concert pitch: the frequency of A4."]
      ]],
      ["gArt", [
        ["tongue", "Attack", pct, "How sharply notes start, from a soft \"doo\" to a hard \"too\" (with velocity)."],
        ["chiff", "Chiff", pct, "The burst of air as the tongue lets the note go."],
        ["release", "Release", pct, "How notes end: 0% the tongue stops the air, 100% the breath fades away."],
        ["onset", "Slow onsets", pct, "Tongued notes take longer to speak, as a player's breath does: most on the low notes, less when played hard. 0%: every note speaks at once."]
      ]],
      ["gVib", [
        ["vib", "Depth", pct, "Vibrato from the start of every note. Aftertouch adds to it."],
        ["vibRate", "Rate", hz1, ""],
        ["autoVib", "Delayed", pct, "Vibrato that fades in as a note is held, the way players add it to long notes."],
        ["vibWidth", "Width", times, "Widens the vibrato's swing, in pitch and loudness together, up to four times."],
        ["mpeBend", "MPE bend", semis, "With MPE on, each note's own pitch bend range, in semitones. An MPE controller usually sets it itself."]
      ]],
      ["gSound", [
        ["noise", "Air", pct, "The breath noise."],
        ["inc", "Fingers", pct, "Fingers tapping the holes, and the tongue clicking."],
        ["life", "Life", pct, "The player's small unsteadiness: the tone colour, the breath and the vibrato wander slowly, and each note lands a little off pitch. 0%: steady as a machine."],
        ["breathCurve", "Breath curve", curve, "How the breath controller's travel becomes breath. Below 0% more breath comes early in the travel, above 0% later; the ends stay where they are."]
      ]],
      ["gOut", [
        ["wet", "Room", pct, ""],
        ["size", "Room size", roomSecs, ""],
        ["vol", "Volume", pct, ""]
      ]]
    ];

    var P = {};
    var watchers = [];

    function store() {
      try { localStorage.setItem(SETTINGS_KEY, JSON.stringify(P)); } catch (e) { /* storage is optional */ }
    }

    function set(k, v, quiet, fromHost) {
      if (has(PARAMS, k)) {
        v = Number(v);
        // A value that is no number at all would poison every later message.
        if (v !== v) return;
        v = clamp(v, PARAMS[k][0], PARAMS[k][1]);
      }
      P[k] = v;
      if (!fromHost) {
        if (k === "wet" || k === "size") A.setRoom(P.wet, P.size);
        else if (k === "vol") A.setVolume(v);
        else A.send({ t: "p", k: k, v: v });
      }
      watchers.forEach(function (w) { w(k, v); });
      if (!quiet) store();
    }

    return {
      GROUPS: GROUPS,
      values: P,
      set: set,
      store: store,
      watch: function (fn) { watchers.push(fn); },
      typeIndex: function () { return clamp(Math.round(P.type), 0, TYPES.length - 1); }
    };
  })();

  var P = settings.values, setP = settings.set;

  // ================================================================ controls
  // The slider cards, the instrument buttons and the dynamics switch.

  var controls = (function () {
    var sliders = {};
    var instButtons = [];
    var segButtons = {};

    function mark(buttons, index) {
      buttons.forEach(function (b) { b.classList.toggle("on", +b.dataset.v === index); });
    }

    // The filled part of a slider's track follows this, 0 to 1.
    function showSlider(s, k, v) {
      var r = PARAMS[k];
      s.input.value = String(v);
      s.input.style.setProperty("--fill", String((v - r[0]) / (r[1] - r[0])));
      s.value.textContent = s.fmt(v);
    }

    function buildSliders() {
      settings.GROUPS.forEach(function (g) {
        var box = $(g[0]);
        g[1].forEach(function (e) {
          var k = e[0], r = PARAMS[k];
          var row = document.createElement("label");
          row.className = "row";
          row.dataset.k = k;
          if (e[3]) row.title = e[3];
          var name = document.createElement("span");
          name.textContent = e[1];
          var input = document.createElement("input");
          input.type = "range";
          input.min = String(r[0]);
          input.max = String(r[1]);
          input.step = String((r[1] - r[0]) / 400);
          input.value = String(r[2]);
          var value = document.createElement("b");
          row.appendChild(name);
          row.appendChild(input);
          row.appendChild(value);
          box.appendChild(row);
          input.addEventListener("input", function () { setP(k, parseFloat(input.value)); });
          input.addEventListener("dblclick", function () { setP(k, r[2]); });
          sliders[k] = { input: input, value: value, fmt: e[2], label: e[1] };
        });
      });
    }

    // 40 by 24 icons; fill and stroke follow the button's text colour.
    var HOLES4 = function (y, r) {
      return [17, 21.5, 26, 30.5].map(function (x) { return '<circle cx="' + x + '" cy="' + y + '" r="' + r + '" stroke="none"/>'; }).join("");
    };
    var TUBE =
      '<rect x="3" y="8.8" width="34" height="6.4" rx="1" fill="none"/>' +
      '<rect x="3" y="8.8" width="8" height="6.4" fill-opacity="0.5" stroke="none"/>' +
      '<rect x="11.5" y="10.4" width="2.2" height="1.8" stroke="none"/>' + HOLES4(12, 1.3);
    var CONE =
      '<path d="M3 8.2L37 9.8V14.2L3 15.8Z" fill="none"/>' +
      '<path d="M3 8.2L11 8.576V15.424L3 15.8Z" fill-opacity="0.5" stroke="none"/>' +
      '<path d="M11 12H37" fill="none" stroke-dasharray="1.5 1.5" stroke-opacity="0.6"/>' +
      '<rect x="11.5" y="10.2" width="2.2" height="1.8" stroke="none"/>' + HOLES4(12, 1.3);
    var ICONS = [
      '<path d="M10 10.5H4V14H10" fill="none"/>' +
        '<ellipse cx="22" cy="12.3" rx="12" ry="7.5" fill="none"/>' +
        '<circle cx="18" cy="9.5" r="1.3" stroke="none"/><circle cx="22.5" cy="8.6" r="1.3" stroke="none"/>' +
        '<circle cx="27" cy="9.5" r="1.3" stroke="none"/><circle cx="21" cy="15" r="1.3" stroke="none"/>',
      '<path d="M8 10H2V14H8" fill="none"/>' +
        '<ellipse cx="22" cy="12" rx="14.5" ry="10" fill="none"/>' +
        '<circle cx="17" cy="8.5" r="1.5" stroke="none"/><circle cx="22" cy="7.4" r="1.5" stroke="none"/>' +
        '<circle cx="27" cy="8.5" r="1.5" stroke="none"/><circle cx="20" cy="16" r="1.5" stroke="none"/>' +
        '<circle cx="25.5" cy="16" r="1.5" stroke="none"/>',
      TUBE,
      TUBE,
      CONE,
      CONE,
      '<path d="M8 9H31L38 7.6V16.4L31 15H8C4.5 15 2 13.6 2 12S4.5 9 8 9Z" fill="none"/>' +
        '<path d="M8 9C4.5 9 2 10.4 2 12S4.5 15 8 15Z" fill-opacity="0.5" stroke="none"/>' +
        '<rect x="9" y="10.3" width="2.4" height="1.8" stroke="none"/>' +
        [15, 18.5, 22, 25.5].map(function (x) { return '<circle cx="' + x + '" cy="12" r="1.1" stroke="none"/>'; }).join("") +
        '<circle cx="28.5" cy="12" r="0.9" stroke="none"/>'
    ];

    function buildTypes() {
      var box = $("types");
      TYPES.forEach(function (t, i) {
        var b = document.createElement("button");
        b.className = "inst";
        b.dataset.v = String(i);
        b.innerHTML =
          '<svg viewBox="0 0 40 24" width="40" height="24" fill="currentColor" stroke="currentColor" stroke-width="1.4" aria-hidden="true">' +
          (ICONS[i] || ICONS[2]) + "</svg>";
        var name = document.createElement("span");
        name.textContent = t.name;
        b.appendChild(name);
        b.addEventListener("click", function () { setP("type", i); });
        box.appendChild(b);
        instButtons.push(b);
      });
    }

    // A row of buttons, one per value of a parameter.
    function buildSeg(boxId, k, choices) {
      var box = $(boxId);
      segButtons[k] = choices.map(function (s) {
        var b = document.createElement("button");
        b.textContent = s[0];
        b.dataset.v = String(s[1]);
        if (s[2]) b.title = s[2];
        b.addEventListener("click", function () { setP(k, s[1]); });
        box.appendChild(b);
        return b;
      });
    }

    settings.watch(function (k, v) {
      if (has(sliders, k)) showSlider(sliders[k], k, v);
      if (k === "type") mark(instButtons, Math.round(v));
      if (has(segButtons, k)) mark(segButtons[k], Math.round(v));
    });

    return {
      sliders: sliders,
      build: function () {
        buildSliders();
        buildTypes();
        buildSeg("srcs", "breathSrc", [["Velocity", 0], ["Mod", 1]]);
        buildSeg("breathCCs", "breathCC", [
          ["All", 0, "Controllers 1, 2 and 11 are all the breath."],
          ["1", 1, "Controller 1 is the breath; 11 is expression, 2 does nothing."],
          ["2", 2, "Controller 2 is the breath; 1 is the modulation wheel (vibrato), 11 expression."],
          ["11", 3, "Controller 11 is the breath; 1 is the modulation wheel (vibrato), 2 does nothing."],
          ["Pres", 4, "Channel and key pressure are the breath; 1 is the modulation wheel (vibrato), 11 expression."]
        ]);
        buildSeg("mpes", "mpe", [["Off", 0], ["On", 1, "Each note on its own channel (lower zone, channels 2 to 16) with its own bend, pressure as breath and CC74 as breath noise."]]);
      }
    };
  })();

  // ================================================================ keyboard
  // The on-screen keys and, outside a host, the computer keys. A note is
  // either down or not: pressing a down note again retongues it.

  var keyboard = (function () {
    var keysEl = $("keys");
    var KLO = Infinity, KHI = -Infinity;
    TYPES.forEach(function (t) { KLO = Math.min(KLO, t.lo); KHI = Math.max(KHI, t.hi); });
    while (isBlack(KLO)) KLO--;
    while (isBlack(KHI)) KHI++;

    var keyEls = {};
    var down = {};
    var kbPressed = false, curNote = -1;

    function buildKeyboard() {
      var whites = 0, n;
      for (n = KLO; n <= KHI; n++) if (!isBlack(n)) whites++;
      var w = 100 / whites, i = 0;
      for (n = KLO; n <= KHI; n++) {
        var k = document.createElement("div");
        k.dataset.n = String(n);
        if (isBlack(n)) {
          k.className = "key black";
          k.style.left = (i * w - 0.3 * w) + "%";
          k.style.width = (0.6 * w) + "%";
        } else {
          k.className = "key";
          k.style.left = (i * w) + "%";
          k.style.width = w + "%";
          i++;
          if (n % 12 === 0) {
            var cap = document.createElement("i");
            cap.textContent = noteName(n);
            k.appendChild(cap);
          }
        }
        var kc = document.createElement("b");
        kc.className = "kc";
        k.appendChild(kc);
        keysEl.appendChild(k);
        keyEls[n] = k;
      }
    }

    function relight() {
      var t = TYPES[settings.typeIndex()];
      for (var n = KLO; n <= KHI; n++) keyEls[n].classList.toggle("out", n < t.lo || n > t.hi);
      $("range").textContent = noteName(t.lo) + " to " + noteName(t.hi);
      labelTyping(t);
    }

    function on(n, v) {
      if (down[n]) A.send({ t: "off", n: n });
      down[n] = true;
      A.send({ t: "on", n: n, v: v });
      if (keyEls[n]) keyEls[n].classList.add("down");
    }

    function off(n) {
      if (!down[n]) return;
      down[n] = false;
      A.send({ t: "off", n: n });
      if (keyEls[n]) keyEls[n].classList.remove("down");
    }

    // After a panic the plug-in has let every note go: only the keys' look is left.
    function forgetDown() {
      Object.keys(down).forEach(function (n) {
        if (!down[n]) return;
        down[n] = false;
        if (keyEls[n]) keyEls[n].classList.remove("down");
      });
    }

    function keyAt(x, y) {
      var el = document.elementFromPoint(x, y);
      if (el && el.dataset && el.dataset.n === undefined && el.parentElement) el = el.parentElement;
      if (!el || !el.dataset || el.dataset.n === undefined) return -1;
      if (!el.classList.contains("key") || el.classList.contains("out")) return -1;
      return +el.dataset.n;
    }

    function keyVel(e) {
      var r = keysEl.getBoundingClientRect();
      return clamp((e.clientY - r.top) / r.height, 0.15, 1);
    }

    keysEl.addEventListener("pointerdown", function (e) {
      var n = keyAt(e.clientX, e.clientY);
      if (n < 0) return;
      e.preventDefault();
      capture(keysEl, e);
      kbPressed = true;
      curNote = n;
      on(n, keyVel(e));
    });
    keysEl.addEventListener("pointermove", function (e) {
      if (!kbPressed) return;
      var n = keyAt(e.clientX, e.clientY);
      if (n < 0 || n === curNote) return;
      on(n, keyVel(e));
      off(curNote);
      curNote = n;
    });
    function keysUp() {
      if (!kbPressed) return;
      kbPressed = false;
      if (curNote >= 0) off(curNote);
      curNote = -1;
    }
    keysEl.addEventListener("pointerup", keysUp);
    keysEl.addEventListener("pointercancel", keysUp);

    // ---------------------------------------------- computer keys (outside a host)

    // Two rows of a "musical typing" layout by physical key, semitone by
    // semitone: the lower letter row (black keys on the row above it) covers
    // C to E, the upper row F to the C two octaves above the start.
    var TYPING = [
      "KeyZ", "KeyS", "KeyX", "KeyD", "KeyC", "KeyV", "KeyG", "KeyB", "KeyH", "KeyN", "KeyJ", "KeyM",
      "Comma", "KeyL", "Period", "Semicolon", "Slash",
      "KeyQ", "Digit2", "KeyW", "Digit3", "KeyE", "Digit4", "KeyR", "KeyT", "Digit6", "KeyY", "Digit7",
      "KeyU", "KeyI", "Digit9", "KeyO", "Digit0", "KeyP", "Minus", "BracketLeft", "BracketRight"
    ];
    var TYPING_LABEL = { Comma: ",", Period: ".", Semicolon: ";", Slash: "/", Minus: "-", BracketLeft: "[", BracketRight: "]" };
    var typingBase = 60;
    var held = {};

    function typingLabel(code) {
      if (has(TYPING_LABEL, code)) return TYPING_LABEL[code];
      return code.replace(/^Key|^Digit/, "");
    }

    // Every range fits in the 37 semitones from the C at or below its lowest note.
    function labelTyping(t) {
      if (IN_DAW) return;
      typingBase = 12 * Math.floor(t.lo / 12);
      for (var n = KLO; n <= KHI; n++) keyEls[n].querySelector(".kc").textContent = "";
      TYPING.forEach(function (code, i) {
        var el = keyEls[typingBase + i];
        if (el) el.querySelector(".kc").textContent = typingLabel(code);
      });
    }

    function typingNote(code) {
      var i = TYPING.indexOf(code);
      return i < 0 ? -1 : typingBase + i;
    }

    function releaseTyping() {
      Object.keys(held).forEach(function (code) {
        var n = held[code];
        delete held[code];
        off(n);
      });
    }

    // Escape belongs to the help overlay; held modifiers leave the keys to the system.
    document.addEventListener("keydown", function (e) {
      if (e.key === "Escape" || IN_DAW || e.metaKey || e.ctrlKey || e.altKey) return;
      var n = typingNote(e.code);
      if (n < 0) return;
      e.preventDefault();
      if (e.repeat || has(held, e.code)) return;
      var el = keyEls[n];
      if (!el || el.classList.contains("out")) return;
      held[e.code] = n;
      on(n, wheels.keyVelocity());
    });
    document.addEventListener("keyup", function (e) {
      if (!has(held, e.code)) return;
      var n = held[e.code];
      delete held[e.code];
      off(n);
    });
    window.addEventListener("blur", releaseTyping);

    settings.watch(function (k) { if (k === "type") relight(); });

    return { build: buildKeyboard, forgetDown: forgetDown };
  })();

  // ================================================================ wheels and pad
  // The pitch wheel springs back; the mod wheel and the pad's height are the
  // breath controller, the pad's width the computer keys' velocity.

  var wheels = (function () {
    var wPitch = $("wPitch"), wMod = $("wMod");
    var pitchDrag = false, modPressed = false;

    function wheelPos(el, e) {
      var r = el.getBoundingClientRect(), h = r.height;
      return clamp(1 - (e.clientY - r.top - 0.06 * h) / (0.88 * h), 0, 1);
    }
    function showWheel(el, v) {
      el.firstElementChild.style.top = (clamp(1 - v, 0, 1) * 88) + "%";
    }

    function cc(v) {
      if (P.breathSrc < 0.5) {
        setP("breathSrc", 1);
        flash("Breath now follows the controller");
      }
      A.send({ t: "cc", v: v });
    }

    wMod.addEventListener("pointerdown", function (e) {
      e.preventDefault();
      capture(wMod, e);
      modPressed = true;
      var v = wheelPos(wMod, e);
      cc(v);
      showWheel(wMod, v);
    });
    wMod.addEventListener("pointermove", function (e) {
      if (!modPressed) return;
      var v = wheelPos(wMod, e);
      cc(v);
      showWheel(wMod, v);
    });
    // A cancelled drag simply ends; the wheel stays where it was, like on release.
    wMod.addEventListener("pointerup", function () { modPressed = false; });
    wMod.addEventListener("pointercancel", function () { modPressed = false; });

    function bendTo(e) {
      var v = wheelPos(wPitch, e);
      A.send({ t: "bend", v: 2 * v - 1 });
      showWheel(wPitch, v);
    }
    wPitch.addEventListener("pointerdown", function (e) {
      e.preventDefault();
      capture(wPitch, e);
      pitchDrag = true;
      bendTo(e);
    });
    wPitch.addEventListener("pointermove", function (e) {
      if (pitchDrag) bendTo(e);
    });
    function pitchUp() {
      if (!pitchDrag) return;
      pitchDrag = false;
      A.send({ t: "bend", v: 0 });
      showWheel(wPitch, 0.5);
      // The last tick's bend shows again until the next tick brings the new one.
      displays.refresh();
    }
    wPitch.addEventListener("pointerup", pitchUp);
    wPitch.addEventListener("pointercancel", pitchUp);

    // ---------------------------------------------- pad

    var pad = $("pad"), padDot = $("padDot");
    var padY = 0.5, padPressed = false;
    var kbVel = 0.8;

    (function () {
      var s = null;
      try { s = localStorage.getItem(KBVEL_KEY); } catch (e) { /* storage is optional */ }
      var v = s === null ? NaN : Number(s);
      if (v > 0 && v <= 1) kbVel = v;
    })();

    function drawPad() {
      padDot.style.left = (kbVel * 100) + "%";
      padDot.style.top = ((1 - padY) * 100) + "%";
      pad.title = "Expression: computer keys velocity " + Math.round(127 * kbVel) + ", breath " +
        Math.round(100 * padY) + "%. Up and down is the breath (like the mod wheel), left and right the velocity of the computer keys.";
    }

    function setPad(e) {
      var r = pad.getBoundingClientRect();
      padY = clamp(1 - (e.clientY - r.top) / r.height, 0, 1);
      kbVel = clamp((e.clientX - r.left) / r.width, 1 / 127, 1);
      try { localStorage.setItem(KBVEL_KEY, String(kbVel)); } catch (err) { /* storage is optional */ }
      cc(padY);
      drawPad();
    }

    pad.addEventListener("pointerdown", function (e) {
      e.preventDefault();
      capture(pad, e);
      padPressed = true;
      setPad(e);
    });
    pad.addEventListener("pointermove", function (e) { if (padPressed) setPad(e); });
    pad.addEventListener("pointerup", function () { padPressed = false; });
    pad.addEventListener("pointercancel", function () { padPressed = false; });

    return {
      build: drawPad,
      cc: cc,
      keyVelocity: function () { return kbVel; },
      // The plug-in's controller and bend; a pitch wheel held by the pointer stays where it is held.
      show: function (ccValue, bend) {
        showWheel(wMod, ccValue);
        if (!pitchDrag) showWheel(wPitch, (bend + 1) / 2);
      }
    };
  })();

  // ================================================================ displays
  // Note, cents and Hz, the tuner, spectrum and waveform, the load and MIDI
  // readouts. An animation frame draws what changed since the last one drawn;
  // frames stop once nothing is moving and start again with the next tick.
  // A web view painting in software pays for every painted frame a fresh
  // buffer over all it damaged, so the moving tuner is drawn with the ticks
  // (which repaint the graphs anyway), not on the frames in between.

  var displays = (function () {
    var HALF = WAVE_SIZE / 2;
    var viz = null, vizFresh = false, loadPeak = 0, centsS = 0;
    // A tick this late means they have stopped.
    var TICK_OVERDUE_MS = 1.5 * core.TICK_MS;
    // The load's peak keeps 0.999 of itself per 33 ms, about 0.97 a second.
    var LOAD_PEAK_KEEP = Math.pow(0.999, core.TICK_MS / core.SMOOTHING_STEP_MS);
    var readoutsAt = -Infinity, readoutsStale = false, resized = false;
    var loadShown = false;
    var midiNames = [];
    var noteEl = $("note"), centsEl = $("cents"), hzEl = $("hz"), loadEl = $("load");
    var tunerC = $("tuner"), specC = $("spec"), scopeC = $("scope");

    // Counts of what was actually drawn: canvases and readout texts.
    var draws = { tuner: 0, spec: 0, scope: 0, text: 0 };
    window.__brezzoDraws = draws;

    // What each canvas last showed, as one key of everything its picture depends on.
    var shown = { tuner: null, spec: null, scope: null };
    var texts = new Map();

    function setText(el, text) {
      if (texts.get(el) === text) return;
      texts.set(el, text);
      el.textContent = text;
      draws.text++;
    }

    var frameAsked = false;
    function wake() {
      if (frameAsked) return;
      frameAsked = true;
      requestAnimationFrame(frame);
    }

    // Height is checked too: a canvas whose displayed width happens to equal
    // its default pixel width (300) would otherwise keep its default height.
    function fit(c) {
      var d = window.devicePixelRatio || 1;
      var w = Math.round(c.clientWidth * d), h = Math.round(c.clientHeight * d);
      if (c.width !== w || c.height !== h) {
        c.width = w;
        c.height = h;
      }
      return d;
    }

    function drawTuner(sounding) {
      var d = fit(tunerC), w = tunerC.width, h = tunerC.height;
      // Centred on a whole device pixel: a dot that moves less than that is not drawn again.
      var dot = sounding ? [Math.round(w / 2 + clamp(centsS, -50, 50) / 100 * 0.96 * w), Math.abs(centsS) < 5] : null;
      var key = [w, h, d, dot].join();
      if (key === shown.tuner) return;
      shown.tuner = key;
      draws.tuner++;
      var g = tunerC.getContext("2d");
      g.clearRect(0, 0, w, h);
      g.fillStyle = "#3a2f22";
      g.fillRect(0, 0.45 * h, w, 0.1 * h);
      for (var t = -50; t <= 50; t += 10) {
        var x = w / 2 + (t / 100) * 0.96 * w;
        if (t === 0) {
          g.fillStyle = "#e8c27a";
          g.fillRect(x - d, 0.15 * h, 2 * d, 0.7 * h);
        } else {
          g.fillStyle = "#6b5a44";
          g.fillRect(x - d, 0.3 * h, 2 * d, 0.4 * h);
        }
      }
      if (dot) {
        g.fillStyle = dot[1] ? "#9fd28a" : "#f0a060";
        g.beginPath();
        g.arc(dot[0], h / 2, 0.28 * h, 0, 2 * Math.PI);
        g.fill();
      }
    }

    var GRID_HZ = [200, 500, 1000, 2000, 5000, 10000];
    var shownSpec = new Float32Array(HALF);
    function sameSpectrum(spec) {
      for (var i = 0; i < HALF; i++) if (spec[i] !== shownSpec[i]) return false;
      return true;
    }
    function drawSpectrum(spec) {
      var d = fit(specC), W = specC.width, H = specC.height;
      var key = [W, H, d, A.rate()].join();
      if (key === shown.spec && sameSpectrum(spec)) return;
      shown.spec = key;
      shownSpec.set(spec);
      draws.spec++;
      var g = specC.getContext("2d");
      var b = A.rate() / 2 / HALF, span = Math.log(120);
      g.clearRect(0, 0, W, H);
      g.fillStyle = "#3a2f22";
      GRID_HZ.forEach(function (fq) {
        g.fillRect(W * Math.log(fq / 100) / span - d / 2, 0, d, H);
      });
      g.strokeStyle = "#e8c27a";
      g.lineWidth = 1.5 * d;
      g.beginPath();
      var first = true;
      for (var i = 1; i < HALF; i++) {
        var fq = i * b;
        if (fq < 100) continue;
        if (fq > 12000) break;
        var x = W * Math.log(fq / 100) / span, y = H * (1 - (spec[i] + 110) / 110);
        if (first) { g.moveTo(x, y); first = false; } else g.lineTo(x, y);
      }
      g.stroke();
    }

    // From the first upward zero crossing in the first half, so a steady tone stands still.
    var shownWaveSerial = -1;
    // The bridge refills one array: its serial, not its identity, tells a new waveform.
    function drawWave(wave, serial) {
      var d = fit(scopeC), W = scopeC.width, H = scopeC.height;
      var key = [W, H, d].join();
      if (serial === shownWaveSerial && key === shown.scope) return;
      shownWaveSerial = serial;
      shown.scope = key;
      draws.scope++;
      var g = scopeC.getContext("2d");
      var start = 0;
      for (var j = 1; j < HALF; j++) {
        if (wave[j - 1] < 0 && wave[j] >= 0) { start = j; break; }
      }
      g.clearRect(0, 0, W, H);
      g.strokeStyle = "#c9a36a";
      g.lineWidth = 1.5 * d;
      g.beginPath();
      for (var k = 0; k < 700; k++) {
        var x = (k / 700) * W, y = H / 2 - wave[start + k] * 1.2 * H;
        if (k === 0) g.moveTo(x, y); else g.lineTo(x, y);
      }
      g.stroke();
    }

    function showLoad() {
      if (loadShown && viz) {
        setText(loadEl, Math.round(100 * viz[VIZ.load]) + "% (peak " + Math.round(100 * loadPeak) + "%)");
      }
    }

    // One frame's step of the smoothed cents. True while they still move: a
    // step that changes nothing means they have arrived.
    function stepCents() {
      var c = 1200 * Math.log2(viz[VIZ.freq] / viz[VIZ.targetFreq]);
      var before = centsS;
      if (isFinite(c)) centsS += 0.25 * (c - centsS);
      return centsS !== before;
    }

    function showReadouts() {
      var f = viz[VIZ.freq];
      var sounding = viz[VIZ.amp] > 0.01;
      setText(noteEl, noteName(viz[VIZ.note]));
      if (noteEl.classList.contains("idle") === sounding) noteEl.classList.toggle("idle", !sounding);
      setText(hzEl, sounding ? f.toFixed(1) : "\u00b7");
      if (sounding) {
        var ci = Math.round(centsS);
        setText(centsEl, (ci > 0 ? "+" : "") + (ci === 0 ? 0 : ci));
      } else {
        setText(centsEl, "\u00b7");
      }
      drawTuner(sounding);
    }

    // The readouts and tuner are shown at a frame that brings a tick, or, once
    // the ticks have stopped, at the pace they came at, until the cents arrive.
    function frame(now) {
      frameAsked = false;
      var moving = false;
      if (viz) {
        var fresh = vizFresh || resized;
        if (fresh) {
          wheels.show(viz[VIZ.cc], viz[VIZ.bend]);
          showLoad();
          vizFresh = false;
        }
        moving = stepCents();
        if (fresh || !(now - readoutsAt < TICK_OVERDUE_MS)) {
          showReadouts();
          readoutsAt = now;
          readoutsStale = false;
        } else {
          readoutsStale = readoutsStale || moving;
        }
        moving = moving || readoutsStale;
      }
      var spec = A.spectrum();
      if (spec) drawSpectrum(spec);
      var wave = A.wave();
      if (wave) drawWave(wave, A.waveSerial());
      resized = false;
      if (moving) wake();
    }

    // A canvas that changes size is drawn again at its new size.
    function onResize() {
      resized = true;
      wake();
    }
    if (typeof ResizeObserver === "function") {
      var observer = new ResizeObserver(onResize);
      [tunerC, specC, scopeC].forEach(function (c) { observer.observe(c); });
    }
    window.addEventListener("resize", onResize);

    function setupMidi() {
      // Inside the plug-in (and the stand-alone app) MIDI reaches the processor directly.
      midiNames = ["from the host"];
      $("midi").textContent = "from the host";
      $("midiDot").classList.add("on");
    }

    return {
      setupMidi: setupMidi,
      midiNames: function () { return midiNames; },
      setMidiNames: function (names) { midiNames = names; },
      loadPeak: function () { return loadPeak; },
      // The help overlay opened or closed: the load readout follows only while it shows.
      showLoad: function (on) {
        loadShown = on;
        A.showLoad(on);
        showLoad();
      },
      tick: function (v) {
        viz = v;
        vizFresh = true;
        loadPeak = Math.max(loadPeak * LOAD_PEAK_KEEP, v[VIZ.load]);
        wake();
      },
      // Shows the last tick's values again, drawn or not.
      refresh: function () {
        vizFresh = true;
        wake();
      },
      start: wake
    };
  })();

  // ================================================================ help and tools
  // The help overlay and, inside it, copy settings, revert and panic.

  (function () {
    var helpEl = $("help");
    function openHelp() {
      if (!helpEl.hidden) return;
      helpEl.hidden = false;
      displays.showLoad(true);
    }
    function closeHelp() {
      if (helpEl.hidden) return;
      helpEl.hidden = true;
      displays.showLoad(false);
    }

    $("helpBtn").addEventListener("click", openHelp);
    $("helpClose").addEventListener("click", closeHelp);
    helpEl.addEventListener("click", function (e) { if (e.target === helpEl) closeHelp(); });
    document.addEventListener("keydown", function (e) {
      if (e.key === "Escape" && !(e.metaKey || e.ctrlKey || e.altKey)) closeHelp();
    });

    function settingsText() {
      var midiNames = displays.midiNames(), loadPeak = displays.loadPeak();
      var lines = [
        "Brezzo " + VERSION + " | " + TYPES[settings.typeIndex()].name + " | breath from " +
          (P.breathSrc < 0.5 ? "velocity" : "controller") + " | breath CC " + BREATH_SOURCES[Math.round(P.breathCC)] +
          " | MPE " + (P.mpe < 0.5 ? "off" : "on")
      ];
      settings.GROUPS.forEach(function (g) {
        lines.push(g[1].map(function (e) { return e[1].toLowerCase() + " " + e[2](P[e[0]]); }).join(" | "));
      });
      lines.push("MIDI " + (midiNames.length ? midiNames.join(", ") : "none") + " | " + String(A.rate()) +
        " Hz | load peak " + Math.round(100 * loadPeak) + "%");
      lines.push("Notes: ");
      return lines.join("\n");
    }

    $("copy").addEventListener("click", function () {
      var text = settingsText();
      A.copyText(text).then(function () { flash("Settings copied"); },
        function () { window.prompt("Copy these settings", text); });
    });

    $("reset").addEventListener("click", function () {
      Object.keys(PARAMS).forEach(function (k) { setP(k, PARAMS[k][2], true); });
      settings.store();
      flash("Defaults restored");
    });

    $("panic").addEventListener("click", function () {
      A.send({ t: "panic" });
      keyboard.forgetDown();
    });
  })();

  // ================================================================ tuning
  // Scala files from the chooser or dropped on the page go to the audio
  // module as text; it answers with the tuning's name, whether it sets its
  // own pitch reference ("Tuning A" then does nothing) and any refusal.

  var tuning = (function () {
    var MAX_BYTES = 64 * 1024; // the plug-in refuses larger text too
    var descEl = $("tuningDesc"), msgEl = $("tuningMsg");

    function say(text) {
      msgEl.textContent = text;
      msgEl.hidden = !text;
    }

    function show(t) {
      if (t.error) {
        say(t.error);
      } else {
        say("");
        descEl.textContent = t.desc;
        descEl.title = t.desc;
      }
      var row = document.querySelector('#gTune .row[data-k="tuneA"]');
      if (row) row.classList.toggle("dim", !!t.fixed);
    }

    // A .scl and a .kbm, in either order, or one of them.
    function load(files) {
      var scl = null, kbm = null, wrong = null;
      Array.prototype.forEach.call(files, function (f) {
        var name = String(f.name || "").toLowerCase();
        if (/\.scl$/.test(name)) scl = f;
        else if (/\.kbm$/.test(name)) kbm = f;
        else wrong = f.name;
      });
      if (wrong !== null || (!scl && !kbm)) {
        say("Not a tuning file" + (wrong ? ": " + wrong : "") + ". Choose a Scala scale (.scl) and, if you like, a keyboard mapping (.kbm).");
        return;
      }
      if ((scl && scl.size > MAX_BYTES) || (kbm && kbm.size > MAX_BYTES)) {
        say("The file is too large for a tuning.");
        return;
      }
      function text(f) { return f ? f.text() : Promise.resolve(""); }
      Promise.all([text(scl), text(kbm)]).then(function (t) { A.loadTuning(t[0], t[1]); },
        function () { say("The file could not be read."); });
    }

    function build() {
      var box = $("tuning");
      // Without an audio module that tunes, there is nothing to offer.
      if (typeof A.loadTuning !== "function") { box.hidden = true; return; }
      var input = $("tuningFile");
      $("tuningLoad").addEventListener("click", function () { input.value = ""; input.click(); });
      input.addEventListener("change", function () { if (input.files && input.files.length) load(input.files); });
      $("tuningReset").addEventListener("click", function () { A.resetTuning(); });
      // The message lies over the displays: a click puts it away.
      msgEl.addEventListener("click", function () { say(""); });
      function isFiles(e) {
        var types = e.dataTransfer && e.dataTransfer.types;
        return !!types && Array.prototype.indexOf.call(types, "Files") >= 0;
      }
      document.addEventListener("dragover", function (e) {
        if (!isFiles(e)) return;
        e.preventDefault();
        document.body.classList.add("dropping");
      });
      document.addEventListener("dragleave", function (e) {
        if (e.relatedTarget === null) document.body.classList.remove("dropping");
      });
      document.addEventListener("drop", function (e) {
        document.body.classList.remove("dropping");
        if (!isFiles(e)) return;
        e.preventDefault();
        load(e.dataTransfer.files);
      });
      A.onTuning(show);
    }

    return { build: build, load: load, show: show };
  })();

  // ================================================================ start-up

  controls.build();
  $("ver").textContent = VERSION;
  keyboard.build();
  wheels.build();
  tuning.build();

  // MIDI learn does not exist here: no learn buttons, no learn help.
  ["learnBtn", "exportLearn", "clearLearn"].forEach(function (id) { $(id).hidden = true; });
  forEachOf(".learn", function (el) { el.hidden = true; });
  if (IN_DAW) forEachOf(".typing", function (el) { el.hidden = true; });

  // The defaults until the plug-in's state arrives; nothing is sent, so opening
  // the page never changes a setting the host or the musician made.
  Object.keys(PARAMS).forEach(function (k) { setP(k, PARAMS[k][2], true, true); });

  // Outside a plug-in the browser mode (its MIDI, MIDI learn, stored
  // settings and the splash's Start) takes over from here.
  var browserMode = !A.native && typeof BrezzoBrowserMode === "function";
  if (browserMode) {
    BrezzoBrowserMode({ sliders: controls.sliders, values: P, setP: setP, cc: wheels.cc, flash: flash,
      setMidiNames: displays.setMidiNames });
  } else {
    displays.setupMidi();
  }

  A.onState(function (p) {
    if (!p || typeof p !== "object") return;
    Object.keys(p).forEach(function (k) { if (has(PARAMS, k)) setP(k, p[k], true, true); });
  });
  A.onViz(displays.tick);
  if (!browserMode) {
    $("splash").hidden = true;
    $("start").addEventListener("click", function () { $("splash").hidden = true; });
    A.start();
  }

  displays.start();
})();
