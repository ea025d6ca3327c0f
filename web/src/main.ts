// The page: open a score, choose a source and a destination on the
// engraving, graft, compare, undo, download.
import { EngineClient } from "./engine_client";
import type { EngineAnswer } from "./engine_protocol";
import { cellAt, engrave, mapMeasures, mark, warmUp, type EngravedMeasure } from "./engraver";
import {
  contains,
  describeSelection,
  extendDestination,
  extendSource,
  wholePart,
  type Cell,
  type ScoreInfo,
  type Span,
} from "./selection";

interface Version {
  bytes: Uint8Array;
  name: string;
  rewritten: [number, number, number][]; // the cells the graft that made it rewrote
}

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const view = $("score");
const status = $("status");
const selectionLine = $("selection");
const resultLine = $("result");
const progress = $<HTMLProgressElement>("progress");
const graftButton = $<HTMLButtonElement>("graft");
const undoButton = $<HTMLButtonElement>("undo");
const beforeAfter = $<HTMLButtonElement>("before-after");
const downloadButton = $<HTMLButtonElement>("download");
const wholePartChoice = $<HTMLSelectElement>("whole-part");
const dialog = $<HTMLDialogElement>("refusal");

const engine = new EngineClient();
let score: ScoreInfo | null = null;
let engineReady = false;
let history: Version[] = [];
let showingBefore = false;
let measures: EngravedMeasure[] = [];
let mode: "source" | "destination" = "source";
let source: Span | null = null;
let destination: Span | null = null;
let anchor: Cell | null = null;
let dragStart: Cell | null = null;

function busy(text: string | null): void {
  progress.hidden = text === null;
  if (text !== null) status.textContent = text;
  document.body.classList.toggle("busy", text !== null);
}

function current(): Version | undefined {
  return history[history.length - 1];
}

function say(text: string, kind: "info" | "error" = "info"): void {
  status.textContent = text;
  status.className = kind;
}

// Names and staves when the engine is not there to describe the score:
// read from the file's part list, for selecting on a plain MusicXML file.
function describeFromXml(bytes: Uint8Array): ScoreInfo | null {
  const doc = new DOMParser().parseFromString(new TextDecoder().decode(bytes), "application/xml");
  if (doc.querySelector("parsererror") !== null || doc.documentElement.nodeName !== "score-partwise") return null;
  const parts: ScoreInfo["parts"] = [];
  let staff = 1;
  doc.querySelectorAll("part-list > score-part").forEach((part) => {
    const id = part.getAttribute("id") ?? "";
    const partElement = [...doc.querySelectorAll("part")].find((p) => p.getAttribute("id") === id);
    const count = Number(partElement?.querySelector("measure attributes staves")?.textContent ?? "1") || 1;
    parts.push({ id, name: part.querySelector("part-name")?.textContent ?? "", firstStaff: staff, staffCount: count });
    staff += count;
  });
  const first = doc.querySelector("part");
  const numbers = [...(first?.querySelectorAll(":scope > measure") ?? [])].map((m, i) => m.getAttribute("number") ?? String(i + 1));
  return { parts, staffCount: staff - 1, measures: numbers };
}

async function render(version: Version, highlight: [number, number, number][]): Promise<void> {
  busy("Engraving…");
  const pages = await engrave(version.bytes);
  view.innerHTML = pages.map((svg, i) => `<div class="page" data-page="${i + 1}">${svg}</div>`).join("");
  measures = mapMeasures(view);
  // The staff lines alone leave gaps a click falls through.
  for (const engraved of measures) for (const group of engraved.staves.values()) mark(group, "hit");
  const rewritten = new Set(highlight.map(([staff, measure]) => `${staff}/${measure}`));
  for (const key of rewritten) {
    const [staff, measure] = key.split("/").map(Number);
    const group = measures[measure - 1]?.staves.get(staff);
    if (group !== undefined) mark(group, "rewritten");
  }
  drawSelection();
  busy(null);
}

function drawSelection(): void {
  view.querySelectorAll("rect.source, rect.destination").forEach((rect) => rect.remove());
  for (const engraved of measures) {
    for (const [staff, group] of engraved.staves) {
      const cell = { staff, measure: engraved.position };
      if (destination !== null && contains(destination, cell)) mark(group, "destination");
      if (source !== null && contains(source, cell)) mark(group, "source");
    }
  }
  selectionLine.textContent = score === null ? "" : describeSelection(score, source, destination);
  graftButton.disabled = !(engineReady && source !== null && destination !== null && !showingBefore);
}

function updateButtons(): void {
  undoButton.disabled = history.length < 2;
  beforeAfter.disabled = history.length < 2;
  downloadButton.disabled = history.length === 0;
  beforeAfter.textContent = showingBefore ? "Show after" : "Show before";
}

async function open(bytes: Uint8Array, name: string): Promise<void> {
  busy("Reading the score…");
  resultLine.textContent = "";
  const reply = await engine.load(bytes, name);
  const answer = reply.answer;
  engineReady = answer.ok;
  document.body.dataset.engine = answer.ok || !answer.error?.startsWith("the engine could not be loaded") ? "1" : "0";
  let info: ScoreInfo | null = null;
  if (answer.ok) {
    info = { parts: answer.parts ?? [], staffCount: answer.staffCount ?? 0, measures: answer.measures ?? [] };
  } else if (answer.error?.startsWith("the engine could not be loaded")) {
    info = describeFromXml(bytes);
    if (info === null) {
      busy(null);
      return say(`${name}: cannot be read without the engine, which is not built here`, "error");
    }
  } else {
    busy(null);
    return say(answer.error ?? "the score cannot be read", "error");
  }
  score = info;
  history = [{ bytes, name, rewritten: [] }];
  source = destination = anchor = null;
  showingBefore = false;
  wholePartChoice.innerHTML =
    `<option value="">Destination: a whole part…</option>` +
    score.parts.map((p, i) => `<option value="${i}">${escapeHtml(p.name || p.id)}</option>`).join("");
  await render(history[0], []);
  updateButtons();
  say(engineReady ? `${name}: ${score.parts.length} parts, ${score.measures.length} measures` :
    `${name}: engraved; grafting needs the engine, which is not built here (${answer.error})`);
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
}

async function graft(): Promise<void> {
  if (source === null || destination === null) return;
  busy("Grafting…");
  const reply = await engine.graft(source, destination);
  const answer: EngineAnswer = reply.answer;
  if (!answer.ok) {
    busy(null);
    if (answer.refusal !== undefined) {
      $("refusal-text").textContent = answer.refusal;
      dialog.showModal();
      return say("The plug-in refused: the score is unchanged.", "error");
    }
    return say(answer.error ?? "the graft failed", "error");
  }
  const version = { bytes: new Uint8Array(reply.bytes!), name: reply.name!, rewritten: answer.cells ?? [] };
  history.push(version);
  showingBefore = false;
  await render(version, version.rewritten);
  updateButtons();
  resultLine.textContent = answer.message ?? "";
  const count = version.rewritten.length;
  say(`Grafted in ${reply.engineMs?.toFixed(0)} ms of engine time: ${count} voice-measure${count === 1 ? "" : "s"} rewritten.`);
}

async function undo(): Promise<void> {
  if (history.length < 2) return;
  history.pop();
  const version = current()!;
  busy("Undoing…");
  await engine.load(version.bytes, history[0].name);
  showingBefore = false;
  resultLine.textContent = "";
  await render(version, version.rewritten);
  updateButtons();
  say("Undone: the score is as it was before the last graft.");
}

async function toggleBeforeAfter(): Promise<void> {
  if (history.length < 2) return;
  showingBefore = !showingBefore;
  const shown = showingBefore ? history[history.length - 2] : current()!;
  await render(shown, showingBefore ? [] : shown.rewritten);
  updateButtons();
  say(showingBefore ? "Before the last graft." : "After the last graft, the rewritten measures in green.");
}

function download(): void {
  const version = current();
  if (version === undefined) return;
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([version.bytes as BlobPart]));
  link.download = version.name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

function choose(cell: Cell, extend: boolean): void {
  if (mode === "source") {
    const chosen = extendSource(source, cell, extend);
    source = chosen.span;
    if (chosen.refusal !== undefined) say(chosen.refusal, "error");
  } else {
    destination = extendDestination(anchor, cell, extend);
    if (!extend) anchor = cell;
  }
  drawSelection();
}

function setMode(next: "source" | "destination"): void {
  mode = next;
  $("mode-source").classList.toggle("active", mode === "source");
  $("mode-destination").classList.toggle("active", mode === "destination");
}

view.addEventListener("mousedown", (event) => {
  const cell = cellAt(measures, event.target as Element);
  if (cell === null || showingBefore) return;
  event.preventDefault();
  dragStart = mode === "destination" && !event.shiftKey ? cell : null;
  choose(cell, event.shiftKey);
});
view.addEventListener("mouseup", (event) => {
  const cell = cellAt(measures, event.target as Element);
  if (dragStart !== null && cell !== null && (cell.staff !== dragStart.staff || cell.measure !== dragStart.measure)) {
    anchor = dragStart;
    destination = extendDestination(anchor, cell, true);
    drawSelection();
  }
  dragStart = null;
});

wholePartChoice.addEventListener("change", () => {
  const part = score?.parts[Number(wholePartChoice.value)];
  if (score !== null && part !== undefined && wholePartChoice.value !== "") {
    destination = wholePart(score, part);
    anchor = null;
    setMode("destination");
    drawSelection();
  }
  wholePartChoice.value = "";
});

async function readFile(file: File): Promise<void> {
  await open(new Uint8Array(await file.arrayBuffer()), file.name);
}

$("mode-source").addEventListener("click", () => setMode("source"));
$("mode-destination").addEventListener("click", () => setMode("destination"));
$<HTMLInputElement>("file").addEventListener("change", (event) => {
  const file = (event.target as HTMLInputElement).files?.[0];
  if (file !== undefined) void readFile(file);
});
$("sample").addEventListener("click", async () => {
  const response = await fetch("./sample/string_quartet.musicxml");
  await open(new Uint8Array(await response.arrayBuffer()), "string_quartet.musicxml");
});
document.body.addEventListener("dragover", (event) => event.preventDefault());
document.body.addEventListener("drop", (event) => {
  event.preventDefault();
  const file = event.dataTransfer?.files[0];
  if (file !== undefined) void readFile(file);
});
graftButton.addEventListener("click", () => void graft());
undoButton.addEventListener("click", () => void undo());
beforeAfter.addEventListener("click", () => void toggleBeforeAfter());
downloadButton.addEventListener("click", download);
$("refusal-close").addEventListener("click", () => dialog.close());
window.addEventListener("error", (event) => say(`Something went wrong: ${event.message}`, "error"));
window.addEventListener("unhandledrejection", (event) => say(`Something went wrong: ${String(event.reason)}`, "error"));

setMode("source");
updateButtons();
busy("Loading the engraver…");
void warmUp().then(() => {
  busy(null);
  say("Drop a MusicXML file (.musicxml, .xml, .mxl) here, pick one, or open the sample score.");
  document.body.dataset.ready = "1";
});
