// The engine in a worker: the plug-in and the emulated host in one
// WebAssembly module, driven through its C functions. The page never waits
// on it.
import type { EngineAnswer, Reply, Request } from "./engine_protocol";

interface EngineModule {
  HEAPU8: Uint8Array;
  _malloc(size: number): number;
  _free(pointer: number): void;
  _rg_init(path: number): number;
  _rg_load(bytes: number, size: number, name: number): number;
  _rg_graft(...numbers: number[]): number;
  _rg_file_data(): number;
  _rg_file_size(): number;
  _rg_file_name(): number;
}

const ModuleUrl = "./engine/rhythmgraft_engine.mjs";

let engine: Promise<EngineModule | string> | null = null;

function loadEngine(): Promise<EngineModule | string> {
  engine ??= (async () => {
    try {
      const factory = (await import(/* @vite-ignore */ ModuleUrl)) as { default: () => Promise<EngineModule> };
      const module = await factory.default();
      module._rg_init(0);
      return module;
    } catch (failure) {
      return `the engine could not be loaded (${String(failure)})`;
    }
  })();
  return engine;
}

function text(module: EngineModule, pointer: number): string {
  const end = module.HEAPU8.indexOf(0, pointer);
  return new TextDecoder().decode(module.HEAPU8.subarray(pointer, end));
}

function withBytes<T>(module: EngineModule, bytes: Uint8Array, work: (pointer: number) => T): T {
  const pointer = module._malloc(Math.max(bytes.length, 1));
  module.HEAPU8.set(bytes, pointer);
  try {
    return work(pointer);
  } finally {
    module._free(pointer);
  }
}

function file(module: EngineModule): { bytes: ArrayBuffer; name: string } {
  const start = module._rg_file_data();
  const bytes = module.HEAPU8.slice(start, start + module._rg_file_size());
  return { bytes: bytes.buffer, name: text(module, module._rg_file_name()) };
}

async function handle(request: Request): Promise<Reply> {
  const module = await loadEngine();
  if (typeof module === "string") return { id: request.id, answer: { ok: false, error: module } };
  const started = performance.now();
  let answer: EngineAnswer;
  if (request.op === "load") {
    const name = new TextEncoder().encode(request.name + "\0");
    answer = withBytes(module, name, (namePointer) =>
      withBytes(module, new Uint8Array(request.bytes), (bytes) =>
        JSON.parse(text(module, module._rg_load(bytes, request.bytes.byteLength, namePointer))),
      ),
    );
  } else {
    const { source: s, destination: d } = request;
    answer = JSON.parse(
      text(
        module,
        module._rg_graft(s.firstStaff, s.firstMeasure, s.lastMeasure, d.firstStaff, d.lastStaff, d.firstMeasure,
          d.lastMeasure),
      ),
    );
  }
  const engineMs = performance.now() - started;
  const reply: Reply = { id: request.id, answer, engineMs };
  if (request.op === "graft" && answer.ok) Object.assign(reply, file(module));
  return reply;
}

// An engine that stops in the middle of a call (out of memory on a huge
// score, say) answers with a line rather than leaving the page waiting, and
// is started afresh for the next request: its state is not to be trusted.
async function answered(request: Request): Promise<Reply> {
  try {
    return await handle(request);
  } catch (failure) {
    engine = null;
    const error = `rhythmgraft: the engine stopped on this score (${String(failure)}); open it again to go on`;
    return { id: request.id, answer: { ok: false, error } };
  }
}

self.onmessage = async (event: MessageEvent<Request>) => {
  const reply = await answered(event.data);
  (self as unknown as Worker).postMessage(reply, reply.bytes ? [reply.bytes] : []);
};
