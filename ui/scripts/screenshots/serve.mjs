// Serves a built ui/dist with the fake program of bridge.js put in front of the page's script.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml" };

export async function serveWithFakeProgram(dist) {
  const bridge = readFileSync(fileURLToPath(new URL("bridge.js", import.meta.url)), "utf8");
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
  return { base: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Every view, muted and unmuted Home, and the overlay in each visualizer and mute state.
export function shotList() {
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
  return shots;
}
