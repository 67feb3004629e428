// Renders each view of a built ui/dist in WebKitGTK (the program's engine) through WebKitWebDriver
// and MiniBrowser, with a fake program behind the bridge. Needs an X display (Xvfb) in DISPLAY.
// Main-window views only: MiniBrowser's window cannot be made as small as the 80x80 overlay.
// Usage: node scripts/screenshots/webkit.mjs DIST_DIR OUT_DIR
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { serveWithFakeProgram, shotList } from "./serve.mjs";

const [dist, out] = process.argv.slice(2);
if (!dist || !out) throw new Error("usage: webkit.mjs DIST_DIR OUT_DIR");
mkdirSync(out, { recursive: true });
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const port = 4600 + Math.floor(Math.random() * 300);
const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
const { base, close } = await serveWithFakeProgram(dist);

async function call(method, path, body) {
  const response = await fetch(`http://127.0.0.1:${port}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const { value } = await response.json();
  if (!response.ok) throw new Error(`${path}: ${JSON.stringify(value)}`);
  return value;
}

async function until(check, what, limitMs = 20000) {
  const end = Date.now() + limitMs;
  for (;;) {
    try {
      if (await check()) return;
    } catch {
      // The driver may not be listening yet.
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

await until(() => call("GET", "/status").then((status) => status.ready), "WebKitWebDriver");
const capabilities = { "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] } };
const { sessionId } = await call("POST", "/session", { capabilities: { alwaysMatch: capabilities } });
const session = (path) => `/session/${sessionId}${path}`;
const run = (script) => call("POST", session("/execute/sync"), { script, args: [] });

// Each shot is taken once its page shows what the scenario is about.
const readyWhen = {
  splash: "document.querySelector('.splash')",
  error: "document.querySelector('.error-view')",
  crash: "document.querySelector('.crash-screen')",
  mixer: "document.querySelector('.session-card')",
  "mixer-empty": "document.querySelector('.mixer-empty')",
  "mixer-input": "document.querySelector('.device-card')",
  settings: "document.querySelector('.custom-select')",
  "settings-middle": "document.querySelector('.settings-content')?.scrollTop > 0",
  "settings-bottom": "document.querySelector('.settings-content')?.scrollTop > 0",
  "settings-select": "document.querySelector('.custom-select-list')",
};

try {
  for (const [name, query] of shotList().filter(([name]) => !name.startsWith("overlay"))) {
    await call("POST", session("/window/rect"), { width: 800, height: 600 });
    await call("POST", session("/url"), { url: `${base}?${query}` });
    const ready = readyWhen[name] ?? "document.querySelector('.home-view')";
    await until(() => run(`return Boolean(${ready});`), `${name} to show`);
    // Let the 0.2-0.5 s entrance animations end before the picture.
    await until(() => run("return document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity);"), `${name} animations`);
    const png = await call("GET", session("/screenshot"));
    writeFileSync(join(out, `${name}.png`), Buffer.from(png, "base64"));
    console.log(name);
  }
} finally {
  await call("DELETE", session("")).catch(() => {});
  driver.kill();
  close();
}
