#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the manual page's EXAMPLES as a reader copies them: every command
# line of its .EX blocks, in order, as one script, in a scratch directory,
# with the program on the PATH and the installed sample picture's path
# standing for a picture at hand. The recipe to open the records is kept
# there alone (the READMEs point to it), so this is what keeps it right:
# the run must pass, the text record must open to Hello World and the
# picture's to its first 1024 bytes ("same"). Each command line must also
# come out of every renderer at hand as a line of its own, as it is run.
#   examples-run.sh PAGE PROGRAM INSTALLED_PICTURE PICTURE
set -euo pipefail
page=$1
program=$(realpath "$2")
installed_picture=$3
picture=$(realpath "$4")
fail() { echo "$page: $*"; exit 1; }

# The EXAMPLES' .EX blocks, escapes as they render.
script=$(grep -v '^\.\\"' "$page" |
  awk '/^\.SH / { inside = ($2 == "EXAMPLES") } inside && /^\.EE/ { ex = 0 } inside && ex { print } inside && /^\.EX/ { ex = 1 }' |
  sed -e 's/\\-/-/g' -e 's/\\(dq/"/g' -e "s/\\\\(aq/'/g" -e 's/\\&//g')
(($(wc -l <<<"$script") >= 8)) || fail "no recipe in EXAMPLES: $script"
[[ $script == *"cp $installed_picture ."* ]] || fail "EXAMPLES does not copy $installed_picture"

declare -A rendered=()
if command -v man >/dev/null; then
  rendered[man]=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | sed 's/.\x08//g; s/^ *//')
fi
if command -v mandoc >/dev/null; then
  rendered[mandoc]=$(mandoc -T utf8 -O width=80 "$page" | sed 's/.\x08//g; s/^ *//')
fi
((${#rendered[@]})) || fail "neither mandoc nor man found"
for renderer in "${!rendered[@]}"; do
  while IFS= read -r line; do
    grep -qxF -- "$line" <<<"${rendered[$renderer]}" ||
      fail "$renderer does not render [$line] as a line of its own"
  done <<<"$script"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
(cd "$scratch" && PATH="$(dirname "$program"):$PATH" \
  bash -euo pipefail -c "${script//"$installed_picture"/"$picture"}") >"$scratch/out" 2>&1 || status=$?
output=$(<"$scratch/out")
((status == 0)) || fail "the recipe exited $status: $output"
[[ $output == *"Hello World"* ]] || fail "the text record did not open to Hello World: $output"
# openssl prints the text without a line feed: "same" may follow it.
grep -q 'same$' <<<"$output" || fail "the picture's record did not open to its first 1024 bytes: $output"
echo "$page: EXAMPLES ran as written ($(wc -l <<<"$script") command lines)"
