#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2016  # the stand-ins are code to run, not text to expand
# tools/ensure-packages.sh against stand-ins for id, dpkg-query, apt-get and
# sudo, on lists of its own (demo: a b; test: c; package: p; ci: d e), one
# case a row.
#   ensure_packages_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tools/packages" "$work/bin" "$work/sudo" "$work/debian"
cp "$source_dir/tools/ensure-packages.sh" "$work/tools/"
printf '# the demo job\na\n\nb  # with a comment\n' >"$work/tools/packages/demo"
printf 'c\n' >"$work/tools/packages/test"
printf '# the package job\np\n' >"$work/tools/packages/package"
printf '# two\nd e\n' >"$work/tools/packages/ci"

# The stand-ins log what would run to $work/log; FAKE_INSTALLED and
# FAKE_CONFIG_FILES name, comma-separated, the packages in either state. Only the tools the script
# needs are on its PATH, so that no real sudo or dpkg-query is found.
for tool in dirname env true; do ln -s "$(type -P "$tool")" "$work/bin/$tool"; done
stub() {
  printf '#!%s\n%s\n' "$BASH" "$2" >"$1"
  chmod +x "$1"
}
stub "$work/bin/id" 'echo "$FAKE_UID"'
stub "$work/debian/dpkg-query" '
name=${!#}
if [[ ,$FAKE_INSTALLED, == *,$name,* ]]; then echo -n installed
elif [[ ,$FAKE_CONFIG_FILES, == *,$name,* ]]; then echo -n config-files
else echo "dpkg-query: no packages found matching $name" >&2; exit 1
fi'
stub "$work/debian/apt-get" '
echo "${AS:-}apt-get $* [DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}]" >>"$LOG"
[[ $1 != install ]] || exit "${FAKE_INSTALL_STATUS:-0}"'
stub "$work/sudo/sudo" '
if [[ -n ${FAKE_SUDO_REFUSES:-} ]]; then echo "Sorry, user may not run sudo" >&2; exit 1; fi
AS="sudo " exec "$@"'

failures=0
# check NAME "ARGS" "ENV" STATUS "LOG" "OUT": runs the script with ARGS and
# the variables ENV, and wants its exit status, the commands it ran (one a
# line) and a text in its output (empty: no output at all).
check() {
  local name=$1 args=$2 environment=$3 status=$4 log=$5 out=$6 got=0
  : >"$work/log"
  # shellcheck disable=SC2086  # ARGS and ENV are lists of words
  env -i PATH="$work/bin:$work/debian" LOG="$work/log" FAKE_UID=0 $environment \
    "$BASH" "$work/tools/ensure-packages.sh" $args >"$work/out" 2>&1 || got=$?
  local problems=()
  ((got == status)) || problems+=("exit status $got, not $status")
  [[ $(<"$work/log") == "$log" ]] || problems+=("ran:"$'\n'"$(<"$work/log")"$'\n'"not:"$'\n'"$log")
  if [[ -z $out ]]; then
    [[ ! -s $work/out ]] || problems+=("printed: $(<"$work/out")")
  elif ! grep -qF -- "$out" "$work/out"; then
    problems+=("printed: $(<"$work/out")"$'\n'"without: $out")
  fi
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    printf 'FAILED %s\n' "$name"
    printf '  %s\n' "${problems[@]}"
  else
    echo "ok     $name"
  fi
}

update='apt-get update -qq [DEBIAN_FRONTEND=noninteractive]'
install='apt-get install -y -q --no-install-recommends'
check all-there-asks-nothing-even-without-root "test" "FAKE_UID=1000 FAKE_INSTALLED=a,b,c" 0 "" ""
check root-installs-only-the-missing "demo" "FAKE_INSTALLED=a" 0 \
  "$update"$'\n'"$install b [DEBIAN_FRONTEND=noninteractive]" "installing for the demo job: b"
check ci-needs-every-list "ci" "FAKE_INSTALLED=b" 0 \
  "$update"$'\n'"$install a c p d e [DEBIAN_FRONTEND=noninteractive]" "installing for the ci job: a c p d e"
check package-needs-demo-and-its-own-not-test "package" "FAKE_INSTALLED=a" 0 \
  "$update"$'\n'"$install b p [DEBIAN_FRONTEND=noninteractive]" "installing for the package job: b p"
check removed-but-configured-counts-as-missing "demo" "FAKE_INSTALLED=b FAKE_CONFIG_FILES=a" 0 \
  "$update"$'\n'"$install a [DEBIAN_FRONTEND=noninteractive]" "installing for the demo job: a"
check a-user-goes-through-sudo "test" "FAKE_UID=1000 PATH=$work/bin:$work/debian:$work/sudo" 0 \
  "sudo $update"$'\n'"sudo $install a b c [DEBIAN_FRONTEND=noninteractive]" \
  "installing for the test job (with sudo): a b c"
check a-user-without-sudo-is-told-what-root-must-run "test" "FAKE_UID=1000 FAKE_INSTALLED=a" 1 "" \
  "needs root, and sudo is not there; as root, run: apt-get update && apt-get install --no-install-recommends b c"
check a-user-sudo-refuses-is-told-what-root-must-run "test" \
  "FAKE_UID=1000 FAKE_INSTALLED=a FAKE_SUDO_REFUSES=1 PATH=$work/bin:$work/debian:$work/sudo" 1 "" \
  "needs root, and sudo refused; as root, run: apt-get update && apt-get install --no-install-recommends b c"
check a-failed-install-after-the-update-fails "demo" "FAKE_INSTALL_STATUS=100" 100 \
  "$update"$'\n'"$install a b [DEBIAN_FRONTEND=noninteractive]" "installing for the demo job: a b"
check not-debian-installs-nothing "test" "PATH=$work/bin" 0 "" "not a Debian system: the test job needs the equivalents of a b c"
check list-prints-the-job-and-the-jobs-before-it "--list test" "" 0 "" "a b c"
check list-of-package-skips-test "--list package" "" 0 "" "a b p"
check an-unknown-job-is-refused "bench" "" 2 "" "usage: tools/ensure-packages.sh [--list] demo|test|package|ci"
check no-job-is-refused "" "" 2 "" "usage: tools/ensure-packages.sh [--list] demo|test|package|ci"
((failures == 0))
