#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole runs of sm2-selftest over pictures of 1 KiB to 1 GiB: wall time and
# peak memory at each size, beside the same job done by the openssl command
# line (openssl_job.sh); the 256 MiB run beside the sum of its bulk passes;
# and the instruction count of a run on 1 KiB beside that of its thirteen
# scalar multiplications alone. Ends with the targets, each figure from
# this one run, and says what machine it ran on, read as it runs.
#
#   bench/scaling.sh [BUILD_DIR]      (default: build-bench, the `bench` preset)
#
# Needs GNU time as /usr/bin/time (Debian package `time`), the openssl
# command and, for the instruction counts, valgrind. Pictures are random bytes: the program does
# not parse the JPEG. Everything happens in a temporary directory, which
# needs about 3.5 GiB for the 1 GiB picture and its files.
set -euo pipefail
source "$(dirname "$0")/common.sh"

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-bench}" && pwd)"
selftest="$build/sm2-selftest"
floor="$build/bench/thirteen-multiplications"
parts="$build/bench/sm2-parts"
job="$root/bench/openssl_job.sh"
runs=3
sizes=(1024 67108864 268435456 1073741824)
declare -A beside=([1024]=9 [67108864]=3 [268435456]=3) # openssl rounds per size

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
    if (b >= 1073741824) printf "%d GiB", b / 1073741824
    else if (b >= 1048576) printf "%d MiB", b / 1048576; else printf "%d KiB", b / 1024 }'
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

# One run of a command in the working directory over superman.jpg, the
# files of the run before removed; sets `seconds` and `kib` (peak RSS).
# Dirty pages are flushed first (untimed), so that no run waits for the
# writeback of the files an earlier one left behind.
measure() {
  local start
  rm -f private_key.pem public_key.pem superman_encrypted superman_decrypted.jpg
  sync
  start="$(now)"
  if ! /usr/bin/time -f %M -o rss.txt "$@" 2>run.log; then
    echo "$* failed:" >&2
    cat run.log >&2
    exit 1
  fi
  seconds="$(since "$start")"
  kib="$(tail -n 1 rss.txt)"
}

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs," \
  "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) of memory;" \
  "$(uname -sr); $(openssl version | cut -d' ' -f1-2);" \
  "scratch on $(df -T . | awk 'NR == 2 { print $2 }')"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "binary:  $selftest"
echo
printf '| %-8s | %-15s | %-14s | %-22s | %-20s |\n' picture "median wall (s)" "peak RSS (MiB)" "openssl job wall (s)" "openssl job / run"
printf '|%s|%s|%s|%s|%s|\n' ---------- ----------------- ---------------- ------------------------ ----------------------
declare -A wall peak ratio
for size in "${sizes[@]}"; do
  head -c "$size" /dev/urandom >superman.jpg
  times=()
  rss=0
  for ((i = 0; i < runs; i++)); do
    measure "$selftest"
    times+=("$seconds")
    if ((kib > rss)); then rss=$kib; fi
  done
  # The openssl job and the run in interleaved rounds, the ratio of each
  # round's pair; the median round.
  ours=() theirs=() ratios=()
  for ((i = 0; i < ${beside[$size]:-0}; i++)); do
    measure "$selftest"
    ours+=("$seconds")
    if ((kib > rss)); then rss=$kib; fi
    measure "$job"
    theirs+=("$seconds")
    ratios+=("$(awk -v a="$seconds" -v b="${ours[-1]}" 'BEGIN { printf "%.4f", a / b }')")
  done
  wall[$size]="$(printf '%s\n' "${times[@]}" | median)"
  peak[$size]="$rss"
  if ((${#ratios[@]} > 0)); then
    ratio[$size]="$(printf '%s\n' "${ratios[@]}" | median)"
    openssl_wall="$(printf '%s\n' "${theirs[@]}" | median)"
  else
    ratio[$size]="-"
    openssl_wall="-"
  fi
  printf '| %-8s | %15.3f | %14.1f | %22s | %20s |\n' "$(human "$size")" "${wall[$size]}" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$openssl_wall" "${ratio[$size]}"
done

# The 256 MiB picture again, each whole run followed at once by the bulk
# passes it is made of, each alone, on the files that run left: an MD5 pass
# over each picture (openssl dgst, streaming: libcrypto's MD5 at its best),
# base64 coding on buffers already in memory, and a copy of each output
# file to the run's own destination, which exists already, so that the
# copy replaces a file in place as the run must. Run and parts share each
# round's machine state, and each starts with no dirty pages; the round
# with the median ratio is shown.
head -c 268435456 /dev/urandom >superman.jpg
rounds=5
lines=()
for ((i = 0; i < rounds; i++)); do
  measure "$selftest"
  cp superman_encrypted encrypted.copy
  sync
  md5a="$(timed openssl dgst -md5 superman.jpg)"
  md5b="$(timed openssl dgst -md5 superman_decrypted.jpg)"
  enc="$("$parts" encode superman.jpg)"
  dec="$("$parts" decode superman_encrypted)"
  cat1="$(timed_copy superman.jpg superman_decrypted.jpg)"
  cat2="$(timed_copy encrypted.copy superman_encrypted)"
  rm -f encrypted.copy
  lines+=("$(awk -v w="$seconds" -v a="$md5a" -v b="$md5b" -v c="$enc" -v d="$dec" -v e="$cat1" -v f="$cat2" \
    'BEGIN { s = a + b + c + d + e + f
             printf "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f", w / s, w, s, a, b, c, d, e, f }')")
done
rm -f superman*
read -r parts_ratio run total md5a md5b enc dec cat1 cat2 <<<"$(printf '%s\n' "${lines[@]}" | sort -g | sed -n 3p)"
all_rounds="$(printf '%s\n' "${lines[@]}" | cut -d' ' -f1 | sort -g | tr '\n' ' ')"

echo
echo "256 MiB, whole run beside the sum of its parts ($rounds rounds, the median round, seconds):"
echo "  parts: MD5 $md5a + MD5 $md5b + base64 encode $enc + base64 decode $dec" \
  "+ cat picture $cat1 + cat encrypted $cat2 = $total"
echo "  whole run $run / parts $total = ${parts_ratio}x; all rounds: $all_rounds"

echo
if ! command -v valgrind >/dev/null; then
  echo "valgrind is missing: no instruction counts (Debian package \`valgrind\`)"
  run_ir=0 floor_ir=1
else
  head -c 1024 /dev/urandom >superman.jpg
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" >/dev/null 2>callgrind.log
    sed -n 's/^summary: //p' callgrind.out
  }
  runs_ir=() floors_ir=()
  for ((i = 0; i < 3; i++)); do
    rm -f private_key.pem public_key.pem superman_encrypted superman_decrypted.jpg
    runs_ir+=("$(instructions "$selftest")")
    floors_ir+=("$(instructions "$floor")")
  done
  run_ir="$(printf '%s\n' "${runs_ir[@]}" | median)"
  floor_ir="$(printf '%s\n' "${floors_ir[@]}" | median)"
  echo "1 KiB picture, instructions (callgrind, medians of 3): whole run $run_ir" \
    "(${runs_ir[*]}), thirteen multiplications $floor_ir (${floors_ir[*]})"
fi

echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo
echo "Targets, from this run:"
echo
echo "| what | figure | target | |"
echo "|---|---|---|---|"
awk -v a="${peak[268435456]}" -v b="${peak[1073741824]}" -v c="${peak[1024]}" 'BEGIN {
  printf "| peak RSS at 1 KiB / 256 MiB / 1 GiB | %.1f / %.1f / %.1f MiB | <= 16 MiB at each | %s |\n",
         c / 1024, a / 1024, b / 1024, (a <= 16384 && b <= 16384 && c <= 16384 ? "met" : "missed") }'
awk -v r="$parts_ratio" 'BEGIN {
  printf "| 256 MiB run / sum of its parts | %.2fx | <= 1.05x | %s |\n", r, (r <= 1.05 ? "met" : "missed") }'
awk -v a="${ratio[1024]}" -v b="${ratio[67108864]}" -v c="${ratio[268435456]}" 'BEGIN {
  printf "| openssl job / run at 1 KiB, 64 MiB, 256 MiB | %.2fx, %.2fx, %.2fx | > 1.3x at each | %s |\n",
         a, b, c, (a > 1.3 && b > 1.3 && c > 1.3 ? "met" : "missed") }'
awk -v r="$run_ir" -v t="$floor_ir" 'BEGIN {
  printf "| 1 KiB run instructions / its thirteen multiplications | %.3fx | <= 1.03x | %s |\n",
         r / t, (r / t <= 1.03 ? "met" : "missed") }'
