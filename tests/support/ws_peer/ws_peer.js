// Drives WebSocket connections for the Stream Deck server tests with the `ws` client.
// Usage: node ws_peer.js URL. One JSON command per line on standard input; one JSON event per
// line on standard output, each naming the connection id it belongs to.
//   {"op":"open","id":1,"origin":"https://example.com"}   origin optional
//   {"op":"open_many","first":0,"count":200}
//   {"op":"send","id":1,"text":"..."}                      a text frame
//   {"op":"send_binary","id":1,"base64":"..."}             a binary frame
//   {"op":"ping","id":1,"data":"abc"}
//   {"op":"close","id":1}
'use strict';
const WebSocket = require('ws');
const readline = require('readline');

const url = process.argv[2];
const sockets = new Map();

function emit(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
}

function open(id, origin) {
  const options = origin === undefined ? {} : { origin };
  const ws = new WebSocket(url, options);
  sockets.set(id, ws);
  ws.on('open', () => emit({ id, event: 'open' }));
  ws.on('message', (data, isBinary) => emit({ id, event: 'message', data: data.toString('utf8'), binary: isBinary }));
  ws.on('pong', (data) => emit({ id, event: 'pong', data: data.toString('utf8') }));
  ws.on('close', (code) => emit({ id, event: 'close', code }));
  ws.on('unexpected-response', (request, response) => {
    emit({ id, event: 'refused', status: response.statusCode });
    request.destroy();
  });
  ws.on('error', (error) => emit({ id, event: 'error', message: error.message }));
}

const commands = readline.createInterface({ input: process.stdin });
commands.on('line', (line) => {
  const command = JSON.parse(line);
  const ws = sockets.get(command.id);
  switch (command.op) {
    case 'open':
      open(command.id, command.origin);
      break;
    case 'open_many':
      for (let i = 0; i < command.count; ++i) open(command.first + i, undefined);
      break;
    case 'send':
      ws.send(command.text);
      break;
    case 'send_binary':
      ws.send(Buffer.from(command.base64, 'base64'), { binary: true });
      break;
    case 'ping':
      ws.ping(command.data);
      break;
    case 'close':
      ws.close();
      break;
    default:
      emit({ event: 'bad-command', line });
  }
});
commands.on('close', () => process.exit(0));
