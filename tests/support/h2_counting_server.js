// What the loopback HTTP/2 servers of the tests share: an h2-only TLS server
// on 127.0.0.1 that counts handshakes, sessions, requests and the most
// requests in flight at once, and a command loop on stdin. It prints
// "port <n>" once listening, answers a "stats" line with one JSON line of
// counts, hands every other line to `onCommand`, and ends when stdin closes.
// `onStream(stream, headers, finish)` answers a request; `finish()` marks it
// no longer in flight (closing or failing the stream does too).
'use strict';
const fs = require('fs');
const http2 = require('http2');
const readline = require('readline');

function serveCounting(certFile, keyFile, onStream, onCommand = () => process.stdout.write('unknown command\n')) {
  const stats = { handshakes: 0, sessions: 0, requests: 0, maxInFlight: 0 };
  let inFlight = 0;
  const server = http2.createSecureServer({
    cert: fs.readFileSync(certFile),
    key: fs.readFileSync(keyFile),
    allowHTTP1: false,
  });
  server.on('secureConnection', () => stats.handshakes++);
  server.on('session', () => stats.sessions++);
  server.on('stream', (stream, headers) => {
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
    onStream(stream, headers, finish, stats);
  });
  server.listen(0, '127.0.0.1', () => process.stdout.write(`port ${server.address().port}\n`));

  const input = readline.createInterface({ input: process.stdin });
  input.on('line', (line) => {
    if (line.trim() === 'stats') return process.stdout.write(JSON.stringify(stats) + '\n');
    onCommand(line);
  });
  input.on('close', () => process.exit(0));
}

module.exports = { serveCounting };
