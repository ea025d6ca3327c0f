// The page in headless Chromium: a score opened and engraved, source and
// destination chosen by clicking the engraved measures, and, where the
// engine is built, the graft checked against the command line byte for byte.
//
//   PAGE_DIR        the built page (default build/web)
//   RHYTHMGRAFT_CLI the command line for reference files (default build/native/bin/rhythmgraft)
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const pageDir = resolve(root, process.env.PAGE_DIR ?? "build/web");
const cli = resolve(root, process.env.RHYTHMGRAFT_CLI ?? "build/native/bin/rhythmgraft");
const fixtures = join(root, "tests/musicxml/fixtures");
const port = 8100 + (process.pid % 800);

let server;
let browser;

before(async () => {
  server = spawn("python3", ["-m", "http.server", String(port), "--bind", "127.0.0.1", "--directory", pageDir], {
    stdio: "ignore",
  });
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  for (let i = 0; i < 50; ++i) {
    try {
      await fetch(`http://127.0.0.1:${port}/index.html`);
      return;
    } catch {
      await new Promise((done) => setTimeout(done, 100));
    }
  }
});

after(async () => {
  await browser?.close();
  server?.kill();
});

// A page with a score opened from the fixtures (by the file picker).
async function openScore(file, bytes = readFileSync(join(fixtures, file))) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`http://127.0.0.1:${port}/index.html`);
  await page.waitForSelector("body[data-ready='1']");
  await page.setInputFiles("#file", { name: file, mimeType: "application/octet-stream", buffer: bytes });
  await page.waitForFunction(() => document.body.dataset.engine !== undefined && !document.body.classList.contains("busy"));
  page.errors = errors;
  return page;
}

// Clicks the middle of a staff in a measure (by position), shift held when asked.
async function click(page, staff, measure, shift = false) {
  const point = await page.evaluate(([s, m]) => {
    const group = document.querySelectorAll("g.measure")[m - 1].querySelector(`:scope > g.staff[data-n="${s}"]`);
    const box = group.getBoundingClientRect();
    group.scrollIntoView({ block: "center" });
    const moved = group.getBoundingClientRect();
    return { x: moved.x + box.width / 2, y: moved.y + moved.height / 2 };
  }, [staff, measure]);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.click(point.x, point.y);
  if (shift) await page.keyboard.up("Shift");
}

// The (staff, measure position) of every mark of a kind.
function marked(page, kind) {
  return page.evaluate((k) => {
    const measures = [...document.querySelectorAll("g.measure")];
    return [...document.querySelectorAll(`rect.${k}`)]
      .map((rect) => `${rect.parentElement.getAttribute("data-n")}/${measures.indexOf(rect.closest("g.measure")) + 1}`)
      .sort();
  }, kind);
}

function cells(firstStaff, lastStaff, firstMeasure, lastMeasure) {
  const all = [];
  for (let s = firstStaff; s <= lastStaff; ++s) for (let m = firstMeasure; m <= lastMeasure; ++m) all.push(`${s}/${m}`);
  return all.sort();
}

function engineBuilt(page) {
  return page.evaluate(() => document.body.dataset.engine === "1");
}

describe("choosing on the engraving", () => {
  test("a source along one staff, a destination rectangle, both drawn and named", async () => {
    const page = await openScore("string_quartet.musicxml");
    assert.equal(await page.locator(".page svg").count() > 0, true);
    await click(page, 1, 3);
    await click(page, 1, 4, true);
    await click(page, 2, 5, true); // another staff: refused, the source stays
    assert.match(await page.textContent("#status"), /whole measures of one staff/);
    await page.click("#mode-destination");
    await click(page, 1, 5);
    await page.mouse.move(0, 0);
    await click(page, 4, 6, true);
    assert.equal(await page.textContent("#selection"), "Source: Violin I, m. 3–4 · Destination: Violin I – Violoncello, m. 5–6");
    assert.deepEqual(await marked(page, "source"), cells(1, 1, 3, 4));
    assert.deepEqual(await marked(page, "destination"), cells(1, 4, 5, 6));
    await page.selectOption("#whole-part", { label: "Viola" });
    assert.deepEqual(await marked(page, "destination"), cells(3, 3, 1, 6));
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

// The command line's graft, for the reference file and its messages.
function commandLine(input, source, destination, output) {
  return spawnSync(cli, ["graft", input, "--source", source, "--to", destination, "-o", output], { encoding: "buffer" });
}

// Each part's measures as text, by position: which measures a graft changed.
function measuresOf(xml) {
  const parts = [...xml.toString("utf8").matchAll(/<part\s[^>]*>([\s\S]*?)<\/part>/g)];
  return parts.map((part) => [...part[1].matchAll(/<measure[\s>][\s\S]*?<\/measure>/g)].map((m) => m[0]));
}

// A measure whose only change is a tie, slur, glissando or slide losing the
// end the graft replaced in a rewritten measure was not rewritten itself:
// those marks (and the whitespace around them) are left out of the comparison.
function withoutLineEnds(measure) {
  return measure
    .replace(/<(tie|tied|slur|glissando|slide)\b[^>]*\/>|<(glissando|slide)\b[^>]*>[^<]*<\/\2>/g, "")
    .replace(/<notations>\s*<\/notations>/g, "")
    .replace(/\s+/g, " ");
}

function changedMeasures(before, afterBytes) {
  const was = measuresOf(before);
  const now = measuresOf(afterBytes);
  const changed = [];
  now.forEach((part, p) =>
    part.forEach((measure, m) => {
      if (withoutLineEnds(measure) !== withoutLineEnds(was[p][m])) changed.push(`${p + 1}/${m + 1}`);
    }),
  );
  return changed.sort();
}

const grafts = [
  { file: "string_quartet.musicxml", source: [1, 1], to: [1, 4, 2, 6], sourceText: "P1:1", toText: "P1-P4:2-6", took: 19 },
  { file: "lead_sheet.musicxml", source: [1, 2], to: [1, 1, 3, 7], sourceText: "P1:2", toText: "P1:3-7", took: 4 },
  { file: "tuplets_ties.musicxml", source: [1, 1], to: [1, 1, 2, 6], sourceText: "P1:1", toText: "P1:2-6", took: 2 },
];

describe("grafting with the engine", () => {
  for (const graft of grafts) {
    test(`${graft.file}: highlights, counts and downloads what the command line writes`, async (t) => {
      const page = await openScore(graft.file);
      if (!(await engineBuilt(page))) return t.skip("the engine is not built into this page");
      const original = readFileSync(join(fixtures, graft.file));
      await click(page, graft.source[0], graft.source[1]);
      await page.click("#mode-destination");
      await click(page, graft.to[0], graft.to[2]);
      await click(page, graft.to[1], graft.to[3], true);
      await page.click("#graft");
      await page.waitForFunction(() => document.querySelector("#result").textContent !== "");
      assert.match(await page.textContent("#result"), new RegExp(`^${graft.took} stretch`));

      const folder = mkdtempSync(join(tmpdir(), "page-test-"));
      const name = graft.file.replace(/(\.[^.]+)$/, "-grafted$1");
      const reference = commandLine(join(fixtures, graft.file), graft.sourceText, graft.toText, join(folder, name));
      assert.equal(reference.status, 0, reference.stderr.toString());
      const expected = readFileSync(join(folder, name));
      assert.deepEqual(await marked(page, "rewritten"), changedMeasures(original, expected));
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
      assert.equal(download.suggestedFilename(), name);
      assert.ok(readFileSync(await download.path()).equals(expected), "the download differs from the command line's file");

      await page.click("#undo");
      await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Undone"));
      const [undone] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
      assert.ok(readFileSync(await undone.path()).equals(original), "undo does not give the file back");
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test("a refusal shows the plug-in's message and changes nothing", async (t) => {
    const page = await openScore("string_quartet.musicxml");
    if (!(await engineBuilt(page))) return t.skip("the engine is not built into this page");
    await click(page, 1, 1);
    await click(page, 1, 2, true);
    await page.click("#mode-destination");
    await click(page, 2, 3);
    await click(page, 2, 5, true);
    await page.click("#graft");
    await page.waitForSelector("#refusal[open]");
    const folder = mkdtempSync(join(tmpdir(), "page-test-"));
    const reference = commandLine(join(fixtures, "string_quartet.musicxml"), "P1:1-2", "P2:3-5", join(folder, "x.musicxml"));
    assert.equal(reference.status, 1);
    const message = reference.stderr.toString().replace(/^rhythmgraft: the plug-in refused: /, "").trimEnd();
    assert.equal((await page.textContent("#refusal-text")).trim(), message);
    await page.click("#refusal-close");
    assert.equal(await page.locator("rect.rewritten").count(), 0);
    assert.equal(await page.isDisabled("#undo"), true);
    await page.close();
  });

  test("an engine that stops mid-call gives a line, not a page left waiting", async (t) => {
    const probe = await openScore("lead_sheet.musicxml");
    const built = await engineBuilt(probe);
    await probe.close();
    if (!built) return t.skip("the engine is not built into this page");
    // An engine whose load throws, as one out of memory does.
    const page = await browser.newPage();
    await page.route("**/engine/rhythmgraft_engine.mjs", (route) =>
      route.fulfill({
        contentType: "text/javascript",
        body: `export default async () => ({ HEAPU8: new Uint8Array(1 << 20), _malloc: () => 8, _free() {},
          _rg_init: () => 1, _rg_load() { throw new Error("out of memory"); } });`,
      }),
    );
    await page.goto(`http://127.0.0.1:${port}/index.html`);
    await page.waitForSelector("body[data-ready='1']");
    await page.setInputFiles("#file", { name: "lead_sheet.musicxml", mimeType: "application/octet-stream",
      buffer: readFileSync(join(fixtures, "lead_sheet.musicxml")) });
    await page.waitForFunction(() => document.querySelector("#status").textContent.includes("the engine stopped"));
    assert.match(await page.textContent("#status"), /^rhythmgraft: the engine stopped on this score \(Error: out of memory\)/);
    assert.equal(await page.evaluate(() => document.body.classList.contains("busy")), false);
    await page.close();
  });

  test("a bad file shows the command line's one line", async (t) => {
    const bytes = Buffer.from("these are not notes");
    const page = await openScore("notes.musicxml", bytes);
    if (!(await engineBuilt(page))) return t.skip("the engine is not built into this page");
    const folder = mkdtempSync(join(tmpdir(), "page-test-"));
    writeFileSync(join(folder, "notes.musicxml"), bytes);
    const reference = spawnSync(cli, ["show", "notes.musicxml"], { cwd: folder, encoding: "utf8" });
    assert.equal(reference.status, 2);
    assert.equal(await page.textContent("#status"), reference.stderr.trimEnd());
    assert.equal(await page.locator(".page").count(), 0);
    await page.close();
  });
});
