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

self.addEventListener("install", (event) => {
  // "no-cache": the files as they are now, from the server (asked whether they changed, so a
  // second download only where they did), never an older build's from the browser's cache.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((name) => new Request(name, {cache: "no-cache"}))))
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
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, {ignoreSearch: true}))
    .then((kept) => kept || fetch(event.request)));
});
