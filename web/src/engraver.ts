// Engraving with the notation toolkit: MusicXML (plain or a container) in,
// one SVG per page out, each measure's staves mapped back to host staff and
// measure position for selection and highlighting.
import { VerovioToolkit } from "verovio/esm";

import type { Cell } from "./selection";

// The toolkit's module is copied beside the page and loaded when first
// needed, so that the page shows at once.
const ModuleUrl = "./verovio/verovio-module.mjs";

let toolkit: VerovioToolkit | null = null;

async function loadToolkit(): Promise<VerovioToolkit> {
  if (toolkit !== null) return toolkit;
  const module = (await import(/* @vite-ignore */ ModuleUrl)) as { default: () => Promise<unknown> };
  toolkit = new VerovioToolkit(await module.default());
  toolkit.setOptions({
    // A staff's data-n is its number in part-list order, a measure's the
    // number printed in the file; positions come from the measures' order.
    svgAdditionalAttribute: ["measure@n", "staff@n"],
    pageWidth: 2100,
    pageHeight: 2970,
    scale: 40,
    adjustPageHeight: true,
    footer: "none",
    condenseFirstPage: false,
  });
  return toolkit;
}

export function warmUp(): Promise<unknown> {
  return loadToolkit();
}

function isZip(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 0x03 && bytes[3] === 0x04;
}

// The pages' SVG text; an empty list when the toolkit could not read it.
export async function engrave(bytes: Uint8Array): Promise<string[]> {
  const tk = await loadToolkit();
  const loaded = isZip(bytes)
    ? tk.loadZipDataBuffer(bytes.slice().buffer as ArrayBuffer)
    : tk.loadData(new TextDecoder().decode(bytes));
  if (!loaded) return [];
  const pages: string[] = [];
  for (let page = 1; page <= tk.getPageCount(); ++page) pages.push(tk.renderToSVG(page));
  return pages;
}

// The engraved measures in score order, with the staff groups each holds.
export interface EngravedMeasure {
  position: number;
  staves: Map<number, SVGGElement>;
}

export function mapMeasures(container: Element): EngravedMeasure[] {
  const measures: EngravedMeasure[] = [];
  container.querySelectorAll<SVGGElement>("g.measure").forEach((measure) => {
    const staves = new Map<number, SVGGElement>();
    measure.querySelectorAll<SVGGElement>(":scope > g.staff").forEach((staff) => {
      const n = Number(staff.getAttribute("data-n"));
      if (Number.isInteger(n) && n > 0) staves.set(n, staff);
    });
    measures.push({ position: measures.length + 1, staves });
  });
  return measures;
}

// The cell an element of the engraving belongs to, if any.
export function cellAt(measures: EngravedMeasure[], target: Element): Cell | null {
  const staff = target.closest("g.staff");
  const measure = target.closest("g.measure");
  if (staff === null || measure === null) return null;
  for (const engraved of measures) {
    for (const [n, group] of engraved.staves) {
      if (group === staff) return { staff: n, measure: engraved.position };
    }
  }
  return null;
}

// The extent of the staff's own lines, so that marks line up whatever the
// notes reach; the whole group's when it draws none.
function staffLinesBox(group: SVGGElement): { x: number; y: number; width: number; height: number } {
  const lines = [...group.querySelectorAll<SVGGraphicsElement>(":scope > path")];
  if (lines.length === 0) return group.getBBox();
  const boxes = lines.map((line) => line.getBBox());
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  const right = Math.max(...boxes.map((b) => b.x + b.width));
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  const margin = Math.max((bottom - y) / 4, 1);
  return { x, y: y - margin, width: right - x, height: bottom - y + 2 * margin };
}

// A rectangle over the staff of a measure (its lines' extent), drawn into
// the measure so that it follows the engraving.
export function mark(group: SVGGElement, kind: string): void {
  const box = staffLinesBox(group);
  const rect = document.createElementNS("http://www.w3.org/2000/svg", "rect");
  rect.setAttribute("x", String(box.x));
  rect.setAttribute("y", String(box.y));
  rect.setAttribute("width", String(box.width));
  rect.setAttribute("height", String(box.height));
  rect.setAttribute("class", `mark ${kind}`);
  group.insertBefore(rect, group.firstChild);
}
