#!/usr/bin/env bash
# Runs every fuzzer for SECONDS on a scratch copy of its seed corpus and
# fails if any of them finds a crash, a leak, a timeout or runs out of
# memory.
#
#   cmake --workflow --preset fuzz && fuzz/run.sh 30
#
# It builds nothing: the fuzzers are taken from build-fuzz/fuzz/, or from
# $SM2_FUZZ_BUILD/fuzz/ for a tree configured elsewhere with SM2_BUILD_FUZZ=ON.
# The targets run side by side, $SM2_FUZZ_JOBS at a time (default: one per
# processor). Inputs that fail are kept in fuzz-artifacts/ of the build tree.
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SM2_FUZZ_BUILD:-$root/build-fuzz}
jobs=${SM2_FUZZ_JOBS:-$(nproc)}
targets=(base64 pem_block private_key_file public_key_file cipher_record seal_open libcrypto_oracle image_container)

for target in "${targets[@]}"; do
  if [[ ! -x $build/fuzz/${target}_fuzzer ]]; then
    echo "missing $build/fuzz/${target}_fuzzer: run 'cmake --workflow --preset fuzz' first" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

run_one() {
  local target=$1
  cp -r "$root/fuzz/corpus/$target" "$work/$target"
  "$build/fuzz/${target}_fuzzer" "$work/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    >"$work/$target.log" 2>&1
}

declare -A pids
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$target" &
  pids[$target]=$!
done

failed=0
printf '%-18s %12s %8s %8s  %s\n' target executions corpus rss_mb result
for target in "${targets[@]}"; do
  result=ok
  if ! wait "${pids[$target]}"; then
    result=FAILED
    failed=1
  fi
  stat() { sed -n "s/^stat::$1: *//p" "$work/$target.log" | tail -1; }
  printf '%-18s %12s %8s %8s  %s\n' "$target" "$(stat number_of_executed_units)" \
    "$(find "$work/$target" -type f | wc -l)" "$(stat peak_rss_mb)" "$result"
  if [[ $result != ok ]]; then
    echo "---- $target: last lines of its log (inputs kept in $artifacts)" >&2
    tail -n 40 "$work/$target.log" >&2
  fi
done
exit "$failed"
