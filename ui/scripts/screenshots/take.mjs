// Renders each view of a built ui/dist in headless Chromium with a fake program behind the bridge.
// Usage: node scripts/screenshots/take.mjs DIST_DIR OUT_DIR
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const [dist, out] = process.argv.slice(2);
if (!dist || !out) throw new Error("usage: take.mjs DIST_DIR OUT_DIR");
mkdirSync(out, { recursive: true });
const bridge = readFileSync(fileURLToPath(new URL("bridge.js", import.meta.url)), "utf8");
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml" };

const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
  try {
    let body = readFileSync(join(dist, path === "/" ? "index.html" : path));
    if (path === "/" || path === "/index.html") body = body.toString().replace("<head>", `<head><script>${bridge}</script>`);
    response.writeHead(200, { "content-type": types[extname(path)] ?? "text/html" });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

async function shoot(name, query, { width = 800, height = 600, budget = 5000, transparent = false } = {}) {
  const args = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--hide-scrollbars",
    `--window-size=${width},${height}`,
    `--virtual-time-budget=${budget}`,
    `--screenshot=${join(out, `${name}.png`)}`,
  ];
  if (transparent) args.push("--default-background-color=00000000");
  // Asynchronous: this process also serves the pages Chromium asks for.
  await promisify(execFile)("chromium", [...args, `${base}?${query}`], { timeout: 90000 }).catch((error) => console.error(name, error.message));
  console.log(name);
}

const shots = [
  ["splash", "scenario=home", { budget: 600 }],
  ["home", "scenario=home"],
  ["home-muted", "scenario=home&muted=1"],
  ["home-nohotkey", "scenario=home-nohotkey"],
  ["error", "scenario=error"],
  ["crash", "scenario=crash"],
  ["mixer", "scenario=mixer"],
  ["mixer-empty", "scenario=mixer-empty"],
  ["mixer-input", "scenario=mixer-input"],
  ["settings", "scenario=settings"],
  ["settings-middle", "scenario=settings-middle"],
  ["settings-bottom", "scenario=settings-bottom"],
  ["settings-select", "scenario=settings-select"],
];
for (const visualizer of ["glow", "pulse", "border", "none"]) {
  for (const muted of ["0", "1"]) {
    const query = `scenario=overlay&label=overlay&visualizer=${visualizer}&muted=${muted}&level=0.8&size=64&color=%233b82f6`;
    shots.push([`overlay-${visualizer}-${muted === "1" ? "muted" : "unmuted"}`, query, { width: 80, height: 80, transparent: true }]);
  }
}
shots.push(["overlay-square", "scenario=overlay&label=overlay&shape=square&visualizer=border&size=48", { width: 80, height: 80, transparent: true }]);

// Chromium takes seconds to start here: run several at once.
const queue = [...shots];
const worker = async () => {
  for (let shot = queue.shift(); shot; shot = queue.shift()) await shoot(...shot);
};
await Promise.all(Array.from({ length: 6 }, worker));
server.close();
