// Brelo's page without brelod: the page's own files are kept, so that the
// installed app opens and says what is missing; presses, and everything else
// under /api/, always go to brelod and never to the cache.
"use strict";

const CACHE = "brelo-page-1";
const FILES = ["/", "/app.js", "/style.css", "/manifest.webmanifest", "/icon.svg", "/icon-192.png", "/icon-512.png"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((key) => key !== CACHE).map((key) => caches.delete(key))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== "GET" || url.origin !== self.location.origin || url.pathname.startsWith("/api/")) {
    return;
  }
  // The pairing link opens the page itself.
  const key = url.pathname === "/pair" ? "/" : url.pathname;
  if (!FILES.includes(key)) return;
  // Fresh from brelod whenever it answers, so an update is seen at once; kept for when it does not.
  event.respondWith(fetch(event.request)
    .then((response) => {
      if (response.ok) {
        const copy = response.clone();
        event.waitUntil(caches.open(CACHE).then((cache) => cache.put(key, copy)));
      }
      return response;
    })
    .catch(() => caches.match(key).then((cached) => cached || Response.error())));
});
