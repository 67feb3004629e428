// A flood of Stream Deck toggles against the running program: a watcher and a flooder connect,
// the flooder sends COUNT {"action":"toggle"} frames as fast as the server takes them while
// keeping fewer unanswered than the server's backlog bound (it closes a client further behind),
// and the main page is
// asked for page calls again and again (through WebKit's remote inspector, the program running
// with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT) until the flooder has heard the status frame
// of the connection and one for each toggle, and once more after. Prints JSON: the slowest page
// call timed in the page and the slowest inspector round trip (ms), the largest RSS growth (KiB),
// how long the flood took to be worked through (ms) and the last status each client heard (the
// watcher hears at least the status the flood ends in). Needs Node's WebSocket:
//   node --experimental-websocket bench/deck_flood.mjs INSPECTOR_PORT PROGRAM_PID COUNT
import { readFileSync } from "node:fs";
import { findPage } from "./inspector.mjs";

const [port, pid] = process.argv.slice(2, 4);
const count = Number(process.argv[4] ?? 20000);
const inFlight = 32;

setTimeout(() => {
  console.error("deck_flood: not worked through within 900 s");
  process.exit(1);
}, 900000);

const rssKiB = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

// A Stream Deck client counting the status frames it hears (and when it heard 1 + COUNT);
// resolves on the first.
function deckClient() {
  return new Promise((resolve) => {
    const client = { socket: new WebSocket("ws://127.0.0.1:18080"), heard: 0, muted: null, allAt: 0 };
    client.socket.onmessage = (event) => {
      const frame = JSON.parse(event.data);
      if (frame.type !== "status") return;
      client.muted = frame.muted;
      if (++client.heard === 1) resolve(client);
      if (client.heard === 1 + count) client.allAt = performance.now();
    };
  });
}

const page = await findPage(port, "main");
const call = '(() => { const s = performance.now(); return window.__TAVU_INTERNALS__.invoke("get_ptt_enabled").then(() => performance.now() - s, () => -1); })()';
let slowest = 0, slowestTrip = 0;
async function timeCall() {
  const start = performance.now();
  const took = await page.evaluate(call);
  if (took < 0) throw new Error("deck_flood: a page call failed");
  slowest = Math.max(slowest, took);
  slowestTrip = Math.max(slowestTrip, performance.now() - start);
}
await timeCall();  // first use

const clients = [await deckClient(), await deckClient()];
const [watcher, flooder] = clients;
const rssBefore = rssKiB();
let rssMax = rssBefore;
const sampler = setInterval(() => (rssMax = Math.max(rssMax, rssKiB())), 10);

const started = performance.now();
let sent = 0;
// Each status frame answers one toggle: keep `inFlight` toggles unanswered.
const sendMore = () => {
  while (sent < count && sent - (flooder.heard - 1) < inFlight) {
    flooder.socket.send('{"action":"toggle"}');
    ++sent;
  }
};
const onStatus = flooder.socket.onmessage;
flooder.socket.onmessage = (event) => {
  onStatus(event);
  sendMore();
};
sendMore();
while (!flooder.allAt) await timeCall();
const took = flooder.allAt - started;
await timeCall();  // right after
clearInterval(sampler);
rssMax = Math.max(rssMax, rssKiB());

console.log(JSON.stringify({ slowest, slowestTrip, rssGrowth: rssMax - rssBefore, took,
                             watcherMuted: watcher.muted, flooderMuted: flooder.muted }));
process.exit(0);
