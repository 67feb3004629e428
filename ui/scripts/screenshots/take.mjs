// Renders each view of a built ui/dist in headless Chromium with a fake program behind the bridge.
// Usage: node scripts/screenshots/take.mjs DIST_DIR OUT_DIR
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { serveWithFakeProgram, shotList } from "./serve.mjs";

const [dist, out] = process.argv.slice(2);
if (!dist || !out) throw new Error("usage: take.mjs DIST_DIR OUT_DIR");
mkdirSync(out, { recursive: true });
const { base, close } = await serveWithFakeProgram(dist);

async function shoot(name, query, { width = 800, height = 600, budget = 5000, transparent = false } = {}) {
  const args = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--hide-scrollbars",
    "--autoplay-policy=no-user-gesture-required",
    `--window-size=${width},${height}`,
    `--virtual-time-budget=${budget}`,
    `--screenshot=${join(out, `${name}.png`)}`,
  ];
  if (transparent) args.push("--default-background-color=00000000");
  // Asynchronous: this process also serves the pages Chromium asks for.
  await promisify(execFile)("chromium", [...args, `${base}?${query}`], { timeout: 90000 })
    .then(() => console.log(name))
    .catch((error) => console.error(name, error.message));
}

// Chromium takes seconds to start here: run several at once.
const queue = shotList();
const worker = async () => {
  for (let shot = queue.shift(); shot; shot = queue.shift()) await shoot(...shot);
};
await Promise.all(Array.from({ length: 6 }, worker));
close();
