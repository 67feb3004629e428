// A flood of Stream Deck toggles against the running program: a watcher and a flooder connect,
// the flooder sends COUNT {"action":"toggle"} frames at 100 every 10 ms, and the main page is
// asked for page calls again and again (through WebKit's remote inspector, the program running
// with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT) until both clients have heard 1 + COUNT status
// frames, and once more after. Prints JSON: the slowest page call timed in the page and the
// slowest inspector round trip (ms), the largest RSS growth (KiB), how long the flood took to be
// worked through (ms) and the last status each client heard. Needs Node's WebSocket:
//   node --experimental-websocket bench/deck_flood.mjs INSPECTOR_PORT PROGRAM_PID COUNT
import { readFileSync } from "node:fs";

const [port, pid] = process.argv.slice(2, 4);
const count = Number(process.argv[4] ?? 20000);
const perTick = 100, tickMs = 10;

setTimeout(() => {
  console.error("deck_flood: not worked through within 900 s");
  process.exit(1);
}, 900000);

const rssKiB = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The main page's inspector target, once loaded; the inspector's listing names each page's socket.
async function mainPage() {
  while (true) {
    try {
      const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      const path = [...listing.matchAll(/socket\/\d+\/\d+\/WebPage/g)].map((m) => m[0]);
      for (const p of path) {
        const page = await openPage(p);
        if (await page.evaluate('(location.protocol === "tavu:" && document.readyState === "complete" && ' +
                                'window.__TAVU_INTERNALS__?.label === "main")')) return page;
        page.close();
      }
    } catch {}  // the server or the page is not up yet
    await sleep(100);
  }
}

// One page's inspector socket. evaluate() runs an expression in the page and gives its primitive
// value; WebKit answers a promise with the promise itself (awaitPromise is not heeded here), so
// a promise is then awaited with Runtime.awaitPromise.
function openPage(path) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/${path}`);
    const answers = new Map();
    let targetId, next = 1;
    socket.onerror = socket.onclose = reject;
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.method === "Target.targetCreated" && !targetId) {
        targetId = message.params.targetInfo.targetId;
        resolve({ evaluate, close: () => socket.close() });
      }
      if (message.method !== "Target.dispatchMessageFromTarget") return;
      const answer = JSON.parse(message.params.message);
      answers.get(answer.id)?.(answer);
      answers.delete(answer.id);
    };
    async function ask(method, params) {
      const id = next++;
      const message = JSON.stringify({ id, method, params });
      socket.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId, message } }));
      const answer = await new Promise((done) => answers.set(id, done));
      if (answer.error || answer.result.wasThrown) throw new Error(`deck_flood: ${message}: ${JSON.stringify(answer)}`);
      return answer.result.result;
    }
    async function evaluate(expression) {
      const result = await ask("Runtime.evaluate", { expression, awaitPromise: true });
      if (result.className !== "Promise") return result.value;
      return (await ask("Runtime.awaitPromise", { promiseObjectId: result.objectId, returnByValue: true })).value;
    }
  });
}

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

const page = await mainPage();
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
(async () => {
  for (let sent = 0; sent < count;) {
    for (let i = 0; i < perTick && sent < count; ++i, ++sent) flooder.socket.send('{"action":"toggle"}');
    await sleep(started + (sent / perTick) * tickMs - performance.now());
  }
})();
while (!clients.every((c) => c.allAt)) await timeCall();
const took = Math.max(watcher.allAt, flooder.allAt) - started;
await timeCall();  // right after
clearInterval(sampler);
rssMax = Math.max(rssMax, rssKiB());

console.log(JSON.stringify({ slowest, slowestTrip, rssGrowth: rssMax - rssBefore, took,
                             watcherMuted: watcher.muted, flooderMuted: flooder.muted }));
process.exit(0);
