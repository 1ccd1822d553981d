#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two builds of sm2-selftest side by side on whole runs: for each picture
# size, ROUNDS rounds of one run of each binary, the order swapped every
# round (A B, B A, A B, ...), so that both see the same drift of the
# machine. Prints the median wall time of each, B's median over A's, and
# the largest peak RSS of each.
#
#   bench/ab.sh A_BINARY B_BINARY [ROUNDS] [SIZE...]
#                                 (default: 9 rounds, 64 MiB and 256 MiB)
#
# Needs GNU time as /usr/bin/time (Debian package `time`). Pictures are
# random bytes, in a temporary directory that is removed afterwards.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if (($# < 2)); then
  echo "usage: bench/ab.sh A_BINARY B_BINARY [ROUNDS] [SIZE...]" >&2
  exit 2
fi
a="$(realpath "$1")"
b="$(realpath "$2")"
rounds="${3:-9}"
shift $(($# < 3 ? $# : 3))
sizes=("$@")
if ((${#sizes[@]} == 0)); then sizes=(67108864 268435456); fi
for tool in "$a" "$b"; do
  if [[ ! -x "$tool" ]]; then
    echo "missing $tool" >&2
    exit 1
  fi
done
require_gnu_time
enter_scratch_dir ab

largest() { sort -g | tail -n 1; }

# One run of binary $1; prints "wall_seconds peak_kib system_seconds".
# Dirty pages are flushed first (untimed).
run_once() {
  sync
  if ! /usr/bin/time -f '%e %M %S' -o time.txt "$1" 2>run.log >/dev/null; then
    echo "$1 failed:" >&2
    cat run.log >&2
    exit 1
  fi
  tail -n 1 time.txt
}

echo "A: $a"
echo "B: $b"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| picture | rounds | A median wall (s) | B median wall (s) | B / A | A peak RSS (MiB) | B peak RSS (MiB) | A median sys (s) | B median sys (s) |"
echo "|---|---|---|---|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  head -c "$size" /dev/urandom >superman.jpg
  : >a.txt
  : >b.txt
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then
      run_once "$a" >>a.txt
      run_once "$b" >>b.txt
    else
      run_once "$b" >>b.txt
      run_once "$a" >>a.txt
    fi
  done
  awall="$(cut -d' ' -f1 a.txt | median)"
  bwall="$(cut -d' ' -f1 b.txt | median)"
  arss="$(cut -d' ' -f2 a.txt | largest)"
  brss="$(cut -d' ' -f2 b.txt | largest)"
  asys="$(cut -d' ' -f3 a.txt | median)"
  bsys="$(cut -d' ' -f3 b.txt | median)"
  awk -v n="$size" -v r="$rounds" -v aw="$awall" -v bw="$bwall" -v ar="$arss" -v br="$brss" \
    -v as="$asys" -v bs="$bsys" 'BEGIN {
    printf "| %d MiB | %d | %.3f | %.3f | %.3f | %.1f | %.1f | %.2f | %.2f |\n", n / 1048576, r, aw, bw,
           bw / aw, ar / 1024, br / 1024, as, bs }'
  echo "  A walls: $(cut -d' ' -f1 a.txt | sort -g | tr '\n' ' ')" >&2
  echo "  B walls: $(cut -d' ' -f1 b.txt | sort -g | tr '\n' ' ')" >&2
done
rm -f superman* a.txt b.txt
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
