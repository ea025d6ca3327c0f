// Bundles the page into one folder that a static server can serve as it is:
//   node build.mjs OUT_DIR [ENGINE_DIR]
// ENGINE_DIR holds the engine's WebAssembly module (rhythmgraft_engine.mjs
// and what it loads), copied to OUT_DIR/engine when given.
import { build } from "esbuild";
import { cpSync, existsSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [out, engineDir] = process.argv.slice(2);
if (!out) {
  console.error("usage: node build.mjs OUT_DIR [ENGINE_DIR]");
  process.exit(2);
}
mkdirSync(out, { recursive: true });

await build({
  entryPoints: { page: join(here, "src/main.ts"), engine_worker: join(here, "src/engine_worker.ts") },
  bundle: true,
  format: "esm",
  target: "es2022",
  outdir: out,
  sourcemap: true,
  logLevel: "warning",
  // Loaded at run time from beside the page, not bundled.
  external: ["./verovio/*", "./engine/*"],
});

cpSync(join(here, "index.html"), join(out, "index.html"));
cpSync(join(here, "style.css"), join(out, "style.css"));
mkdirSync(join(out, "verovio"), { recursive: true });
cpSync(join(here, "node_modules/verovio/dist/verovio-module.mjs"), join(out, "verovio/verovio-module.mjs"));
mkdirSync(join(out, "sample"), { recursive: true });
cpSync(join(here, "../tests/musicxml/fixtures/string_quartet.musicxml"), join(out, "sample/string_quartet.musicxml"));
if (engineDir && existsSync(engineDir)) cpSync(engineDir, join(out, "engine"), { recursive: true });
