// The page in headless Chromium, for web_bench.py: frames per second at delay 0 (the real
// clock, "+" twice) and the renderer's CPU at the default delay. Prints JSON.
"use strict";
const puppeteer = require("puppeteer-core");
const [url, chromium, profile, seconds] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function rendererCpu(session) {
  const {processInfo} = await session.send("SystemInfo.getProcessInfo");
  return processInfo.filter((p) => p.type === "renderer").reduce((sum, p) => sum + p.cpuTime, 0);
}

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
