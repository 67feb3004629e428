// Waits until both pages of the program have loaded, asking each page through WebKit's remote
// inspector (the program runs with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT), then prints the
// time in milliseconds since the epoch. Needs Node's WebSocket:
//   node --experimental-websocket bench/page_probe.mjs PORT
import { loadedExpression, openPage, pageSockets } from "./inspector.mjs";

const port = process.argv[2];
const pageCount = 2;
const pollMs = 10;
const loaded = new Set();
const asked = new Set();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

setTimeout(() => {
  console.error("pages not loaded within 60 s");
  process.exit(1);
}, 60000);

// Asks the page again every pollMs until it has loaded.
async function watch(path) {
  const page = await openPage(port, path);
  while (!(await page.evaluate(loadedExpression))) await sleep(pollMs);
  page.close();
  loaded.add(path);
  if (loaded.size === pageCount) {
    console.log(Date.now());
    process.exit(0);
  }
}

while (true) {
  for (const path of await pageSockets(port)) {
    if (asked.has(path)) continue;
    asked.add(path);
    watch(path).catch(() => asked.delete(path));  // its socket failed before it opened: try again
  }
  await sleep(pollMs);
}
