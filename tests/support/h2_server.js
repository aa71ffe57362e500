// A loopback HTTPS server speaking HTTP/2 only, for the request engine's
// tests and benchmark. Usage: node h2_server.js <cert> <key> <delayMs> <mode>
// mode "ok": each request is answered with a small JSON reply after the
// delay; "endless": each reply body never ends; "redirect <status> <location>":
// each request is answered with that redirect and a small JSON body.
// Prints "port <n>" once listening; each "stats" line on stdin is answered
// with one JSON line of counts; the server ends when stdin closes.
'use strict';
const { serveCounting } = require('./h2_counting_server');

const [certFile, keyFile, delayText, mode = 'ok', redirectStatus, redirectLocation] = process.argv.slice(2);
const delayMs = Number(delayText);

serveCounting(certFile, keyFile, (stream, headers, finish, stats) => {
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
  if (mode === 'redirect') {
    stream.respond({
      ':status': Number(redirectStatus),
      location: redirectLocation,
      'content-type': 'application/json;charset=UTF-8',
    });
    stream.end(JSON.stringify({ code: 0, data: { totalUV: 1 } }));
    return finish();
  }
  setTimeout(() => {
    if (stream.destroyed) return finish();
    const figure = stats.requests;
    stream.respond({ ':status': 200, 'content-type': 'application/json;charset=UTF-8' });
    stream.end(JSON.stringify({ code: 0, msg: '成功', data: { totalUV: figure } }));
    finish();
  }, delayMs);
});
