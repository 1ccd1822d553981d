#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package that `cmake --workflow --preset package` made:
# its name, fields and contents, that lintian finds no error and no warning
# in it, that its program is stripped yet hardened, that the packaged
# program, extracted in a scratch directory, runs on the packaged sample
# picture to "done", and that the same tree built again from nothing, in
# another directory and at another time, gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
fail() { echo "check-package: $*" >&2; exit 1; }

# What this check needs beyond what builds the package, installed with
# apt-get only when missing.
needs=(lintian binutils)
missing=()
for package in "${needs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
deb=$build/sm2-selftest_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "$deb missing"

dpkg-deb -c "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libssl3; do
  grep -q "\\b$library\\b" <<<"$depends" || fail "Depends lacks $library"
done
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version is not $version"
# The manual's examples open the records with the openssl command.
[[ $(dpkg-deb -f "$deb" Suggests) == *openssl* ]] || fail "Suggests lacks openssl"

# Every tag is shown, informational and pedantic ones too; errors and
# warnings fail.
lintian --info --display-info --pedantic --fail-on error,warning "$deb" ||
  fail "lintian found errors or warnings"

# Extracted, the files in it are those of an installed tree.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
tests/install/check-installed-tree.sh --stripped "$scratch/usr" "$version" /usr
# Stripping kept what hardens the program.
cmake -DREADELF="$(command -v readelf)" -DBINARY="$scratch/usr/bin/sm2-selftest" \
  -P cmake/check_hardening.cmake

# Reproducible: every member is stamped with the time of the last commit
# (or of the changelog), whatever the time of the build.
mkdir "$scratch/again"
sleep 1
{
  cmake --preset package -B "$scratch/again" &&
    cmake --build "$scratch/again" &&
    (cd "$scratch/again" && cpack -G DEB)
} >"$scratch/again.log" 2>&1 || { cat "$scratch/again.log"; fail "the second build failed"; }
again=$scratch/again/$(basename "$deb")
if ! cmp "$deb" "$again"; then
  ar tv "$deb"
  ar tv "$again"
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") || true
  fail "a second build of the same tree gives another package"
fi
echo "$deb: the same bytes from a second build, members stamped $(ar tv "$deb" | head -n 1 | awk '{print $4, $5, $7, $6}')"
echo "$deb: checked"
