#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and checks that it holds exactly
# the program, its manual page and the documentation, and that they work.
# The build must be configured with SM2_INSTALL_STRIPPED on, the default.
# $CMAKE names the cmake to install with (default: the one on the PATH).
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort)
expected="./bin/sm2-selftest
./share/doc/sm2-selftest/README
./share/doc/sm2-selftest/changelog.gz
./share/doc/sm2-selftest/copyright
./share/man/man1/sm2-selftest.1.gz
./share/sm2-selftest/superman.jpg"
if [[ $installed != "$expected" ]]; then
  echo "installed files:"
  echo "$installed"
  echo "expected:"
  echo "$expected"
  exit 1
fi
# The texts name the picture under the prefix the build was configured for.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
"$(dirname "$0")/check-installed-tree.sh" "$prefix" "$version" "$configured"
