// The page's engine in WebAssembly under Node, on a score written by
// musicxml_benchmark (--keep): the score loaded, then grafted as the
// benchmark grafts it natively (measure 1 of the first staff over every
// staff from measure 2 on), each graft the best of the runs; and the engine's
// memory at its largest.
//   node --no-experimental-fetch benchmarks/wasm_engine_benchmark.mjs SCORE [RUNS]
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const [score, runs = "3"] = process.argv.slice(2);
if (!score) {
  console.error("usage: wasm_engine_benchmark.mjs SCORE [RUNS]");
  process.exit(2);
}
const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const modulePath = resolve(root, "build/web/engine/rhythmgraft_engine.mjs");
// The module is made for the page; under Node, as an ES module, it still
// looks for the names a CommonJS module has.
globalThis.require = createRequire(modulePath);
globalThis.__dirname = dirname(modulePath);
const engine = await (await import(modulePath)).default({ locateFile: (file) => resolve(dirname(modulePath), file) });
const text = (pointer) => {
  const end = engine.HEAPU8.indexOf(0, pointer);
  return new TextDecoder().decode(engine.HEAPU8.subarray(pointer, end));
};
const withBytes = (bytes, work) => {
  const pointer = engine._malloc(Math.max(bytes.length, 1));
  engine.HEAPU8.set(bytes, pointer);
  try {
    return work(pointer);
  } finally {
    engine._free(pointer);
  }
};

if (engine._rg_init(0) !== 1) throw new Error(text(engine._rg_result()));
const bytes = readFileSync(score);
const name = new TextEncoder().encode("score.musicxml\0");
let started = performance.now();
const described = JSON.parse(
  withBytes(name, (namePointer) => withBytes(bytes, (pointer) => text(engine._rg_load(pointer, bytes.length, namePointer)))),
);
const loadMs = performance.now() - started;
const loadedMemory = engine.HEAPU8.length;
if (!described.ok) throw new Error(described.error);
const staves = described.staffCount;
const measures = described.measures.length;
let best = Infinity;
let answer;
for (let run = 0; run < Number(runs); ++run) {
  // Each graft works on the file the last one wrote: the first is loaded again.
  withBytes(name, (namePointer) => withBytes(bytes, (pointer) => engine._rg_load(pointer, bytes.length, namePointer)));
  started = performance.now();
  answer = JSON.parse(text(engine._rg_graft(1, 1, 1, 1, staves, 2, measures)));
  best = Math.min(best, performance.now() - started);
  if (!answer.ok) throw new Error(answer.refusal ?? answer.error);
}
console.log(`score: ${bytes.length} bytes, ${staves} staves, ${measures} measures`);
console.log(`load (read, parse, the host's score): ${loadMs.toFixed(1)} ms`);
console.log(`graft (the file read again, SET SOURCE, CREATE, the file written), best of ${runs}: ${best.toFixed(1)} ms`);
console.log(`voice-measures rewritten: ${answer.cells.length}; ${answer.message}`);
console.log(`engine memory at its largest: ${(loadedMemory / 1e6).toFixed(1)} MB once loaded, ${(engine.HEAPU8.length / 1e6).toFixed(1)} MB after the grafts`);
