// A Stream Deck client that only listens: prints "connected" once the status sent on connect
// has come, then reads every frame until it is stopped.
//   node bench/deck_listener.mjs
// Uses the `ws` client of the Stream Deck tests (scripts/setup installs it).
import { createRequire } from "node:module";

const require = createRequire(new URL("../tests/support/ws_peer/", import.meta.url));
const WebSocket = require("ws");

const socket = new WebSocket("ws://127.0.0.1:18080");
let heard = 0;
socket.on("message", () => {
  if (++heard === 1) console.log("connected");
});
socket.on("close", () => process.exit(1));
socket.on("error", () => process.exit(1));
