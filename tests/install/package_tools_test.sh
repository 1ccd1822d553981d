#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package preset's configure stops before anything is built when file
# or dpkg-shlibdeps is missing, naming the Debian packages that bring them;
# other presets do not ask for them. Each case configures a preset in a
# scratch tree with the system's program directories hidden from CMake's
# searches, and stand-ins for the tools the case has; one case a row.
#   package_tools_test.sh SOURCE_DIR   ($CMAKE: the cmake to run, default the one on the PATH)
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hidden="/usr/local/sbin;/usr/local/bin;/usr/sbin;/usr/bin;/sbin;/bin"

failures=0
# check NAME PRESET "TOOLS" STATUS "TEXT": configures PRESET with stand-ins
# for TOOLS alone, and wants the exit status and a text in the output, its
# whitespace joined (empty: the configure must not mention the tools).
check() {
  local name=$1 preset=$2 tools=$3 status=$4 text=$5 got=0 tool
  local stubs=$work/$name/bin
  mkdir -p "$stubs"
  # The configure's own needs besides the tools under test.
  ln -s "$(command -v gzip)" "$stubs/gzip"
  for tool in $tools; do printf '#!/bin/sh\nexit 0\n' >"$stubs/$tool" && chmod +x "$stubs/$tool"; done
  (cd "$source_dir" && PATH="$stubs:$PATH" "${CMAKE:-cmake}" --preset "$preset" -B "$work/$name/build" \
    -DCMAKE_IGNORE_PATH="$hidden" -DCMAKE_CXX_COMPILER="$(command -v c++)" \
    -DCMAKE_MAKE_PROGRAM="$(command -v ninja)") \
    >"$work/$name/out" 2>&1 || got=$?
  local out problems=()
  out=$(tr -s ' \n' '  ' <"$work/$name/out")
  ((got == status)) || problems+=("exit status $got, not $status")
  if [[ -n $text ]]; then
    [[ $out == *"$text"* ]] || problems+=("without: $text")
  elif [[ $out == *"needs file"* || $out == *dpkg-shlibdeps* ]]; then
    problems+=("asks for the package tools")
  fi
  if [[ -e $work/$name/build/sm2-selftest ]]; then problems+=("built the program"); fi
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    printf 'FAILED %s\n' "$name"
    printf '  %s\n' "${problems[@]}"
    sed 's/^/  | /' "$work/$name/out"
  else
    echo "ok     $name"
  fi
}

advice="(bash tools/ensure-packages.sh package installs the package job's list)"
check neither-names-both package "" 1 \
  "The Debian package needs file and dpkg-shlibdeps: install file dpkg-dev $advice"
check without-dpkg-shlibdeps-names-dpkg-dev package "file" 1 \
  "The Debian package needs dpkg-shlibdeps: install dpkg-dev $advice"
check without-file-names-file package "dpkg-shlibdeps" 1 \
  "The Debian package needs file: install file $advice"
check both-configures package "file dpkg-shlibdeps" 0 ""
check the-demo-needs-neither demo "" 0 ""
((failures == 0))
