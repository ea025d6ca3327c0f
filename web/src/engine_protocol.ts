// Messages between the page and the engine's worker.
import type { Span } from "./selection";

export type Request =
  | { id: number; op: "load"; bytes: ArrayBuffer; name: string }
  | { id: number; op: "graft"; source: Span; destination: Span };

export interface Reply {
  id: number;
  // The engine's JSON answer, parsed; or why the engine is not there.
  answer: EngineAnswer;
  // The file after a graft (or a load), and the name it is offered under.
  bytes?: ArrayBuffer;
  name?: string;
  engineMs?: number;
}

export interface EngineAnswer {
  ok: boolean;
  error?: string;
  refusal?: string;
  // load
  parts?: { id: string; name: string; firstStaff: number; staffCount: number }[];
  staffCount?: number;
  measures?: string[];
  // graft
  cells?: [number, number, number][];
  took?: number;
  left?: string[];
  message?: string;
}
