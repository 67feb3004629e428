// Times Stream Deck toggles against the running program: sends {"action":"toggle"} and waits for
// the status frame that answers it, COUNT times, then prints the medians in milliseconds as JSON:
//   node bench/deck_toggle.mjs COUNT  ->  {"all":..,"mute":..,"unmute":..}
// Uses the `ws` client of the Stream Deck tests (scripts/setup installs it).
import { createRequire } from "node:module";

const require = createRequire(new URL("../tests/support/ws_peer/", import.meta.url));
const WebSocket = require("ws");
const count = Number(process.argv[2] ?? 200);

setTimeout(() => {
  console.error("deck_toggle: no answer within 120 s");
  process.exit(1);
}, 120000);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const socket = new WebSocket("ws://127.0.0.1:18080");
let waiting = null;
socket.on("message", (data) => {
  const frame = JSON.parse(data.toString("utf8"));
  if (frame.type === "status" && waiting) waiting(frame.muted);
});
const nextStatus = () => new Promise((resolve) => (waiting = resolve));

await nextStatus();  // the status sent on connect
const times = { mute: [], unmute: [] };
for (let i = 0; i < count; ++i) {
  const start = performance.now();
  socket.send(JSON.stringify({ action: "toggle" }));
  const muted = await nextStatus();
  times[muted ? "mute" : "unmute"].push(performance.now() - start);
}
socket.close();
console.log(JSON.stringify({ all: median([...times.mute, ...times.unmute]), mute: median(times.mute), unmute: median(times.unmute) }));
process.exit(0);
