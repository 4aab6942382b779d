// The page around the program: the canvas fitted to the room, the keys and buttons, full
// screen and the screensaver's hidden pointer, the screen kept awake, the link to a run, the
// event loop that runs the program a slice at a time, the ending, and the service worker
// that keeps the page for offline use.
"use strict";

var Module = (function () {
  const body = document.body;
  const stage = document.getElementById("stage");
  const canvas = document.getElementById("screen");
  const shrunk = document.getElementById("shrunk");
  const consoleText = document.getElementById("console");
  const wakeButton = document.getElementById("wake");
  const address = document.getElementById("address");
  const SLICE_MS = 12;  // the longest the program holds the page at a time
  const IDLE_MS = 3000;  // in full screen, the pointer and buttons go after this long unmoved

  const mod = {};
  let run = 0;
  let slept = false;
  let timer = 0;
  let firstPicture = 0;  // when the first picture was put on the canvas, from the navigation
  const channel = new MessageChannel();

  // The page's own parameters; the rest are the command line's options.
  const query = new URLSearchParams(location.search);
  const pageFlags = {};
  let pageError = "";
  for (const name of ["embed", "saver"]) {
    const value = query.get(name);
    if (value === null) continue;
    if (value !== "1" && value !== "0" && value !== "") pageError = `korvell: ${name} wants 1 or 0, not '${value}'\n`;
    pageFlags[name] = value !== "0";
  }
  if (pageFlags.embed) body.dataset.embed = "1";

  // --- The picture fitted to the room, in device pixels ---
  // The largest whole factor where it fills at least 60 % of the room (every program
  // pixel the same square of device pixels); else the picture fills the room: the browser's
  // nearest-pixel scaling above 1x, the area-averaged shrink below it (#shrunk), so that thin
  // lines and the countdown's digits fade rather than vanish.
  let shrink = null;  // the area-averaged shrink's taps, for the size #shrunk has
  let shrinkPending = false;

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = Math.min(stage.clientWidth * ratio / 640, stage.clientHeight * ratio / 480);
    const whole = Math.floor(room);
    let device, kind;
    if (whole >= 1 && whole / room >= 0.6) [device, kind] = [640 * whole, "whole"];
    else [device, kind] = [Math.max(1, Math.floor(640 * room)), room >= 1 ? "nearest" : "shrink"];
    const shown = kind === "shrink" ? shrunk : canvas;
    shown.style.width = device / ratio + "px";
    shown.style.height = device * 3 / 4 / ratio + "px";
    body.dataset.fit = kind;
    if (kind === "shrink") {
      const height = Math.max(1, Math.round(device * 3 / 4));
      if (!shrink || shrunk.width !== device || shrunk.height !== height) {
        shrunk.width = device;
        shrunk.height = height;
        shrink = {x: taps(640, device), y: taps(480, height), rows: new Float32Array(device * 480 * 3)};
      }
      pictureChanged();
    } else {
      shrink = null;
    }
  }

  // For each of `to` pixels, the `from` pixels it covers and how much of each.
  function taps(from, to) {
    const out = [];
    const step = from / to;
    for (let i = 0; i < to; ++i) {
      const start = i * step, end = start + step, list = [];
      for (let j = Math.floor(start); j < Math.min(from, Math.ceil(end)); ++j)
        list.push(j, (Math.min(end, j + 1) - Math.max(start, j)) / step);
      out.push(list);
    }
    return out;
  }

  function pictureChanged() {
    if (!shrink || shrinkPending) return;
    shrinkPending = true;
    requestAnimationFrame(drawShrunk);
  }

  function drawShrunk() {
    shrinkPending = false;
    if (!shrink) return;
    const source = canvas.getContext("2d").getImageData(0, 0, 640, 480).data;
    const w = shrunk.width, h = shrunk.height, rows = shrink.rows;
    for (let y = 0; y < 480; ++y) {
      for (let x = 0; x < w; ++x) {
        const t = shrink.x[x];
        let r = 0, g = 0, b = 0;
        for (let k = 0; k < t.length; k += 2) {
          const p = (y * 640 + t[k]) * 4, weight = t[k + 1];
          r += source[p] * weight;
          g += source[p + 1] * weight;
          b += source[p + 2] * weight;
        }
        const q = (y * w + x) * 3;
        rows[q] = r;
        rows[q + 1] = g;
        rows[q + 2] = b;
      }
    }
    const image = new ImageData(w, h);
    const out = image.data;
    for (let y = 0; y < h; ++y) {
      const t = shrink.y[y];
      for (let x = 0; x < w; ++x) {
        let r = 0, g = 0, b = 0;
        for (let k = 0; k < t.length; k += 2) {
          const q = (t[k] * w + x) * 3, weight = t[k + 1];
          r += rows[q] * weight;
          g += rows[q + 1] * weight;
          b += rows[q + 2] * weight;
        }
        const p = (y * w + x) * 4;
        out[p] = Math.round(r);
        out[p + 1] = Math.round(g);
        out[p + 2] = Math.round(b);
        out[p + 3] = 255;
      }
    }
    shrunk.getContext("2d").putImageData(image, 0, 0);
  }

  // --- Full screen: the whole page, so the buttons and the closing text come along ---
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch(() => {});
  }

  // In full screen, and always with ?saver=1: the pointer and the buttons hide when the
  // pointer has not moved for a while, and come back when it moves.
  let idleTimer = 0;
  function pointerMoved() {
    delete body.dataset.idle;
    clearTimeout(idleTimer);
    if (pageFlags.saver || document.fullscreenElement)
      idleTimer = setTimeout(() => { body.dataset.idle = "1"; }, IDLE_MS);
  }
  if (pageFlags.saver) {
    // Full screen needs a user's gesture: the first one asks for it.
    const ask = () => {
      document.removeEventListener("pointerdown", ask, true);
      document.removeEventListener("keydown", ask, true);
      if (!document.fullscreenElement) toggleFullscreen();
    };
    document.addEventListener("pointerdown", ask, true);
    document.addEventListener("keydown", ask, true);
  }

  // --- The screen kept awake while the program runs, unless switched off (remembered) ---
  const WAKE_KEY = "korvell-wake-lock";
  let wakeOff = false;
  try { wakeOff = localStorage.getItem(WAKE_KEY) === "off"; } catch (e) { /* storage refused: on */ }
  let wakeLock = null;

  function wakeState(state) {
    body.dataset.wakeLock = state;
    wakeButton.textContent = wakeOff ? "screen may sleep" : "screen on";
    wakeButton.setAttribute("aria-pressed", String(!wakeOff));
  }

  function takeWakeLock() {
    if (wakeOff) return wakeState("off");
    if (!navigator.wakeLock) return wakeState("unavailable");
    if (body.dataset.state !== "running" || document.visibilityState !== "visible" || wakeLock) return;
    wakeLock = "asking";
    navigator.wakeLock.request("screen").then((sentinel) => {
      if (wakeLock !== "asking" || wakeOff || body.dataset.state !== "running") {
        sentinel.release();
        if (wakeLock === "asking") wakeLock = null;
        return;
      }
      wakeLock = sentinel;
      wakeState("held");
      // The browser lets it go when the page is hidden: visible again, it is taken again.
      sentinel.addEventListener("release", () => {
        if (wakeLock !== sentinel) return;
        wakeLock = null;
        wakeState(wakeOff ? "off" : "released");
      });
    }, () => {
      if (wakeLock === "asking") wakeLock = null;
      wakeState("unavailable");
    });
  }

  function releaseWakeLock() {
    const held = wakeLock;
    wakeLock = null;
    if (held && held !== "asking") held.release();
    wakeState(wakeOff ? "off" : navigator.wakeLock ? "released" : "unavailable");
  }

  // --- The link to this run: its start and the keys' settings, as the options say them ---
  const DEFAULTS = {pause: 100, "display-length": 60, size: 24};
  function runLink() {
    const fact = (i) => mod._korvell_run_fact(run, i);
    const first = run ? fact(0) : -1;
    if (first < 0) return "";
    const kept = [...query].filter(([name]) => !["seed-time", "start-time", ...Object.keys(DEFAULTS)].includes(name));
    const two = (n) => String(n).padStart(2, "0");
    const time = `${two(Math.floor(first / 360000))}:${two(Math.floor(first / 6000) % 60)}:` +
                 `${two(Math.floor(first / 100) % 60)}.${two(first % 100)}`;
    const pairs = [[fact(1) ? "start-time" : "seed-time", time]];
    const settings = {pause: fact(2), "display-length": fact(3), size: fact(4)};
    for (const name of Object.keys(DEFAULTS))
      if (settings[name] !== DEFAULTS[name])
        pairs.push([name, name === "pause" ? String(settings[name] / 1000) : String(settings[name])]);
    const text = [...kept, ...pairs].map(([n, v]) => encodeURIComponent(n) + "=" +
                                                     encodeURIComponent(v).replace(/%3A/g, ":")).join("&");
    return location.origin + location.pathname + "?" + text;
  }

  function copyLink() {
    const link = runLink();
    if (!link) return;
    address.textContent = link;
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(link).then(() => { address.textContent = "copied: " + link; }, () => {});
  }

  // --- The program ---
  function withString(text, use) {
    const pointer = mod.allocateUTF8(text);
    try { return use(pointer); } finally { mod._free(pointer); }
  }

  function sendKey(key, code, modifiers) {
    if (!run) return 0;
    return withString(key, (k) => withString(code, (c) => mod._korvell_key(run, k, c, modifiers)));
  }

  function modifiersOf(event) {
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0) |
           (event.getModifierState && event.getModifierState("AltGraph") ? 16 : 0);
  }

  function showEnd(status, text) {
    consoleText.textContent = text;
    body.dataset.status = String(status);
    body.dataset.state = "ended";
    document.getElementById("restart").hidden = status === 2;
    releaseWakeLock();
    fit();
  }

  function finish() {
    showEnd(mod._korvell_status(run), mod.UTF8ToString(mod._korvell_console(run)));
    pictureChanged();
  }

  function schedule(ms) {
    if (ms < 0) finish();
    else if (ms === 0) channel.port2.postMessage(0);
    else {
      slept = true;
      timer = setTimeout(tick, ms);
    }
  }

  // One slice: after a sleep the program takes the step it slept for.
  function tick() {
    timer = 0;
    const wasSleeping = slept;
    slept = false;
    const next = mod._korvell_run(run, SLICE_MS, wasSleeping ? 1 : 0);
    if (!firstPicture) {
      firstPicture = performance.now();
      body.dataset.drawn = "1";
      setTimeout(registerWorker, 0);
    }
    pictureChanged();
    schedule(next);
  }
  channel.port1.onmessage = tick;

  function focusStage() {
    stage.focus({preventScroll: true});
  }

  function start() {
    if (run) {
      mod._korvell_close(run);
      // A run's first drawing puts only what is not black: the last run's picture goes first.
      const context = canvas.getContext("2d", {alpha: false, desynchronized: true});
      context.fillStyle = "#000";
      context.fillRect(0, 0, 640, 480);
    }
    if (timer) clearTimeout(timer);
    timer = 0;
    slept = false;
    address.textContent = "";
    run = mod._korvell_open();
    delete body.dataset.status;
    if (pageError) return showEnd(2, pageError);
    for (const [name, value] of query)
      if (!(name in pageFlags)) {
        const arg = "--" + name + "=" + value;
        withString(arg, (pointer) => mod._korvell_add_arg(run, pointer, mod.lengthBytesUTF8(arg)));
      }
    consoleText.textContent = "";
    const status = mod._korvell_begin(run);
    if (status >= 0) {
      finish();
      return;
    }
    body.dataset.state = "running";
    // The first slice at once, before anything asks for the page's layout: the picture is on
    // the canvas before the first layout, which the fitting below makes in the same task, so
    // the first rendering shows both. A task of its own would wait for that rendering.
    tick();
    fit();
    takeWakeLock();
    // An embedded page waits for a click before it takes the keys from the page around it.
    if (!pageFlags.embed) focusStage();
  }

  // A page that cannot run says why, and what to do, instead of staying black.
  function failed(why) {
    const notice = document.getElementById("notice");
    notice.hidden = false;
    notice.innerHTML = "<p><strong>KORVELL cannot start here.</strong></p><p></p>" +
      "<p>Serve this folder with a web server and open it by its <code>http://</code> address, for example " +
      "<code>python3 -m http.server -d build-web/web 8000</code> and then " +
      "<code>http://localhost:8000/</code>, with <code>korvell.js</code> and <code>korvell.wasm</code> " +
      "beside <code>index.html</code>.</p>";
    notice.children[1].textContent = why;
    body.dataset.state = "failed";
  }

  document.addEventListener("keydown", (event) => {
    if (body.dataset.state !== "running") return;
    const taken = sendKey(event.key, event.code, modifiersOf(event));
    if (taken & 2) toggleFullscreen();
    if (taken) event.preventDefault();
  });
  for (const button of document.querySelectorAll("#controls button[data-key]")) {
    button.addEventListener("click", () => {
      const key = button.dataset.key;
      sendKey(key, key === "Escape" ? "Escape" : "", 0);
      focusStage();  // keys typed next go to the program, not to the button
    });
  }
  document.getElementById("fullscreen").addEventListener("click", () => {
    toggleFullscreen();
    focusStage();
  });
  wakeButton.addEventListener("click", () => {
    wakeOff = !wakeOff;
    try { localStorage.setItem(WAKE_KEY, wakeOff ? "off" : "on"); } catch (e) { /* kept for this page only */ }
    if (wakeOff) {
      releaseWakeLock();
    } else {
      wakeState(navigator.wakeLock ? "released" : "unavailable");
      takeWakeLock();
    }
    focusStage();
  });
  document.getElementById("link").addEventListener("click", () => {
    copyLink();
    focusStage();
  });
  document.getElementById("restart").addEventListener("click", start);
  stage.addEventListener("pointerdown", focusStage);
  document.addEventListener("pointermove", pointerMoved);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") takeWakeLock();
  });
  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", () => {
    fit();
    pointerMoved();
  });
  wakeState(wakeOff ? "off" : navigator.wakeLock ? "released" : "unavailable");
  if (pageFlags.saver) pointerMoved();

  // The program was fetched and compiled from the page's head (korvellProgram), while the
  // page was read; here it is only instantiated.
  mod.instantiateWasm = (imports, receive) => {
    if (korvellProgram)
      korvellProgram.then((program) => WebAssembly.instantiate(program, imports).then((instance) => receive(instance, program)))
        .catch((why) => mod.onAbort(why));
    return {};
  };
  mod.onRuntimeInitialized = start;
  mod.onAbort = (what) => {
    const detail = String(what).replace(/^RuntimeError: /, "").replace(/^Aborted\((.*)\)[^]*$/, "$1");
    failed(`The program, korvell.wasm, could not be loaded or started (${detail}).`);
  };
  mod._korvell_frames = () => (run ? mod._korvell_frames_of(run) : 0);
  mod._korvell_first_picture = () => firstPicture;

  // The service worker is registered once the page has loaded and, when the program runs, has
  // put its first picture on the canvas: the worker's start and its first visit's downloads
  // wait for both.
  let loaded = false, registered = false;
  function registerWorker() {
    const waiting = !firstPicture && (body.dataset.state === "loading" || body.dataset.state === "running");
    if (!loaded || waiting || registered || location.protocol === "file:") return;
    registered = true;
    if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
  }
  window.addEventListener("load", () => {
    loaded = true;
    registerWorker();
  });

  if (location.protocol === "file:")
    failed("It was opened as a file (file://): browsers do not let a page opened from a file load its " +
           "program, korvell.wasm.");
  return mod;
})();
