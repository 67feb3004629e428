// Waits until both pages of the program have loaded (document.readyState "complete" on the
// program's own origin: the blank document before it is complete too), asking each
// page through WebKit's remote inspector (the program runs with WEBKIT_INSPECTOR_HTTP_SERVER=
// 127.0.0.1:PORT), then prints the time in milliseconds since the epoch. Needs Node's WebSocket:
//   node --experimental-websocket bench/page_probe.mjs PORT
const port = process.argv[2];
const pageCount = 2;
const pollMs = 10;
const loaded = new Set();
const asked = new Set();

setTimeout(() => {
  console.error("pages not loaded within 60 s");
  process.exit(1);
}, 60000);

// The inspector's target list is an HTML page; each target has a WebSocket path.
async function targets() {
  try {
    const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
    return [...listing.matchAll(/socket\/\d+\/\d+\/WebPage/g)].map((match) => match[0]);
  } catch {
    return [];  // the server is not up yet
  }
}

// Page targets answer through Target.sendMessageToTarget; the page is asked again until loaded.
function watch(path) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/${path}`);
  const ask = (targetId) => {
    const question = { id: 1, method: "Runtime.evaluate", params: { expression: 'location.protocol === "tavu:" && document.readyState', returnByValue: true } };
    socket.send(JSON.stringify({ id: 1, method: "Target.sendMessageToTarget", params: { targetId, message: JSON.stringify(question) } }));
  };
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.method === "Target.targetCreated") ask(message.params.targetInfo.targetId);
    if (message.method !== "Target.dispatchMessageFromTarget") return;
    const answer = JSON.parse(message.params.message);
    if (answer.result?.result?.value === "complete") {
      loaded.add(path);
      if (loaded.size === pageCount) {
        console.log(Date.now());
        process.exit(0);
      }
      socket.close();
    } else {
      setTimeout(() => ask(message.params.targetId), pollMs);
    }
  };
}

while (true) {
  for (const path of await targets()) {
    if (asked.has(path)) continue;
    asked.add(path);
    watch(path);
  }
  await new Promise((resolve) => setTimeout(resolve, pollMs));
}
