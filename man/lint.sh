#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lints a manual page with every checker at hand (mandoc, man-db's man):
# any message, or none of them present, fails.
set -euo pipefail
page=$1
checked=0
if command -v mandoc >/dev/null; then
  messages=$(mandoc -T lint -W all "$page" 2>&1) || true
  if [[ -n $messages ]]; then
    echo "mandoc -T lint: $messages"
    exit 1
  fi
  checked=1
fi
if command -v man >/dev/null; then
  messages=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || true
  if [[ -n $messages ]]; then
    echo "man --warnings: $messages"
    exit 1
  fi
  checked=1
fi
((checked)) || { echo "neither mandoc nor man found"; exit 1; }
echo "$page: no warnings"
