// The page's audio module outside the plug-in: the bridge's module, whose
// messages go to the browser's own engine (backend.js), with the parts that
// differ from a plug-in host: audio starts on the user's gesture, and copied
// text goes to the browser's clipboard. Loaded after bridge.js.
"use strict";

BrezzoAudio = (function (bridge) {
  var m = Object.assign({}, bridge);
  // A browser that cannot open an output leaves its context suspended and the
  // resume unanswered (Firefox without a sound server does), so Start gives
  // up after this long rather than waiting in silence.
  var START_SECONDS = 5;
  var FIX_DEVICE = " Check that a sound device or sound server is available and not held by another program," +
    " then press Start again (if it stays silent, restart the browser).";

  // What went wrong, in words, and what the user can do about it.
  function explain(e) {
    var name = e && e.name, reason = (e && e.message ? e.message : String(e)).replace(/\.$/, "");
    if (name === "NotAllowedError" || name === "SecurityError") {
      return "The browser would not start audio for this page (" + reason + ")." +
        " Allow sound for this page in the browser's site settings, then press Start again.";
    }
    // Errors from the browser's audio itself, or its context left not running.
    if (name === "StartTimeout" || e instanceof DOMException || /^audio did not start/.test(reason)) {
      return "No audio output could be opened: " + reason + "." + FIX_DEVICE;
    }
    return "Audio could not start: " + reason + ". Reload the page and press Start again.";
  }

  function timeout() {
    var e = new Error("the browser's audio did not start within " + START_SECONDS + " seconds");
    e.name = "StartTimeout";
    return e;
  }

  m.native = false;
  m.start = function () {
    bridge.start();
    var timer = null;
    var started = new Promise(function (resolve) { resolve(BrezzoBrowser.start()); });
    var late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () {
        reject(timeout());
        // Closing ends the waiting start, which then forgets this context.
        var c = BrezzoBrowser.context();
        if (c && c.state !== "closed") c.close().catch(function () {});
      }, START_SECONDS * 1000);
    });
    return Promise.race([started, late]).then(function () {
      clearTimeout(timer);
    }, function (e) {
      clearTimeout(timer);
      throw new Error(explain(e));
    });
  };
  m.started = function () { return BrezzoBrowser.started(); };
  m.copyText = function (text) {
    if (!navigator.clipboard || !navigator.clipboard.writeText) return Promise.reject(new Error("no clipboard"));
    return navigator.clipboard.writeText(text);
  };
  return m;
})(BrezzoAudio);
