#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the committed seed corpus in fuzz/corpus/: our own encoders
# through sm2-make-corpus, plus key files from openssl, our interop peer.
#   fuzz/make_corpus.sh [BUILD_DIR]    (default build-fuzz; any tree
#                                       configured with SM2_BUILD_FUZZ=ON)
# The openssl keys are fresh on every run, so commit the result only when
# the corpus is meant to change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
corpus=$root/fuzz/corpus

cmake --build "$build" --target sm2-make-corpus
rm -rf "$corpus"
"$build/fuzz/sm2-make-corpus" "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keys() {  # NAME GENPKEY-ARGS...: a private and a public key file
  local name=$1
  shift
  openssl genpkey "$@" -out "$work/$name.pem" 2>/dev/null
  cp "$work/$name.pem" "$corpus/private_key_file/openssl-$name"
  openssl pkey -in "$work/$name.pem" -pubout -out "$corpus/public_key_file/openssl-$name"
}
keys sm2 -algorithm EC -pkeyopt ec_paramgen_curve:SM2
keys sm2-explicit -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -pkeyopt ec_param_enc:explicit
keys p256 -algorithm EC -pkeyopt ec_paramgen_curve:P-256
keys ed25519 -algorithm ED25519
# The same SM2 key in the older SEC 1 layout, and password-protected.
openssl ec -in "$work/sm2.pem" -out "$corpus/private_key_file/openssl-sec1" 2>/dev/null
openssl pkcs8 -topk8 -in "$work/sm2.pem" -passout pass:corpus -out "$corpus/private_key_file/openssl-encrypted"
cp "$corpus/private_key_file/openssl-sm2" "$corpus/pem_block/openssl-sm2"
du -sh "$corpus"
