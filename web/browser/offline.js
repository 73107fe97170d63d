// The site's service worker: every file the page loads is kept, so the page
// opens and plays with the server gone. The network comes first, so a rebuilt
// site is picked up as soon as the server is back.
"use strict";

var CACHE = "brezzo-site";

self.addEventListener("install", function () { self.skipWaiting(); });
self.addEventListener("activate", function (e) { e.waitUntil(self.clients.claim()); });

self.addEventListener("fetch", function (e) {
  var req = e.request;
  if (req.method !== "GET" || new URL(req.url).origin !== self.location.origin) return;
  e.respondWith(fetch(req).then(function (res) {
    if (res.ok) {
      var copy = res.clone();
      caches.open(CACHE).then(function (c) { return c.put(req, copy); });
    }
    return res;
  }, function () {
    return caches.open(CACHE).then(function (c) { return c.match(req); }).then(function (hit) {
      return hit || Response.error();
    });
  }));
});
