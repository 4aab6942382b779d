// The page's service worker: keeps the page's files on the first visit and serves them from
// there, so the page runs offline. Each build has its own cache, named by the contents of
// what it keeps; a new build's worker fills its cache, then takes over and drops the old one.
// The build writes the version and the list in (web/page_files.cmake); the names are relative
// to this file, so the folder works at any path.
"use strict";
const VERSION = "@VERSION@";
const FILES = ["@FILES@"];
// Two copies of the page on one host (two paths) keep their files apart.
const PREFIX = "korvell " + self.registration.scope + " ";
const CACHE = PREFIX + VERSION;

// The cache, opened once for the worker's life rather than at every request.
let opened = null;
const cache = () => opened || (opened = caches.open(CACHE));

self.addEventListener("install", (event) => {
  // Where the browser can, the page's files come from the cache without this worker: the
  // browser looks them up itself, without waking the worker or running a script for every
  // file, which came to several milliseconds of every start. An address with parameters
  // (?seed-time=...) is not in the cache as it is and goes to the worker below.
  if (event.addRoutes) {
    const scope = new URL(self.registration.scope);
    const pattern = new URLPattern({protocol: scope.protocol.slice(0, -1), hostname: scope.hostname,
                                    port: scope.port, pathname: scope.pathname + "*", search: ""});
    event.waitUntil(event.addRoutes({condition: {urlPattern: pattern, requestMethod: "get"}, source: {cacheName: CACHE}})
      .catch(() => {}));
  }
  // "no-cache": the files as they are now, from the server (asked whether they changed, so a
  // second download only where they did), never an older build's from the browser's cache.
  event.waitUntil(cache()
    .then((kept) => kept.addAll(FILES.map((name) => new Request(name, {cache: "no-cache"}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith(PREFIX) && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  // The page's parameters (?seed-time=..., ?embed=1) are for the page: one file for all.
  event.respondWith(cache()
    .then((kept) => kept.match(event.request, {ignoreSearch: event.request.mode === "navigate"}))
    .then((kept) => kept || fetch(event.request)));
});
