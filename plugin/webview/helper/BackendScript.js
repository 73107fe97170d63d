// Injected into the page at document start, before any of its own scripts:
// the window.__JUCE__ backend the page talks through. Called with the name of
// the helper's message handler and the editor's initialisation data.
(function (handlerName, initialisationData) {
  var listeners = new Map();
  var nextToken = 1;
  var handler = window.webkit.messageHandlers[handlerName];
  var backend = {
    emitEvent: function (id, object) {
      handler.postMessage({ id: String(id), json: JSON.stringify(object === undefined ? null : object) });
    },
    addEventListener: function (id, fn) {
      id = String(id);
      if (!listeners.has(id)) listeners.set(id, new Map());
      var token = nextToken++;
      listeners.get(id).set(token, fn);
      return [id, token];
    },
    removeEventListener: function (token) {
      if (!Array.isArray(token)) return;
      var set = listeners.get(String(token[0]));
      if (set) set.delete(token[1]);
    },
    __deliver: function (id, text) {
      var set = listeners.get(id);
      if (!set || set.size === 0) return;
      var object;
      try { object = JSON.parse(text); } catch (e) { return; }
      Array.from(set.values()).forEach(function (fn) {
        try { fn(object); } catch (e) { console.error(e); }
      });
    }
  };
  Object.defineProperty(window, "__JUCE__", {
    value: Object.freeze({ backend: Object.freeze(backend), initialisationData: Object.freeze(initialisationData) }),
    writable: false, configurable: false });
})
