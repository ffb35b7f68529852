#!/bin/sh
# Makes the test CA and the wss listener's certificate for 127.0.0.1 and
# localhost. The outputs are committed; run again only to renew them.
set -eu
cd "$(dirname "$0")"
days=7300
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -subj "/CN=platform-double test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.pem
openssl req -newkey rsa:2048 -nodes -sha256 \
  -subj "/CN=localhost" -keyout server.key -out server.csr
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -sha256 -days "$days" -extfile server.ext -out server.pem
# The CA key is not kept: a renewal makes a new CA as well.
rm -f server.csr server.ext ca.srl ca.key
