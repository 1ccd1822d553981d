#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks an installed tree (a prefix such as /usr): the program (with
# --stripped: stripped of what a run does not need), its compressed manual
# page, the documentation and the sample picture are
# in place, --help, the page and the README name the picture where the
# tree has it, and the installed program runs the self-test on it to "done"
# in a scratch directory.
#   check-installed-tree.sh [--stripped] PREFIX VERSION [CONFIGURED_PREFIX]
# CONFIGURED_PREFIX is the prefix the build was configured for, which the
# texts name (default PREFIX).
set -euo pipefail
stripped=0
if [[ ${1:-} == --stripped ]]; then
  stripped=1
  shift
fi
prefix=$(realpath "$1")
version=$2
configured=${3:-$prefix}
fail() { echo "$prefix: $*" >&2; exit 1; }

doc=share/doc/sm2-selftest
picture=share/sm2-selftest/superman.jpg
for file in bin/sm2-selftest share/man/man1/sm2-selftest.1.gz \
    $picture $doc/README $doc/copyright $doc/changelog.gz; do
  [[ -f $prefix/$file ]] || fail "$file missing"
done
"$prefix/bin/sm2-selftest" --help | grep -qF " $configured/$picture " ||
  fail "--help does not name $configured/$picture"
gzip -dc "$prefix/share/man/man1/sm2-selftest.1.gz" | grep -qF "${configured//-/\\-}/${picture//-/\\-}" ||
  fail "the manual page does not name $configured/$picture"
grep -qF "$configured/$picture" "$prefix/$doc/README" || fail "the README does not name $configured/$picture"
[[ -x $prefix/bin/sm2-selftest ]] || fail "bin/sm2-selftest is not executable"
gzip -dc "$prefix/share/man/man1/sm2-selftest.1.gz" | grep -q "sm2-selftest $version" ||
  fail "the manual page lacks version $version"
[[ $(gzip -dc "$prefix/$doc/changelog.gz" | head -n 1) == "sm2-selftest ($version) "* ]] ||
  fail "the changelog's first entry is not version $version"
[[ $(head -n 1 "$prefix/$doc/copyright") == \
   "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format"
"$prefix/bin/sm2-selftest" --version | grep -qx "sm2-selftest $version" || fail "--version does not show $version"

if ((stripped)); then
  sections=$(readelf -W -S "$prefix/bin/sm2-selftest") || fail "readelf cannot read bin/sm2-selftest"
  for section in .symtab .comment .debug_info; do
    if grep -qF " $section " <<<"$sections"; then fail "bin/sm2-selftest keeps $section"; fi
  done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$prefix/$picture" "$scratch/"
status=0
(cd "$scratch" && "$prefix/bin/sm2-selftest" 2>run.log) || status=$?
[[ $status == 0 ]] || fail "the installed program exited $status: $(cat "$scratch/run.log")"
[[ $(tail -n 1 "$scratch/run.log") == *" done" ]] || fail "the run did not end in done: $(cat "$scratch/run.log")"
cmp -s "$scratch/superman.jpg" "$scratch/superman_decrypted.jpg" || fail "the picture did not come back"
echo "$prefix: sm2-selftest $version installed and ran to done"
