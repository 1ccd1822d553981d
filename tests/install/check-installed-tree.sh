#!/usr/bin/env bash
# Checks an installed tree (a prefix such as /usr): the program, its manual
# page and the documentation are in place, and the installed program runs the
# self-test on the installed sample picture to "done" in a scratch directory.
set -euo pipefail
prefix=$(realpath "$1")
version=$2
fail() { echo "$prefix: $*" >&2; exit 1; }

for file in bin/sm2-selftest share/man/man1/sm2-selftest.1 \
    share/doc/sm2-selftest/superman.jpg share/doc/sm2-selftest/README.md; do
  [[ -f $prefix/$file ]] || fail "$file missing"
done
[[ -x $prefix/bin/sm2-selftest ]] || fail "bin/sm2-selftest is not executable"
grep -q "sm2-selftest $version" "$prefix/share/man/man1/sm2-selftest.1" || fail "the manual page lacks version $version"
"$prefix/bin/sm2-selftest" --version | grep -qx "sm2-selftest $version" || fail "--version does not show $version"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$prefix/share/doc/sm2-selftest/superman.jpg" "$scratch/"
status=0
(cd "$scratch" && "$prefix/bin/sm2-selftest" 2>run.log) || status=$?
[[ $status == 0 ]] || fail "the installed program exited $status: $(cat "$scratch/run.log")"
[[ $(tail -n 1 "$scratch/run.log") == *" done" ]] || fail "the run did not end in done: $(cat "$scratch/run.log")"
cmp -s "$scratch/superman.jpg" "$scratch/superman_decrypted.jpg" || fail "the picture did not come back"
echo "$prefix: sm2-selftest $version installed and ran to done"
