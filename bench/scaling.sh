#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole runs of sm2-selftest over pictures of growing size: wall time, peak
# memory, and the instruction count of a run on the smallest picture beside
# that of the fourteen scalar multiplications alone. For the largest picture the
# run is also set beside the sum of its bulk passes.
#
#   bench/scaling.sh [BUILD_DIR]      (default: build-bench, the `bench` preset)
#
# Needs GNU time as /usr/bin/time (Debian package `time`), the openssl
# command and, for the instruction counts, valgrind. Pictures are random bytes: the program does
# not parse the JPEG. Everything happens in a temporary directory.
set -euo pipefail
source "$(dirname "$0")/common.sh"

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-bench}" && pwd)"
selftest="$build/sm2-selftest"
floor="$build/bench/fourteen-multiplications"
parts="$build/bench/sm2-parts"
runs=3
sizes=(1024 1048576 67108864 268435456)

for tool in "$selftest" "$floor" "$parts"; do
  if [[ ! -x "$tool" ]]; then
    echo "missing $tool: build with -DSM2_BUILD_BENCH=ON (cmake --workflow --preset bench)" >&2
    exit 1
  fi
done
if ! command -v openssl >/dev/null; then
  echo "the openssl command is missing: install the Debian package \`openssl\`" >&2
  exit 1
fi
require_gnu_time
enter_scratch_dir scaling

now() { date +%s.%N; }
# Seconds from the time $1 (from now) until now.
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }'; }
human() {
  awk -v b="$1" 'BEGIN {
    if (b >= 1048576) printf "%d MiB", b / 1048576; else printf "%d KiB", b / 1024 }'
}

# Seconds taken by a command, its output dropped.
timed() {
  local start
  start="$(now)"
  "$@" >/dev/null
  since "$start"
}
timed_copy() {
  local start
  start="$(now)"
  cat "$1" >"$2"
  since "$start"
}

# One run in the working directory; sets `seconds` and `kib` (peak RSS).
# Dirty pages are flushed first (untimed), so that no run waits for the
# writeback of the files an earlier one left behind.
run_once() {
  local start
  sync
  start="$(now)"
  if ! /usr/bin/time -f %M -o rss.txt "$selftest" 2>run.log; then
    echo "sm2-selftest failed:" >&2
    cat run.log >&2
    exit 1
  fi
  seconds="$(since "$start")"
  kib="$(tail -n 1 rss.txt)"
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs, $(uname -sr)"
echo "binary:  $selftest"
echo
printf '| %-8s | %-15s | %-14s | %-20s | %-22s |\n' picture "median wall (s)" "peak RSS (MiB)" "peak RSS / picture" "limit 2.05 x N + 16 MiB"
printf '|%s|%s|%s|%s|%s|\n' ---------- ----------------- ---------------- ---------------------- ------------------------
declare -A wall
for size in "${sizes[@]}"; do
  head -c "$size" /dev/urandom >superman.jpg
  times=()
  rss=0
  for ((i = 0; i < runs; i++)); do
    run_once
    times+=("$seconds")
    if ((kib > rss)); then rss=$kib; fi
  done
  wall[$size]="$(printf '%s\n' "${times[@]}" | median)"
  awk -v n="$size" -v w="${wall[$size]}" -v k="$rss" -v name="$(human "$size")" 'BEGIN {
    limit = 2.05 * n + 16 * 1048576
    printf "| %-8s | %15.3f | %14.1f | %20.2f | %-22s |\n", name, w, k / 1024, k * 1024 / n,
           (k * 1024 <= limit ? "met" : "missed") sprintf(" (%.0f MiB)", limit / 1048576) }'
done

# The largest picture again, each whole run followed at once by the bulk
# passes it is made of, each alone, on the files that run left: an MD5 pass
# over each picture (openssl dgst, streaming: libcrypto's MD5 at its best),
# base64 coding on buffers already in memory, and a copy of each output
# file to the run's own destination, which exists already, so that the
# copy replaces a file in place as the run must. Run and parts share each
# round's machine state, and each starts with no dirty pages; the round
# with the median ratio is shown.
rounds=5
lines=()
for ((i = 0; i < rounds; i++)); do
  run_once
  cp superman_encrypted encrypted.copy
  sync
  md5a="$(timed openssl dgst -md5 superman.jpg)"
  md5b="$(timed openssl dgst -md5 superman_decrypted.jpg)"
  enc="$("$parts" encode superman.jpg)"
  dec="$("$parts" decode superman_encrypted)"
  cat1="$(timed_copy superman.jpg superman_decrypted.jpg)"
  cat2="$(timed_copy encrypted.copy superman_encrypted)"
  rm -f encrypted.copy
  touch="$("$parts" touch "$((kib * 1024))")"
  lines+=("$(awk -v w="$seconds" -v a="$md5a" -v b="$md5b" -v c="$enc" -v d="$dec" -v e="$cat1" -v f="$cat2" -v t="$touch" \
    'BEGIN { s = a + b + c + d + e + f
             printf "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f", w / s, w, s, a, b, c, d, e, f, t }')")
done
rm -f superman*
read -r ratio run total md5a md5b enc dec cat1 cat2 touch <<<"$(printf '%s\n' "${lines[@]}" | sort -g | sed -n 3p)"

echo
echo "256 MiB, whole run beside the sum of its parts ($rounds rounds, the median round, seconds):"
echo "  parts: MD5 $md5a + MD5 $md5b + base64 encode $enc + base64 decode $dec" \
  "+ cat picture $cat1 + cat encrypted $cat2 = $total"
awk -v w="$run" -v s="$total" -v r="$ratio" -v all="$(printf '%s\n' "${lines[@]}" | cut -d' ' -f1 | sort -g | tr '\n' ' ')" 'BEGIN {
  printf "  whole run %.3f / parts %.3f = %.2fx (target <= 1.2x: %s); all rounds: %s\n", w, s, r,
         (r <= 1.2 ? "met" : "missed"), all }'
echo "  not among the parts: first touch of fresh memory as large as the run's peak, $touch"

echo
if ! command -v valgrind >/dev/null; then
  echo "valgrind is missing: no instruction counts (Debian package \`valgrind\`)"
  exit 0
fi
head -c 1024 /dev/urandom >superman.jpg
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" >/dev/null 2>callgrind.log
  sed -n 's/^summary: //p' callgrind.out
}
run_ir="$(instructions "$selftest")"
floor_ir="$(instructions "$floor")"
awk -v r="$run_ir" -v t="$floor_ir" 'BEGIN {
  printf "1 KiB picture, instructions (callgrind): whole run %d, fourteen multiplications %d, ratio %.3fx (target <= 1.03x: %s)\n",
         r, t, r / t, (r / t <= 1.03 ? "met" : "missed") }'
