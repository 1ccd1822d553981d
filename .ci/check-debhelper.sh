#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the tree as a Debian packager would, with debhelper's cmake build
# system, and checks what the packager gets: every test passes under
# dh_auto_test, the package comes with its -dbgsym package holding the
# program's debugging data, and DEB_BUILD_OPTIONS=nostrip leaves the
# program unstripped. Not part of CI, since it builds and runs the whole
# suite once more:
#
#   .ci/check-debhelper.sh [WORK_DIR]   (as root; default /tmp/sm2-debhelper)
#
# The debian/ directory is a throwaway of the simplest kind, written into a
# copy of the tree (no .git, no build trees): the project ships none, as
# upstreams do, and a distribution's own replaces it. debhelper and the
# build dependencies (the test job's list) are installed when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/sm2-debhelper}
fail() { echo "check-debhelper: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || fail "needs root (apt-get, and the suite's tests as root)"
case $work in "$top" | "$top"/*) fail "WORK_DIR must be outside the tree" ;; esac

bash "$top/tools/ensure-packages.sh" test
if [[ $(dpkg-query -W -f='${db:Status-Status}' debhelper 2>/dev/null) != installed ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debhelper
fi

version=$(sed -n 's/^project(sm2-selftest VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[[ -n $version ]] || fail "no version in CMakeLists.txt"
arch=$(dpkg --print-architecture)
maintainer="sm2-selftest maintainers <maintainers@sm2-selftest.org>"
rm -rf "$work"
src=$work/sm2-selftest-$version
mkdir -p "$src"
tar -C "$top" --exclude=./.git --exclude='./build' --exclude='./build-*' -c . | tar -C "$src" -x

mkdir -p "$src/debian/source"
echo "3.0 (native)" >"$src/debian/source/format"
sed "s/@SM2_PACKAGE_MAINTAINER@/$maintainer/" "$top/packaging/changelog" >"$src/debian/changelog"
cp "$top/packaging/copyright" "$src/debian/copyright"
build_depends=$(bash "$top/tools/ensure-packages.sh" --list test | sed 's/ /, /g')
cat >"$src/debian/control" <<CONTROL
Source: sm2-selftest
Section: utils
Priority: optional
Maintainer: $maintainer
Build-Depends: debhelper-compat (= 13), $build_depends
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: sm2-selftest
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Suggests: openssl
Description: self-test of SM2 public-key encryption
 A throwaway package of the debhelper check.
CONTROL
printf '#!/usr/bin/make -f\n%%:\n\tdh $@ --buildsystem=cmake+ninja\n' >"$src/debian/rules"
chmod +x "$src/debian/rules"

# build NAME DEB_BUILD_OPTIONS: a binary-only build, its log in WORK_DIR.
build() {
  echo "---- dpkg-buildpackage -b, DEB_BUILD_OPTIONS='$2' (log: $work/$1.log)"
  rm -f "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes
  (cd "$src" && DEB_BUILD_OPTIONS=$2 dpkg-buildpackage -us -uc -b) >"$work/$1.log" 2>&1 ||
    { tail -n 60 "$work/$1.log"; fail "dpkg-buildpackage failed, DEB_BUILD_OPTIONS='$2'"; }
}
program() { # the program of the package $1, extracted
  rm -rf "$work/extracted"
  dpkg-deb -x "$1" "$work/extracted"
  echo "$work/extracted/usr/bin/sm2-selftest"
}
sections() { readelf -W -S "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p'; }

build default ""
grep -q "100% tests passed" "$work/default.log" || fail "dh_auto_test did not pass every test"
grep -E "tests passed|tests failed" "$work/default.log"
deb=$work/sm2-selftest_${version}_$arch.deb
dbgsym=$work/sm2-selftest-dbgsym_${version}_$arch.deb
[[ -f $deb ]] || fail "no $deb"
[[ -f $dbgsym ]] || fail "no -dbgsym package: the program reached dh_strip without debugging data"
binary=$(program "$deb")
build_id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: //p')
[[ -n $build_id ]] || fail "the package's program has no build id"
debug_files=$(dpkg-deb -c "$dbgsym")
[[ $debug_files == *"./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"* ]] ||
  fail "the -dbgsym package lacks the debugging data of build id $build_id: $debug_files"
section_names=$(sections "$binary")
if grep -qx -e .symtab -e .debug_info <<<"$section_names"; then fail "the package's program is not stripped"; fi
echo "default: every test passed; stripped program, -dbgsym with build id $build_id"

build nostrip "nostrip nocheck"
[[ ! -f $dbgsym ]] || fail "a -dbgsym package under nostrip"
section_names=$(sections "$(program "$deb")")
grep -qx .debug_info <<<"$section_names" || fail "nostrip: the package's program lost its debugging data"
echo "nostrip: the package's program keeps its symbols and debugging data"
echo "check-debhelper: passed"
