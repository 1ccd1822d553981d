#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build tree into a fresh prefix and checks that it holds exactly
# the program, its manual page, the documentation and the sample picture,
# and that they work: once plainly, which leaves the program as it was
# built, and once with --strip.
#   check-install.sh BUILD_DIR VERSION
# $CMAKE names the cmake to install with (default: the one on the PATH).
set -euo pipefail
build=$1
version=$2
here=$(dirname "$0")
plain=$(mktemp -d)
stripped=$(mktemp -d)
trap 'rm -rf "$plain" "$stripped"' EXIT
"${CMAKE:-cmake}" --install "$build" --prefix "$plain" >/dev/null
"${CMAKE:-cmake}" --install "$build" --prefix "$stripped" --strip >/dev/null
expected="./bin/sm2-selftest
./share/doc/sm2-selftest/README
./share/doc/sm2-selftest/changelog.gz
./share/doc/sm2-selftest/copyright
./share/man/man1/sm2-selftest.1.gz
./share/sm2-selftest/superman.jpg"
for prefix in "$plain" "$stripped"; do
  installed=$(cd "$prefix" && find . -type f | sort)
  if [[ $installed != "$expected" ]]; then
    echo "installed files:"
    echo "$installed"
    echo "expected:"
    echo "$expected"
    exit 1
  fi
done
cmp -s "$build/sm2-selftest" "$plain/bin/sm2-selftest" ||
  { echo "a plain install changed the program: it is to be installed as built"; exit 1; }
# The texts name the picture under the prefix the build was configured for.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
"$here/check-installed-tree.sh" "$plain" "$version" "$configured"
"$here/check-installed-tree.sh" --stripped "$stripped" "$version" "$configured"
