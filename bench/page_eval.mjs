// Evaluates an expression in the program's page of one window, once it has loaded, through
// WebKit's remote inspector (the program running with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT),
// and prints its value. Needs Node's WebSocket:
//   node --experimental-websocket bench/page_eval.mjs PORT LABEL EXPRESSION
import { findPage } from "./inspector.mjs";

const [port, label, expression] = process.argv.slice(2, 5);
setTimeout(() => {
  console.error(`page_eval: the ${label} page did not answer within 60 s`);
  process.exit(1);
}, 60000);

const page = await findPage(port, label);
console.log(JSON.stringify(await page.evaluate(expression)));
page.close();
process.exit(0);
