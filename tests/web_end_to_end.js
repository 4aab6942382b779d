// Drives the page in headless Chromium for web_end_to_end.py: reads a plan (JSON) from the
// file named on the command line and prints what the page did, as JSON.
"use strict";
const fs = require("fs");
const puppeteer = require("puppeteer-core");

const plan = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function ended(page, timeout = 30000) {
  await page.waitForFunction(() => document.body.dataset.state === "ended", {timeout});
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

(async () => {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({executablePath: plan.chromium, headless: true, userDataDir: plan.profile,
                                          args, defaultViewport: {width: 1000, height: 800}});
  const out = {errors: [], pictures: [], badOptions: [], keys: {}};
  const page = await browser.newPage();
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
  } catch (e) {
    out.errors.push("driver: " + (e && e.stack || e));
  }
  await browser.close();
  process.stdout.write(JSON.stringify(out));
})();
