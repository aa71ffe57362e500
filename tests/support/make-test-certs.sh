#!/usr/bin/env bash
# Makes a throw-away certificate authority and one server certificate for the
# loopback test servers: 127.0.0.1, localhost and the test host names below.
# Used by the tests only; the program never trusts this CA.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
[ -s server.pem ] && [ -s ca.pem ] && exit 0
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=jdsales test CA" \
  -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:example.test,DNS:*.example.test,DNS:*.shop.example.test,DNS:*.ad.example.test,DNS:*.item.example.test
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr
