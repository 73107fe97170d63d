// The page's sound outside the plug-in: the engine compiled to WebAssembly in
// an AudioWorklet, the room in the browser's convolver and the output stage in
// a second worklet. It plays the plug-in's side of the bridge protocol, so the
// page's bridge script and interface run unchanged: it takes the "toPlugin"
// messages and sends "fromPlugin" ticks with the display data. Loaded before
// bridge.js.
"use strict";

var BrezzoBrowser = (function () {
  var core = brezzoCore();
  var IDS = Object.keys(core.PARAMS);
  var params = IDS.map(function (k) { return core.PARAMS[k][2]; });
  // Values the page has set; the rest stay at the engine's own defaults.
  var touched = IDS.map(function () { return false; });
  function given(p, t) { return p.map(function (v, i) { return t[i] ? v : null; }); }
  var listeners = [];
  var ctx = null, graph = null, starting = null, module = null;
  var level = 0, loadShown = false;
  var ROOM_SECONDS = 0.033;
  var EQUAL = "12-tone equal temperament";
  // The tuning the voice plays, as the voice's "tuning" message; null: equal temperament.
  var tuning = null, tuningDesc = EQUAL;
  var scalaReader = null;

  function emit(o) { listeners.forEach(function (f) { f(o); }); }

  function loadModule() {
    if (!module) {
      module = fetch("brezzo.wasm")
        .then(function (r) {
          if (!r.ok) throw new Error("brezzo.wasm: " + r.status);
          return r.arrayBuffer();
        })
        .then(function (b) { return WebAssembly.compile(b); });
    }
    return module;
  }

  function instance(mod) {
    var x = null;
    // The C library looks up the environment when the Scala reader first
    // reads text: there is none (no variables, no bytes).
    function noEnvironment(count, bytes) {
      var v = new Uint32Array(x.memory.buffer);
      v[count >> 2] = 0;
      v[bytes >> 2] = 0;
      return 0;
    }
    x = new WebAssembly.Instance(mod, {
      env: { emscripten_notify_memory_growth: function () {} },
      wasi_snapshot_preview1: {
        proc_exit: function () {},
        environ_sizes_get: noEnvironment,
        environ_get: function () { return 0; }
      }
    }).exports;
    x._initialize();
    return x;
  }

  // The room's response for this size at this rate, made by the engine
  // module's own synthesis (the plug-in's code) in a main-thread instance.
  function roomBuffer(c, mod, size) {
    var x = instance(mod);
    var len = x.brezzo_room_build(size, c.sampleRate);
    var buf = c.createBuffer(2, Math.max(1, len), c.sampleRate);
    if (len > 0) {
      var data = new Float32Array(x.memory.buffer, x.brezzo_room_data(), 2 * len);
      buf.copyToChannel(data.subarray(0, len), 0);
      buf.copyToChannel(data.subarray(len), 1);
    }
    return buf;
  }

  function cString(x, ptr) {
    var bytes = new Uint8Array(x.memory.buffer, ptr);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  }

  // Scala text read by the plug-in's reader in a main-thread instance of the
  // module: the voice's "tuning" message, or the reader's refusal. Empty text
  // is a file not given.
  function readScala(mod, scl, kbm) {
    var x = scalaReader || (scalaReader = instance(mod));
    var cap = x.brezzo_scala_capacity();
    function put(text, ptr) {
      if (!text) return -1;
      var bytes = new TextEncoder().encode(text);
      if (bytes.length > cap) return cap + 1;
      new Uint8Array(x.memory.buffer, ptr, bytes.length).set(bytes);
      return bytes.length;
    }
    var sclLength = put(scl, x.brezzo_scala_scl()), kbmLength = put(kbm, x.brezzo_scala_kbm());
    if (!x.brezzo_scala_load(sclLength, kbmLength)) return { error: cString(x, x.brezzo_scala_error()) };
    return {
      desc: cString(x, x.brezzo_scala_description()),
      voice: {
        t: "tuning",
        offsets: Float64Array.from(new Float64Array(x.memory.buffer, x.brezzo_scala_offsets(), 128)),
        unmapped: Uint8Array.from(new Uint8Array(x.memory.buffer, x.brezzo_scala_unmapped(), 128)),
        fixed: x.brezzo_scala_fixed() === 1
      }
    };
  }

  function sendTuning(error) {
    emit({ t: "tuning", desc: tuningDesc, fixed: !!(tuning && tuning.fixed), error: error || "" });
  }

  function valueOf(p, k) {
    var i = IDS.indexOf(k);
    return p[i] === null ? core.PARAMS[k][2] : p[i];
  }

  function voiceNode(c, mod, opt) {
    return new AudioWorkletNode(c, "brezzo-voice", {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { module: mod, params: opt.params, score: opt.score || [], tuning: tuning, tickMs: core.TICK_MS }
    });
  }

  // voice -> output input 0 (dry); voice -> convolver -> output input 1 (room).
  // Two convolvers take turns so a new room crossfades in, as the plug-in's does.
  function build(c, mod, opt) {
    var voice = voiceNode(c, mod, opt);
    var output = new AudioWorkletNode(c, "brezzo-output", {
      numberOfInputs: 2, numberOfOutputs: 1, outputChannelCount: [2],
      channelCount: 2, channelCountMode: "explicit",
      processorOptions: { module: mod, wet: valueOf(opt.params, "wet"), tickMs: core.TICK_MS }
    });
    var rooms = [0, 1].map(function () {
      var conv = new ConvolverNode(c, { disableNormalization: true });
      var gain = new GainNode(c, { gain: 0 });
      voice.connect(conv);
      conv.connect(gain);
      gain.connect(output, 0, 1);
      return { conv: conv, gain: gain };
    });
    var g = { voice: voice, output: output, rooms: rooms, live: 0, size: -1 };
    setRoomSize(c, mod, g, valueOf(opt.params, "size"), 0);
    voice.connect(output, 0, 0);
    output.connect(c.destination);
    return g;
  }

  function setRoomSize(c, mod, g, size, fade) {
    if (Math.abs(size - g.size) < 1e-6) return;
    g.size = size;
    var next = fade ? 1 - g.live : g.live;
    g.rooms[next].conv.buffer = roomBuffer(c, mod, size);
    var t = c.currentTime;
    g.rooms.forEach(function (r, i) {
      r.gain.gain.cancelScheduledValues(t);
      if (fade) {
        r.gain.gain.setValueAtTime(r.gain.gain.value, t);
        r.gain.gain.linearRampToValueAtTime(i === next ? 1 : 0, t + fade);
      } else {
        r.gain.gain.setValueAtTime(i === next ? 1 : 0, t);
      }
    });
    g.live = next;
  }

  var roomTimer = null;
  function scheduleRoom() {
    // At most one rebuild per timer period while the size slider moves.
    if (roomTimer || !graph) return;
    roomTimer = setTimeout(function () {
      roomTimer = null;
      module.then(function (mod) { setRoomSize(ctx, mod, graph, params[IDS.indexOf("size")], 0.05); });
    }, ROOM_SECONDS * 1000);
  }

  function toVoice(m) { if (graph) graph.voice.port.postMessage(m); }

  function receive(o) {
    if (!o || typeof o !== "object") return;
    switch (o.t) {
      case "set": {
        var i = IDS.indexOf(o.k);
        var v = Number(o.v);
        if (i < 0 || v !== v) return;
        params[i] = v;
        touched[i] = true;
        toVoice({ t: "param", i: i, v: v });
        if (o.k === "wet" && graph) graph.output.port.postMessage({ t: "wet", v: v });
        if (o.k === "size") scheduleRoom();
        return;
      }
      case "on": toVoice({ t: "on", n: Math.trunc(Number(o.n)) || 0, v: Number(o.v) || 0, c: channel(o.c) }); return;
      case "off": toVoice({ t: "off", n: Math.trunc(Number(o.n)) || 0, c: channel(o.c) }); return;
      case "cc": case "at": case "bend": case "mod": case "expr": toVoice({ t: o.t, v: Number(o.v) || 0 }); return;
      // Web MIDI's MPE member channels (the browser mode's own messages).
      case "chBend": case "chPress": case "chTimbre": toVoice({ t: o.t, c: channel(o.c), v: Number(o.v) || 0 }); return;
      case "sus": toVoice({ t: "sus", v: o.v === true || (typeof o.v === "number" && o.v !== 0) }); return;
      case "panic": toVoice({ t: "panic" }); return;
      case "tuning":
        if (typeof o.scl !== "string" || typeof o.kbm !== "string") return;
        loadModule().then(function (mod) {
          var r = readScala(mod, o.scl, o.kbm);
          if (r.error !== undefined) {
            sendTuning(r.error);
            return;
          }
          tuning = r.voice;
          tuningDesc = r.desc;
          toVoice(tuning);
          sendTuning();
        }, function (e) { sendTuning(String(e && e.message || e)); });
        return;
      case "tuningReset":
        tuning = null;
        tuningDesc = EQUAL;
        toVoice({ t: "tuning", equal: true });
        sendTuning();
        return;
      // A system-exclusive message from Web MIDI: the voice applies tuning messages.
      case "sysex":
        if (Array.isArray(o.d) && o.d.length <= 1024) toVoice({ t: "sysex", d: Uint8Array.from(o.d) });
        return;
      // The page shows the load figure: each of its changes is then a reason for a tick.
      case "load":
        loadShown = o.v === true;
        toVoice({ t: "load", v: loadShown });
        return;
      default: return;
    }
  }

  // A MIDI channel, 0 to 15; 0 (not MPE) for anything else.
  function channel(c) {
    c = Math.trunc(Number(c));
    return c >= 0 && c < 16 ? c : 0;
  }

  function prepare(c) {
    return Promise.all([loadModule(), c.audioWorklet.addModule("browser/worklet.js")])
      .then(function (r) { return r[0]; });
  }

  function start() {
    if (starting) return starting;
    ctx = new AudioContext({ latencyHint: "interactive" });
    starting = prepare(ctx).then(function (mod) {
      graph = build(ctx, mod, { params: given(params, touched) });
      graph.output.port.onmessage = function (e) { level = Math.max(level, e.data.level); };
      graph.voice.port.onmessage = function (e) {
        if (e.data.t === "tuning") {
          // MIDI tuning messages set their own reference, and the voice's table is theirs now.
          tuning = { t: "tuning", offsets: e.data.offsets, unmapped: e.data.unmapped, fixed: true };
          tuningDesc = new TextDecoder().decode(e.data.desc);
          sendTuning();
          return;
        }
        emit({ t: "tick", level: level, rate: ctx.sampleRate, viz: e.data.viz, wave: e.data.wave });
        level = 0;
      };
      toVoice({ t: "load", v: loadShown });
      return ctx.resume();
    }).then(function () {
      if (ctx.state !== "running") throw new Error("audio did not start: " + ctx.state);
    }).catch(function (e) {
      // A failed start leaves nothing behind, so the next Start begins afresh.
      starting = null;
      if (ctx.state !== "closed") ctx.close().catch(function () {});
      throw e;
    });
    return starting;
  }

  // Renders a scripted phrase offline through the same graph: `score` holds
  // [frame, message] pairs in the voice's messages ("on", "off", "param"...).
  // Resolves to the two output channels and the limiter's delay in samples.
  // With `voiceOnly` the voice plays straight out (no room, no output stage).
  function renderOffline(opt) {
    var c = new OfflineAudioContext({ numberOfChannels: 2, length: opt.frames, sampleRate: opt.rate });
    var p = params.slice(), t = touched.slice();
    Object.keys(opt.set || {}).forEach(function (k) {
      p[IDS.indexOf(k)] = opt.set[k];
      t[IDS.indexOf(k)] = true;
    });
    p = given(p, t);
    return prepare(c).then(function (mod) {
      if (opt.voiceOnly) voiceNode(c, mod, { params: p, score: opt.score }).connect(c.destination);
      else build(c, mod, { params: p, score: opt.score });
      return c.startRendering();
    }).then(function (buf) {
      return { left: buf.getChannelData(0), right: buf.getChannelData(1) };
    });
  }

  window.__JUCE__ = {
    backend: {
      emitEvent: function (id, o) { if (id === "toPlugin") receive(o); },
      addEventListener: function (id, f) { if (id === "fromPlugin") listeners.push(f); return [id, listeners.length - 1]; }
    },
    initialisationData: {}
  };

  return {
    start: start,
    started: function () { return !!ctx && ctx.state === "running"; },
    context: function () { return ctx; },
    // The values the engine has (or gets at Start), by parameter id.
    params: function () {
      var o = {};
      IDS.forEach(function (k, i) { o[k] = params[i]; });
      return o;
    },
    renderOffline: renderOffline,
    // What the page shows of the tuning, sent as the plug-in sends it.
    tuning: function () { return { desc: tuningDesc, fixed: !!(tuning && tuning.fixed) }; }
  };
})();
