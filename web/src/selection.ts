// What the musician has chosen on the engraved score, and the line that says
// it. Staves are numbered from 1 in part-list order (a two-staff part takes
// two numbers); measures by their position in the score from 1.

export interface PartInfo {
  id: string;
  name: string;
  firstStaff: number;
  staffCount: number;
}

export interface ScoreInfo {
  parts: PartInfo[];
  staffCount: number;
  measures: string[]; // the number printed for each measure, by position
}

export interface Cell {
  staff: number;
  measure: number;
}

export interface Span {
  firstStaff: number;
  lastStaff: number;
  firstMeasure: number;
  lastMeasure: number;
}

// A source is whole measures of one staff: a click anchors it, a
// shift-click on the same staff extends it. A click elsewhere on another
// staff is refused with the reason.
export function extendSource(current: Span | null, cell: Cell, extend: boolean): { span: Span; refusal?: string } {
  if (!extend || current === null) return { span: spanOf(cell, cell) };
  if (cell.staff !== current.firstStaff) {
    return {
      span: current,
      refusal:
        "The source is whole measures of one staff: its rhythm is one voice's pattern. " +
        "Shift-click along the same staff to extend it.",
    };
  }
  return { span: spanOf({ staff: current.firstStaff, measure: anchorMeasure(current, cell) }, cell) };
}

// A destination is any rectangle of staves × measures: from an anchor cell
// to the cell clicked with shift or dragged to.
export function extendDestination(anchor: Cell | null, cell: Cell, extend: boolean): Span {
  return extend && anchor !== null ? spanOf(anchor, cell) : spanOf(cell, cell);
}

export function wholePart(score: ScoreInfo, part: PartInfo): Span {
  return {
    firstStaff: part.firstStaff,
    lastStaff: part.firstStaff + part.staffCount - 1,
    firstMeasure: 1,
    lastMeasure: score.measures.length,
  };
}

export function spanOf(a: Cell, b: Cell): Span {
  return {
    firstStaff: Math.min(a.staff, b.staff),
    lastStaff: Math.max(a.staff, b.staff),
    firstMeasure: Math.min(a.measure, b.measure),
    lastMeasure: Math.max(a.measure, b.measure),
  };
}

export function contains(span: Span, cell: Cell): boolean {
  return (
    cell.staff >= span.firstStaff &&
    cell.staff <= span.lastStaff &&
    cell.measure >= span.firstMeasure &&
    cell.measure <= span.lastMeasure
  );
}

// The end of the source away from the cell clicked: shift-click extends
// from where the selection started.
function anchorMeasure(current: Span, cell: Cell): number {
  return cell.measure >= current.firstMeasure ? current.firstMeasure : current.lastMeasure;
}

// "Violin I", "Piano (staff 2)"
export function staffName(score: ScoreInfo, staff: number): string {
  const part = score.parts.find((p) => staff >= p.firstStaff && staff < p.firstStaff + p.staffCount);
  if (part === undefined) return `staff ${staff}`;
  const name = part.name !== "" ? part.name : part.id;
  return part.staffCount > 1 ? `${name} (staff ${staff - part.firstStaff + 1})` : name;
}

function measures(score: ScoreInfo, span: Span): string {
  const first = score.measures[span.firstMeasure - 1] ?? String(span.firstMeasure);
  const last = score.measures[span.lastMeasure - 1] ?? String(span.lastMeasure);
  return span.firstMeasure === span.lastMeasure ? `m. ${first}` : `m. ${first}–${last}`;
}

function staves(score: ScoreInfo, span: Span): string {
  const first = staffName(score, span.firstStaff);
  return span.firstStaff === span.lastStaff ? first : `${first} – ${staffName(score, span.lastStaff)}`;
}

// "Source: Violin I, m. 3 · Destination: Violin I – Cello, m. 4–11"
export function describeSelection(score: ScoreInfo, source: Span | null, destination: Span | null): string {
  const part = (label: string, span: Span | null) =>
    span === null ? `${label}: none` : `${label}: ${staves(score, span)}, ${measures(score, span)}`;
  return `${part("Source", source)} · ${part("Destination", destination)}`;
}
