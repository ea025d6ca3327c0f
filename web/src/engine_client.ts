// The page's side of the engine's worker: one request at a time, answered
// by promise.
import type { Reply, Request } from "./engine_protocol";
import type { Span } from "./selection";

type Pending = (reply: Reply) => void;

export class EngineClient {
  private readonly worker = new Worker("./engine_worker.js", { type: "module" });
  private readonly pending = new Map<number, Pending>();
  private next = 1;

  constructor() {
    this.worker.onmessage = (event: MessageEvent<Reply>) => {
      this.pending.get(event.data.id)?.(event.data);
      this.pending.delete(event.data.id);
    };
  }

  load(bytes: Uint8Array, name: string): Promise<Reply> {
    const copy = bytes.slice().buffer as ArrayBuffer;
    return this.send({ id: 0, op: "load", bytes: copy, name }, [copy]);
  }

  graft(source: Span, destination: Span): Promise<Reply> {
    return this.send({ id: 0, op: "graft", source, destination }, []);
  }

  private send(request: Request, transfer: Transferable[]): Promise<Reply> {
    request.id = this.next++;
    return new Promise((resolve) => {
      this.pending.set(request.id, resolve);
      this.worker.postMessage(request, transfer);
    });
  }
}
