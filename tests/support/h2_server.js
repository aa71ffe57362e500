// A loopback HTTPS server speaking HTTP/2 only, for the request engine's
// tests and benchmark. Usage: node h2_server.js <cert> <key> <delayMs> <mode>
// mode "ok": each request is answered with a small JSON reply after the
// delay; "endless": each reply body never ends.
// Prints "port <n>" once listening; each "stats" line on stdin is answered
// with one JSON line of counts; the server ends when stdin closes.
'use strict';
const fs = require('fs');
const http2 = require('http2');
const readline = require('readline');

const [certFile, keyFile, delayText, mode = 'ok'] = process.argv.slice(2);
const delayMs = Number(delayText);
const stats = { handshakes: 0, sessions: 0, requests: 0, maxInFlight: 0 };
let inFlight = 0;

const server = http2.createSecureServer({
  cert: fs.readFileSync(certFile),
  key: fs.readFileSync(keyFile),
  allowHTTP1: false,
});
server.on('secureConnection', () => stats.handshakes++);
server.on('session', () => stats.sessions++);
server.on('stream', (stream) => {
  stats.requests++;
  inFlight++;
  stats.maxInFlight = Math.max(stats.maxInFlight, inFlight);
  let finished = false;
  const finish = () => {
    if (!finished) inFlight--;
    finished = true;
  };
  stream.on('close', finish);
  stream.on('error', finish);
  stream.resume();  // the request body is not needed
  if (mode === 'endless') {
    stream.respond({ ':status': 200, 'content-type': 'application/json;charset=UTF-8' });
    const chunk = Buffer.alloc(64 * 1024, '[');
    const pump = () => {
      while (!stream.destroyed && stream.write(chunk)) {}
      if (!stream.destroyed) stream.once('drain', pump);
    };
    pump();
    return;
  }
  setTimeout(() => {
    if (stream.destroyed) return finish();
    const figure = stats.requests;
    stream.respond({ ':status': 200, 'content-type': 'application/json;charset=UTF-8' });
    stream.end(JSON.stringify({ code: 0, msg: '成功', data: { totalUV: figure } }));
    finish();
  }, delayMs);
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`port ${server.address().port}\n`));

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
  if (line.trim() === 'stats') process.stdout.write(JSON.stringify(stats) + '\n');
});
input.on('close', () => process.exit(0));
