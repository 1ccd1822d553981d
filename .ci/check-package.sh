#!/usr/bin/env bash
# Checks the Debian package that `cmake --workflow --preset package` made:
# its name, fields and contents, and that the packaged program, extracted in
# a scratch directory, runs on the packaged sample picture to "done".
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
fail() { echo "check-package: $*" >&2; exit 1; }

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

# Extracted, the files in it are those of an installed tree.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
tests/install/check-installed-tree.sh "$scratch/usr" "$version"
echo "$deb: checked"
