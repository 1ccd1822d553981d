#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The job of one sm2-selftest run done with the openssl command line and
# coreutils, in the working directory over its superman.jpg: the yardstick
# of scaling.sh. It writes the same five files (key files in openssl's
# layout), streams the picture through pipes as the run does, and fails
# where the run would end in a fatal line. No known-answer tests.
#
#   bench/openssl_job.sh
set -euo pipefail

# Step 1: a key pair on the SM2 curve.
openssl genpkey -algorithm SM2 -out private_key.pem
openssl pkey -in private_key.pem -pubout -out public_key.pem

# Step 2: "Hello World" sealed, its record in base64, opened again.
printf 'Hello World' | openssl pkeyutl -encrypt -pubin -inkey public_key.pem -out text.der
openssl base64 -A -in text.der >/dev/null
[[ "$(openssl pkeyutl -decrypt -inkey private_key.pem -in text.der)" == "Hello World" ]]

# Step 3: the head sealed, then record || tail || L, as one line of base64.
head -c 1024 superman.jpg | openssl pkeyutl -encrypt -pubin -inkey public_key.pem -out head.der
l=$(stat -c %s head.der)
{
  cat head.der
  tail -c +1025 superman.jpg
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((l & 255)) $((l >> 8 & 255)) \
    $((l >> 16 & 255)) $((l >> 24 & 255)))"
} | openssl base64 -A >superman_encrypted

# Step 4: L from the text's last three groups, then the record opened and
# the tail copied out of one decoding pass.
l=$(tail -c 12 superman_encrypted | base64 -d | tail -c 4 | od -An -tu4 --endian=little | tr -d ' ')
text=$(stat -c %s superman_encrypted)
pad=$(tail -c 2 superman_encrypted | tr -cd '=' | wc -c)
d=$((text / 4 * 3 - pad))
((l + 4 <= d))
openssl base64 -d -A -in superman_encrypted | {
  dd bs="$l" count=1 iflag=fullblock status=none >record.der
  openssl pkeyutl -decrypt -inkey private_key.pem -in record.der
  head -c $((d - l - 4))
} >superman_decrypted.jpg

# Step 5: the two MD5 digests.
[[ "$(openssl dgst -md5 -r superman.jpg | cut -d' ' -f1)" == \
  "$(openssl dgst -md5 -r superman_decrypted.jpg | cut -d' ' -f1)" ]]
rm -f text.der head.der record.der
