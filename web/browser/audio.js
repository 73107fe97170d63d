// The page's audio module outside the plug-in: the bridge's module, whose
// messages go to the browser's own engine (backend.js), with the parts that
// differ from a plug-in host: audio starts on the user's gesture, and copied
// text goes to the browser's clipboard. Loaded after bridge.js.
"use strict";

BrezzoAudio = (function (bridge) {
  var m = Object.assign({}, bridge);
  m.native = false;
  m.start = function () {
    bridge.start();
    return BrezzoBrowser.start();
  };
  m.started = function () { return BrezzoBrowser.started(); };
  m.copyText = function (text) {
    if (!navigator.clipboard || !navigator.clipboard.writeText) return Promise.reject(new Error("no clipboard"));
    return navigator.clipboard.writeText(text);
  };
  return m;
})(BrezzoAudio);
