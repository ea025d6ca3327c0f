// Pictures of the page for the README: the sample score with a source and a
// destination chosen, then grafted, after and before.
//   node screenshots.mjs PAGE_DIR OUT_DIR
import { spawn } from "node:child_process";
import { resolve } from "node:path";
import { chromium } from "playwright-core";

const [pageDir, outDir] = process.argv.slice(2).map((path) => resolve(path));
const port = 8900 + (process.pid % 90);
const server = spawn("python3", ["-m", "http.server", String(port), "--bind", "127.0.0.1", "--directory", pageDir], {
  stdio: "ignore",
});
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  for (let i = 0; i < 50; ++i) {
    try {
      await page.goto(`http://127.0.0.1:${port}/index.html`);
      break;
    } catch {
      await new Promise((done) => setTimeout(done, 100));
    }
  }
  await page.waitForSelector("body[data-ready='1']");
  await page.click("#sample");
  await page.waitForFunction(() => document.body.dataset.engine !== undefined && !document.body.classList.contains("busy"));
  const click = async (staff, measure, shift = false) => {
    const box = await page.evaluate(([s, m]) => {
      const group = document.querySelectorAll("g.measure")[m - 1].querySelector(`:scope > g.staff[data-n="${s}"]`);
      group.scrollIntoView({ block: "center" });
      const rect = group.getBoundingClientRect();
      return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
    }, [staff, measure]);
    if (shift) await page.keyboard.down("Shift");
    await page.mouse.click(box.x, box.y);
    if (shift) await page.keyboard.up("Shift");
  };
  await click(1, 1);
  await page.click("#mode-destination");
  await click(1, 2);
  await click(4, 5, true);
  await page.mouse.move(0, 0);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click("#graft");
  await page.waitForFunction(() => document.querySelector("#result").textContent !== "");
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: `${outDir}/page-graft-after.png` });
  await page.click("#before-after");
  await page.waitForFunction(() => !document.body.classList.contains("busy"));
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Before"));
  await page.screenshot({ path: `${outDir}/page-graft-before.png` });
} finally {
  await browser.close();
  server.kill();
}
