// The estimate endpoint's loopback stand-in over HTTP/2 (TLS, h2 only),
// scripted per SKU like the HTTP/1.1 one in fake_estimate_server.cpp.
// Usage: node fake_estimate_h2.js <cert> <key> <sessionPair>
// Prints "port <n>" once listening. Each stdin line is answered with one
// line: {"set":SKU,"status":S,"figure":F,"delayMs":D,"holdUntil":N} -> "ok";
// {"ask":"asked"} -> the SKUs asked for, in arrival order, as JSON;
// "stats" -> the counts h2_server.js reports. Ends when stdin closes.
'use strict';
const zlib = require('zlib');
const { serveCounting } = require('../support/h2_counting_server');

const [certFile, keyFile, sessionPair] = process.argv.slice(2);
const replies = new Map();
const asked = [];

function send(stream, status, json) {
  if (stream.destroyed) return;
  const headers = { ':status': status, 'content-type': 'application/json;charset=UTF-8' };
  if (status !== 401) headers['content-encoding'] = 'gzip';
  stream.respond(headers);
  stream.end(status === 401 ? json : zlib.gzipSync(json));
}

// Calls `then` once `count` requests have been in flight at once (or after
// five seconds, so that a client that never gets there fails the test
// instead of hanging it).
function whenInFlight(stats, count, then, waitedMs = 0) {
  if (stats.maxInFlight >= count || waitedMs >= 5000) return then();
  setTimeout(() => whenInFlight(stats, count, then, waitedMs + 5), 5);
}

serveCounting(certFile, keyFile, (stream, headers, finish, stats) => {
  const chunks = [];
  stream.on('data', (chunk) => chunks.push(chunk));
  stream.on('end', () => {
    let sku = '';
    try {
      const body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      if (Array.isArray(body.skus) && typeof body.skus[0] === 'string') sku = body.skus[0];
    } catch (e) {}
    asked.push(sku);
    const reply = replies.get(sku) || { status: 200, figure: -1, delayMs: 0, holdUntil: 0 };
    const cookies = '; ' + (headers.cookie || '') + ';';
    whenInFlight(stats, reply.holdUntil, () => setTimeout(() => {
      finish();
      if (!cookies.includes('; ' + sessionPair + ';') || reply.status === 401) {
        send(stream, 401, JSON.stringify({ code: 401, msg: '请登录' }));
      } else if (reply.figure < 0) {
        send(stream, reply.status, JSON.stringify({ code: 0, msg: '无数据', data: {} }));
      } else {
        send(stream, reply.status, `{"code":0,"msg":"成功","data":{"totalUV":${reply.figure}}}`);
      }
    }, reply.delayMs));
  });
}, (line) => {
  const command = JSON.parse(line);
  if (command.set !== undefined) {
    replies.set(command.set, {
      status: command.status,
      figure: command.figure,
      delayMs: command.delayMs,
      holdUntil: command.holdUntil,
    });
    process.stdout.write('ok\n');
  } else if (command.ask === 'asked') {
    process.stdout.write(JSON.stringify(asked) + '\n');
  } else {
    process.stdout.write('unknown command\n');
  }
});
