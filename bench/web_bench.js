// The page in headless Chromium, for web_bench.py: the first picture's time on a warm cache
// against a bare page that draws one canvas frame, frames per second at delay 0 (the real
// clock, "+" twice) and the renderer's CPU at the default delay. Prints JSON.
"use strict";
const puppeteer = require("puppeteer-core");
const [url, bareUrl, chromium, profile, seconds, rounds = "1", otherUrl = ""] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function rendererCpu(session) {
  const {processInfo} = await session.send("SystemInfo.getProcessInfo");
  return processInfo.filter((p) => p.type === "renderer").reduce((sum, p) => sum + p.cpuTime, 0);
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

(async () => {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({executablePath: chromium, headless: true, userDataDir: profile, args});
  const session = await browser.target().createCDPSession();
  const page = await browser.newPage();
  const out = {};
  const running = () => page.waitForFunction(() => document.body.dataset.state === "running", {timeout: 30000});
  const frames = () => page.evaluate(() => Module._korvell_frames());

  // The first picture, from the navigation's start, on a warm cache (the service worker's,
  // after a first visit), beside a bare page that puts one 640x480 frame on a canvas. Both are
  // timed the same way, by this script put into every document before its own: "put", just
  // after the first putImageData; "shown", when the rendering that follows it is done (a
  // message posted from the next animation frame's callback runs after that frame's layout
  // and paint). Which of the two goes first alternates. Then the same again with each load
  // from about:blank, whose document has nothing of the page's before it.
  await page.evaluateOnNewDocument(() => {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      put.apply(this, args);
      if (window.benchPut) return;
      window.benchPut = performance.now();
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { window.benchShown = performance.now(); };
        channel.port2.postMessage(0);
      });
    };
  });
  const pages = {page: url, bare: bareUrl};
  if (otherUrl) pages.other = otherUrl;
  for (const where of [url, otherUrl].filter(Boolean)) {
    await page.goto(where);
    await running();
    await page.evaluate(() => navigator.serviceWorker.ready);
  }
  await page.goto(bareUrl);
  const load = async (where, blank) => {
    if (blank) await page.goto("about:blank");
    await page.goto(where);
    await page.waitForFunction(() => window.benchShown > 0, {timeout: 30000});
    return page.evaluate(() => [window.benchPut, window.benchShown]);
  };
  out.firstPicture = {};
  for (const [name, blank] of [["warm", false], ["fromBlank", true]]) {
    out.firstPicture[name] = [];
    for (let round = 0; round < Number(rounds); ++round) {
      const times = {};
      for (const which in pages) times[which] = [];
      const order = Object.keys(pages);
      for (let i = 0; i < 15; ++i)
        for (const which of (round + i) % 2 ? [...order].reverse() : order)
          times[which].push(await load(pages[which], blank));
      const medians = {};
      for (const which in pages) medians[which] = [0, 1].map((k) => median(times[which].map((t) => t[k])));
      out.firstPicture[name].push(medians);
    }
  }

  if (Number(seconds) === 0) {
    await browser.close();
    process.stdout.write(JSON.stringify(out));
    return;
  }

  // The default delay: a tenth of a second a frame.
  await page.goto(url);
  await running();
  await sleep(2000);
  let cpu0 = await rendererCpu(session), f0 = await frames(), t0 = Date.now();
  await sleep(Number(seconds) * 1000);
  let cpu1 = await rendererCpu(session), f1 = await frames(), t1 = Date.now();
  out.defaultDelay = {seconds: (t1 - t0) / 1000, frames: f1 - f0, rendererCpuSeconds: cpu1 - cpu0};

  // Delay 0.
  await page.keyboard.press("+");
  await sleep(300);
  await page.keyboard.press("+");
  await sleep(1000);
  f0 = await frames();
  t0 = Date.now();
  await sleep(Number(seconds) * 1000);
  f1 = await frames();
  t1 = Date.now();
  out.delayZero = {seconds: (t1 - t0) / 1000, frames: f1 - f0};
  await browser.close();
  process.stdout.write(JSON.stringify(out));
})();
