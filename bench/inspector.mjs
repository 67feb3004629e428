// WebKit's remote inspector (the program running with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT),
// as the benchmarks use it: the pages it lists, and a page's socket to evaluate expressions in.

// The socket paths of the listed pages; none while the server is not up yet.
export async function pageSockets(port) {
  try {
    const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
    return [...listing.matchAll(/socket\/\d+\/\d+\/WebPage/g)].map((match) => match[0]);
  } catch {
    return [];
  }
}

// One page's inspector socket. evaluate() runs an expression in the page and gives its primitive
// value; WebKit answers a promise with the promise itself (awaitPromise is not heeded here), so
// a promise is then awaited with Runtime.awaitPromise.
export function openPage(port, path) {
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
      if (answer.error || answer.result.wasThrown) throw new Error(`inspector: ${message}: ${JSON.stringify(answer)}`);
      return answer.result.result;
    }
    async function evaluate(expression) {
      const result = await ask("Runtime.evaluate", { expression, awaitPromise: true });
      if (result.className !== "Promise") return result.value;
      return (await ask("Runtime.awaitPromise", { promiseObjectId: result.objectId, returnByValue: true })).value;
    }
  });
}

// True once the page shows the program's own document, fully loaded (the blank document before
// it is complete too).
export const loadedExpression = 'location.protocol === "tavu:" && document.readyState === "complete"';

// The inspector socket of the program's page in the window `label`, once it has loaded.
export async function findPage(port, label) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  while (true) {
    for (const path of await pageSockets(port)) {
      const page = await openPage(port, path).catch(() => null);  // its socket is not up yet
      if (!page) continue;
      if (await page.evaluate(`(${loadedExpression} && window.__TAVU_INTERNALS__?.label === ${JSON.stringify(label)})`)) return page;
      page.close();
    }
    await sleep(100);
  }
}
