// Drives the page in headless Chromium for web_end_to_end.py: reads a plan (JSON) from the
// file named on the command line and prints what the page did, as JSON.
"use strict";
const fs = require("fs");
const puppeteer = require("puppeteer-core");

const plan = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function ended(page, timeout = 30000) {
  await page.waitForFunction(() => document.body.dataset.state === "ended", {timeout}).catch(async (e) => {
    const seen = await page.evaluate(() => [location.href, document.body.dataset.state,
                                            (document.getElementById("notice") || {}).innerText]);
    throw new Error(`not ended: ${JSON.stringify(seen)}: ${e.message}`);
  });
  return page.evaluate(() => ({
    status: document.body.dataset.status,
    console: document.getElementById("console").textContent,
    frames: Module._korvell_frames(),
  }));
}

async function running(page) {
  await page.waitForFunction(() => document.body.dataset.state === "running", {timeout: 30000});
}

// The canvas's pixels in a rectangle, RGBA, base64.
function pixels(page, x, y, w, h) {
  return page.evaluate((x, y, w, h) => {
    const data = document.getElementById("screen").getContext("2d").getImageData(x, y, w, h).data;
    let s = "";
    for (let i = 0; i < data.length; ++i) s += String.fromCharCode(data[i]);
    return btoa(s);
  }, x, y, w, h);
}

// Waits up to `ms` for the rectangle to hold `want`, looking at every picture the page shows.
async function shows(page, cells, want, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if ((await pixels(page, cells.x, cells.y, cells.w, cells.h)) === want) return true;
    await sleep(5);
  }
  return false;
}

async function framesAdvance(page) {
  const before = await page.evaluate(() => Module._korvell_frames());
  await page.waitForFunction((n) => Module._korvell_frames() > n + 2, {timeout: 10000}, before);
  return true;
}

// The same for a frame's own program (an iframe's).
async function frameAdvances(frame) {
  const before = await frame.evaluate(() => Module._korvell_frames());
  return frame.waitForFunction((n) => Module._korvell_frames() > n + 2, {timeout: 10000}, before)
    .then(() => true, () => false);
}

const wakeLock = (page) => page.evaluate(() => document.body.dataset.wakeLock);
async function wakeLockIs(page, want) {
  return page.waitForFunction((w) => document.body.dataset.wakeLock === w, {timeout: 5000}, want)
    .then(() => want, () => page.evaluate(() => document.body.dataset.wakeLock));
}

// Whether an element takes room on the page and is not hidden; and whether it lies within the
// viewport.
function visibility(page, selector) {
  return page.evaluate((sel) => [...document.querySelectorAll(sel)].map((e) => {
    const r = e.getBoundingClientRect();
    const shown = r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== "hidden";
    return {shown, inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5};
  }), selector);
}

// The link the page gives for the run it shows.
async function linkOf(page) {
  await page.click("#link");
  await page.waitForFunction(() => document.getElementById("address").textContent.length > 0, {timeout: 5000});
  await sleep(200);  // the clipboard's answer
  return page.evaluate(() => document.getElementById("address").textContent.replace(/^copied: /, ""));
}

// The manifest and the service worker: nothing in the way of installing; then offline, the
// page from the worker's cache, running and pixel-exact.
async function installAndOffline(page, session, out) {
  await page.goto(plan.url);
  await running(page);
  out.worker = await page.evaluate(() => navigator.serviceWorker.ready.then((r) => r.scope));
  out.installability = (await session.send("Page.getInstallabilityErrors")).installabilityErrors;
  await page.setOfflineMode(true);
  await page.reload();
  await running(page);
  out.offlineRuns = await framesAdvance(page);
  await page.goto(`${plan.url}?start-time=${plan.startTime}&frames=${plan.frames[0]}`);
  const end = await ended(page);
  out.offline = {end, rgba: await pixels(page, 0, 0, 640, 480),
                 controlled: await page.evaluate(() => !!navigator.serviceWorker.controller)};
  await page.setOfflineMode(false);
}

// Held while running, released while hidden (another tab in front), held again when visible,
// off by the button and still off after a reload, released at the end.
async function wakeLockCycle(browser, page, out) {
  const seen = [];
  await page.goto(plan.url);
  await running(page);
  seen.push(await wakeLockIs(page, "held"));
  const other = await browser.newPage();
  await other.bringToFront();
  seen.push(await wakeLockIs(page, "released"));
  await page.bringToFront();
  seen.push(await wakeLockIs(page, "held"));
  await other.close();
  await page.click("#wake");
  seen.push(await wakeLockIs(page, "off"));
  await page.reload();
  await running(page);
  await sleep(300);
  seen.push(await wakeLock(page));
  await page.click("#wake");
  seen.push(await wakeLockIs(page, "held"));
  await page.keyboard.press("x");
  await ended(page, 10000);
  seen.push(await wakeLock(page));
  out.wakeLock = seen;
}

// The whole page in full screen: the buttons there, and the closing text after a key. With
// ?saver=1 the first click asks for full screen, and the pointer and buttons go after 3 s
// unmoved and come back on a move.
async function fullScreenAndSaver(page, out) {
  await page.goto(plan.url);
  await running(page);
  await page.click("#fullscreen");
  await page.waitForFunction(() => document.fullscreenElement === document.documentElement, {timeout: 5000});
  const controls = await visibility(page, "#controls button");
  await page.keyboard.press("q");
  await ended(page, 10000);
  out.fullScreen = {controls, closing: await visibility(page, "#console"),
                    still: await page.evaluate(() => document.fullscreenElement === document.documentElement)};
  await page.evaluate(() => document.exitFullscreen());

  await page.goto(plan.url + "?saver=1");
  await running(page);
  await page.mouse.move(100, 100);
  await page.mouse.click(300, 200);
  const full = await page.waitForFunction(() => !!document.fullscreenElement, {timeout: 5000})
    .then(() => true, () => false);
  await page.mouse.move(120, 110);
  const moved = Date.now();
  await sleep(1500);
  const early = await page.evaluate(() => document.body.dataset.idle || "");
  await page.waitForFunction(() => document.body.dataset.idle === "1", {timeout: 5000}).catch(() => {});
  const idle = {after: Date.now() - moved, flag: await page.evaluate(() => document.body.dataset.idle || ""),
                cursor: await page.evaluate(() => getComputedStyle(document.body).cursor),
                controls: await visibility(page, "#controls button")};
  await page.mouse.move(200, 150);
  const back = {flag: await page.evaluate(() => document.body.dataset.idle || ""),
                controls: await visibility(page, "#controls button")};
  out.saver = {full, early, idle, back, running: await page.evaluate(() => document.body.dataset.state)};
  await page.evaluate(() => document.fullscreenElement && document.exitFullscreen());
}

// The browser's own keys go to the browser: the program goes on and the page does not keep them.
async function browserKeys(page, out) {
  await page.goto(plan.url);
  await running(page);
  const got = {};
  for (const keys of [["F5"], ["Control", "r"], ["F11"], ["F12"], ["Control", "Shift", "I"], ["Tab"]]) {
    const name = keys.join("+");
    await page.evaluate(() => {
      window.korvellTestMark = true;
      window.korvellKept = null;
      window.addEventListener("keydown", (e) => {
        if (!["Control", "Shift"].includes(e.key)) window.korvellKept = e.defaultPrevented;
      });
    });
    for (const k of keys) await page.keyboard.down(k);
    for (const k of [...keys].reverse()) await page.keyboard.up(k);
    await sleep(300);
    const mark = await page.evaluate(() => ({mark: window.korvellTestMark === true, kept: window.korvellKept,
                                            state: document.body.dataset.state}));
    // A reload (the browser's answer to F5 and Ctrl+R) is the key gone to the browser too.
    got[name] = mark.mark ? {kept: mark.kept, state: mark.state} : "reloaded";
    if (!mark.mark) await running(page);
    else await page.focus("#stage");
  }
  out.browserKeys = got;
}

// A phone held upright: the picture as wide as the screen in device pixels, the buttons on
// the screen. A room narrower than the picture: the area-averaged shrink.
async function phoneAndShrink(page, out) {
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  await page.goto(plan.url);
  await running(page);
  out.phone = await page.evaluate(() => ({fit: document.body.dataset.fit,
    width: document.getElementById("screen").getBoundingClientRect().width,
    scrollWidth: document.documentElement.scrollWidth, innerWidth}));
  out.phone.buttons = await visibility(page, "#controls button");
  await page.setViewport({width: 320, height: 700});
  await page.goto(`${plan.url}?start-time=${plan.startTime}&frames=${plan.frames[1]}`);
  await ended(page);
  await sleep(300);
  out.shrink = await page.evaluate(() => {
    const shrunk = document.getElementById("shrunk");
    const big = document.getElementById("screen").getContext("2d").getImageData(0, 0, 640, 480).data;
    const small = shrunk.getContext("2d").getImageData(0, 0, shrunk.width, shrunk.height).data;
    let worst = 0, coloured = 0;
    for (let y = 0; y < 240; ++y)
      for (let x = 0; x < 320; ++x)
        for (let c = 0; c < 3; ++c) {
          let sum = 0;
          for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1]])
            sum += big[((2 * y + dy) * 640 + 2 * x + dx) * 4 + c];
          const got = small[(y * 320 + x) * 4 + c];
          worst = Math.max(worst, Math.abs(got - sum / 4));
          if (got % 0x55 !== 0) ++coloured;  // neither black nor a palette level: a blend
        }
    return {fit: document.body.dataset.fit, size: [shrunk.width, shrunk.height],
            cssWidth: shrunk.getBoundingClientRect().width, worst, blends: coloured};
  });
  await page.setViewport({width: 1000, height: 800});
}

// ?seed-time: the first picture as the command line's --seed-time; the link button's address
// gives the run back with its seed and the settings the keys made.
async function seedAndLink(page, out) {
  await page.goto(`${plan.url}?seed-time=${plan.seedTime}&frames=1`);
  const end = await ended(page);
  out.seed = {end, rgba: await pixels(page, 0, 0, 640, 480)};
  // Started again over another picture: the new run's first drawing puts only what is not
  // black, so nothing of what was on the canvas may stay.
  await page.evaluate(() => {
    const context = document.getElementById("screen").getContext("2d", {alpha: false, desynchronized: true});
    context.fillStyle = "#fff";
    context.fillRect(0, 0, 640, 480);
  });
  await page.click("#restart");
  out.seedAgain = {end: await ended(page), rgba: await pixels(page, 0, 0, 640, 480)};

  await page.goto(plan.url);
  await running(page);
  for (const key of ["+", "I", "L"]) {
    await page.keyboard.press(key);
    await sleep(300);  // each taken at its frame's key poll
  }
  const first = await linkOf(page);
  const clipboard = await page.evaluate(() => navigator.clipboard.readText().catch((e) => "error: " + e.message));
  await page.goto(first);
  await running(page);
  await sleep(1500);  // the settings are taken one a frame
  out.link = {first, clipboard, again: await linkOf(page)};
}

// From a sub-path: the page, its worker's scope; embedded twice: no buttons, two programs; and
// the two ways it cannot run, each with a message.
async function subPathEmbedAndFailures(browser, out) {
  const page = await browser.newPage();
  page.on("pageerror", (e) => out.errors.push("sub-path page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") out.errors.push("sub-path console error: " + m.text()); });
  page.on("requestfailed", (r) => out.errors.push("sub-path request failed: " + r.url()));
  await page.goto(`${plan.subUrl}?start-time=${plan.startTime}&frames=${plan.frames[0]}`);
  const end = await ended(page);
  out.subPath = {end, rgba: await pixels(page, 0, 0, 640, 480),
                 scope: await page.evaluate(() => navigator.serviceWorker.ready.then((r) => r.scope))};

  await page.goto(plan.embedUrl);
  const frames = page.frames().filter((f) => f !== page.mainFrame());
  const embed = {count: frames.length, frames: []};
  for (const f of frames) {
    await f.waitForFunction(() => document.body.dataset.state === "running", {timeout: 30000});
    embed.frames.push({buttons: await f.evaluate(() => [...document.querySelectorAll("button")]
      .filter((b) => b.getBoundingClientRect().width > 0).length),
                       fit: await f.evaluate(() => document.body.dataset.fit),
                       advancing: await frameAdvances(f)});
  }
  // Keys after a click: the first frame's program ends, the second's runs on.
  const box = await (await frames[0].frameElement()).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.keyboard.press("x");
  embed.firstEnded = await frames[0].waitForFunction(() => document.body.dataset.state === "ended", {timeout: 10000})
    .then(() => true, () => false);
  embed.secondState = await frames[1].evaluate(() => document.body.dataset.state);
  embed.secondAdvancing = await frameAdvances(frames[1]);
  out.embed = embed;

  await page.close();

  // These two fail on purpose: their errors are not the page's.
  const failing = await browser.newPage();
  out.failures = {};
  for (const [name, url] of [["file", plan.fileUrl], ["broken", plan.brokenUrl]]) {
    await failing.goto(url);
    await failing.waitForFunction(() => document.body.dataset.state === "failed", {timeout: 15000}).catch(() => {});
    out.failures[name] = await failing.evaluate(() => ({state: document.body.dataset.state,
      text: document.getElementById("notice").innerText}));
    out.failures[name].notice = await visibility(failing, "#notice");
  }
  await failing.close();
}

(async () => {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({executablePath: plan.chromium, headless: true, userDataDir: plan.profile,
                                          args, defaultViewport: {width: 1000, height: 800}});
  const out = {errors: [], pictures: [], badOptions: [], keys: {}};
  const context = browser.defaultBrowserContext();
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  // The clipboard's permissions first: setting them resets the origin's others.
  await context.overridePermissions(new URL(plan.url).origin, ["clipboard-read", "clipboard-write",
                                                                 "clipboard-sanitized-write"]);
  await session.send("Browser.setPermission", {origin: new URL(plan.url).origin, permission: {name: "screen-wake-lock"},
                                              setting: "granted"});
  page.on("pageerror", (e) => out.errors.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") out.errors.push("console error: " + m.text()); });
  page.on("requestfailed", (r) => out.errors.push("request failed: " + r.url()));
  try {
    // The simulated clock: the last picture after K frames, and the closing text.
    for (const frames of plan.frames) {
      await page.goto(`${plan.url}?start-time=${plan.startTime}&frames=${frames}`);
      const end = await ended(page);
      out.pictures.push({frames, end, rgba: await pixels(page, 0, 0, 640, 480)});
    }
    for (const query of plan.badQueries) {
      await page.goto(plan.url + query);
      out.badOptions.push({query, end: await ended(page)});
    }
    await page.goto(plan.url + "?embed=2");
    out.badPageFlag = await ended(page);

    // The real clock: keys typed, each command's cells as they show. A status the next frame's
    // colour step blanks before it was shown is never seen (one frame in fifteen): the next
    // press in the row is the next chance.
    await page.goto(plan.url);
    await running(page);
    for (const check of plan.keyChecks) {
      let seen = null;
      for (const press of check.presses) {
        if (press.button) await page.click(`#controls button[data-key="${press.key}"]`);
        else await page.keyboard.press(press.key);
        if (await shows(page, check.cells, press.want, check.ms)) {
          if (press.proves) {
            seen = press.name;
            break;
          }
        }
      }
      out.keys[check.name] = seen;
    }

    // Focus lost: the cycle goes on; a click gives the keys back; a non-command key ends.
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    out.keys.runsUnfocused = await framesAdvance(page);
    await page.click("#screen");
    await page.keyboard.press("x");
    out.keyEnd = await ended(page, 10000);

    // The stop button ends as any other key.
    await page.goto(plan.url);
    await running(page);
    await page.click('#controls button[data-key="Escape"]');
    out.stopEnd = await ended(page, 10000);
    // And the page starts again.
    await page.click("#restart");
    await running(page);
    out.restarted = await framesAdvance(page);

    await installAndOffline(page, session, out);
    await wakeLockCycle(browser, page, out);
    await fullScreenAndSaver(page, out);
    await browserKeys(page, out);
    await phoneAndShrink(page, out);
    await seedAndLink(page, out);
    await subPathEmbedAndFailures(browser, out);
  } catch (e) {
    out.errors.push("driver: " + (e && e.stack || e));
  }
  await browser.close();
  process.stdout.write(JSON.stringify(out));
})();
