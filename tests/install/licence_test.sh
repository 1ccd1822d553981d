#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One holder and one licence text: the copyright line of LICENSE is the one
# of packaging/copyright and of --version (whose last lines are the usual
# copyright and licence lines), and the Expat text of packaging/copyright
# is LICENSE's, word for word.
#   licence_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1
program=$2
failed=0
fail() { echo "$*"; failed=1; }

holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
[[ -n $holder ]] || { echo "LICENSE has no line 'Copyright (c) YEAR HOLDER'"; exit 1; }
while IFS= read -r line; do
  [[ $line == "Copyright: $holder" ]] || fail "packaging/copyright says '$line', LICENSE '$holder'"
done < <(grep '^Copyright:' "$source_dir/packaging/copyright")
grep -qx 'License: Expat' "$source_dir/packaging/copyright" || fail "packaging/copyright names no Expat licence"

expected="Copyright (C) $holder
License: Expat (MIT) <https://spdx.org/licenses/MIT.html>
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law."
shown=$("$program" --version | tail -n 4)
[[ $shown == "$expected" ]] || fail "--version ends with:"$'\n'"$shown"$'\n'"not:"$'\n'"$expected"

# The stand-alone "License: Expat" paragraph, its lines unindented and its
# " ." lines made empty, against LICENSE from "Permission" on.
words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
packaged=$(awk '/^License: Expat$/ { inside = 1; next } inside && /^ / { print } inside && !/^ / { inside = 0 }' \
  "$source_dir/packaging/copyright" | sed 's/^ //; s/^\.$//' | words)
licence=$(sed -n '/^Permission/,$p' "$source_dir/LICENSE" | words)
[[ -n $licence && $packaged == "$licence" ]] ||
  fail "packaging/copyright's Expat text differs from LICENSE's:"$'\n'"$(diff <(fold -w 72 -s <<<"$packaged") <(fold -w 72 -s <<<"$licence"))"
((failed == 0)) && echo "one holder ($holder) and one licence text"
exit "$failed"
