#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake/source_date_epoch.cmake on trees of its own, one case a row: the
# caller's SOURCE_DATE_EPOCH first, then the last commit of a git checkout
# of the tree itself, else the date of packaging/changelog's first entry.
# Without git the cases that need it are passed over, and say so.
#   source_date_epoch_test.sh SOURCE_DIR   ($CMAKE: the cmake to run)
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'include(%s/cmake/source_date_epoch.cmake)\nsm2_source_date_epoch(${TREE} epoch)\nmessage(NOTICE "epoch ${epoch}")\n' \
  "$source_dir" >"$work/print.cmake"

# tree NAME TRAILER_DATE: a tree with a changelog of two entries, the first
# signed at TRAILER_DATE.
tree() {
  mkdir -p "$work/$1/packaging"
  printf 'p (2.0) unstable; urgency=medium\n\n  * Two.\n\n -- A <a@example.org>  %s\n\np (1.0) unstable; urgency=medium\n\n  * One.\n\n -- A <a@example.org>  Thu, 01 Jan 1970 00:00:09 +0000\n' \
    "$2" >"$work/$1/packaging/changelog"
}
commit() { # commit DIR EPOCH
  git -C "$1" init -q
  git -C "$1" add -A
  GIT_COMMITTER_DATE="@$2 +0000" GIT_AUTHOR_DATE="@$2 +0000" \
    git -C "$1" -c user.name=t -c user.email=t@example.org commit -q -m tree
}

failures=0
# check NAME TREE "ENV" STATUS TEXT: wants the exit status, and TEXT in the
# output ("epoch N" for a time found).
check() {
  local name=$1 dir=$2 environment=$3 status=$4 text=$5 got=0
  # shellcheck disable=SC2086  # ENV is a list of words
  env -u SOURCE_DATE_EPOCH $environment "${CMAKE:-cmake}" -DTREE="$work/$dir" -P "$work/print.cmake" \
    >"$work/out" 2>&1 || got=$?
  if ((got == status)) && grep -qF -- "$text" "$work/out"; then
    echo "ok     $name"
  else
    failures=$((failures + 1))
    echo "FAILED $name: exit status $got (not $status), printed:"
    sed 's/^/  | /' "$work/out"
    echo "  without: $text"
  fi
}

tree tarball "Mon, 01 Jan 2024 00:00:00 +0000"
check a-tarball-takes-the-first-entrys-date tarball "" 0 "epoch 1704067200"
tree east "Mon, 01 Jan 2024 08:00:00 +0800"
check the-entrys-zone-counts east "" 0 "epoch 1704067200"
check the-callers-time-comes-first tarball "SOURCE_DATE_EPOCH=42" 0 "epoch 42"
tree undated "sometime"
check a-trailer-without-a-date-fails undated "" 1 "no date in its first entry's trailer"

if command -v git >/dev/null; then
  tree checkout "Mon, 01 Jan 2024 00:00:00 +0000"
  commit "$work/checkout" 1800000000
  check a-checkout-takes-its-last-commit checkout "" 0 "epoch 1800000000"
  check the-callers-time-comes-before-the-commit checkout "SOURCE_DATE_EPOCH=42" 0 "epoch 42"
  # A tarball unpacked inside someone's repository: not that commit.
  tree outer/inner "Mon, 01 Jan 2024 00:00:00 +0000"
  commit "$work/outer" 1800000000
  check a-tree-inside-another-repository-takes-its-changelog outer/inner "" 0 "epoch 1704067200"
else
  echo "skipped the cases of a git checkout: no git"
fi
((failures == 0))
