// The page around the program: the canvas scaled by whole factors, the keys and buttons,
// full screen, the event loop that runs the program a slice at a time, and the ending.
"use strict";

var Module = (function () {
  const body = document.body;
  const stage = document.getElementById("stage");
  const canvas = document.getElementById("screen");
  const consoleText = document.getElementById("console");
  const SLICE_MS = 12;  // the longest the program holds the page at a time

  const mod = {};
  let run = 0;
  let slept = false;
  let timer = 0;
  const channel = new MessageChannel();

  // The largest whole factor of device pixels that fits; smaller than the picture only where
  // even one does not fit (a phone held upright), then as large as fits.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const width = stage.clientWidth, height = stage.clientHeight;
    let factor = Math.floor(Math.min(width * ratio / 640, height * ratio / 480));
    const cssWidth = factor >= 1 ? 640 * factor / ratio : Math.min(width, height * 4 / 3);
    canvas.style.width = cssWidth + "px";
    canvas.style.height = cssWidth * 3 / 4 + "px";
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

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

  function finish() {
    const status = mod._korvell_status(run);
    consoleText.textContent = mod.UTF8ToString(mod._korvell_console(run));
    body.dataset.status = String(status);
    body.dataset.state = "ended";
    document.getElementById("restart").hidden = status === 2;
    fit();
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
    schedule(mod._korvell_run(run, SLICE_MS, wasSleeping ? 1 : 0));
  }
  channel.port1.onmessage = tick;

  function start() {
    if (run) mod._korvell_close(run);
    if (timer) clearTimeout(timer);
    timer = 0;
    slept = false;
    run = mod._korvell_open();
    for (const [name, value] of new URLSearchParams(location.search)) {
      const arg = "--" + name + "=" + value;
      withString(arg, (pointer) => mod._korvell_add_arg(run, pointer, mod.lengthBytesUTF8(arg)));
    }
    delete body.dataset.status;
    consoleText.textContent = "";
    const status = mod._korvell_begin(run);
    if (status >= 0) {
      finish();
      return;
    }
    body.dataset.state = "running";
    fit();
    stage.focus({preventScroll: true});
    schedule(0);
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
      stage.focus({preventScroll: true});  // keys typed next go to the program, not to the button
    });
  }
  document.getElementById("fullscreen").addEventListener("click", () => {
    toggleFullscreen();
    stage.focus({preventScroll: true});
  });
  document.getElementById("restart").addEventListener("click", start);
  stage.addEventListener("pointerdown", () => stage.focus({preventScroll: true}));
  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", fit);

  mod.onRuntimeInitialized = start;
  mod._korvell_frames = () => (run ? mod._korvell_frames_of(run) : 0);
  return mod;
})();
