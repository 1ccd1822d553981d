#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The five steps are listed twice, by --help and in the manual page's
# DESCRIPTION, each in its own words; the README, the installed README, the
# package's description and the changelog point to them. Both lists are
# checked against the one below: five numbered items, each naming the
# files (and the text) of its step, in this order, and no other.
#   steps-agree.sh PAGE PROGRAM
set -euo pipefail
page=$1
program=$2

# The one list: what each step's description names, in order.
steps=(
  "private_key.pem public_key.pem"
  "Hello World"
  "superman.jpg superman_encrypted"
  "superman_encrypted superman_decrypted.jpg"
  "superman.jpg superman_decrypted.jpg"
)

failures=0
# What an item names, in order, a name repeated at once counted once.
named() {
  { grep -oE 'private_key\.pem|public_key\.pem|superman_encrypted|superman_decrypted\.jpg|superman\.jpg|Hello World' || true; } |
    awk '$0 != last { printf "%s%s", (n++ ? " " : ""), $0; last = $0 } END { print "" }'
}
# check WHERE: the items on standard input, one a line, against the list.
check() {
  local where=$1 items=()
  mapfile -t items
  if ((${#items[@]} != ${#steps[@]})); then
    echo "$where lists ${#items[@]} steps, not ${#steps[@]}"
    return 1
  fi
  local i wrong=0
  for i in "${!steps[@]}"; do
    local got
    got=$(named <<<"${items[$i]}")
    if [[ $got != "${steps[$i]}" ]]; then
      echo "$where, step $((i + 1)) names [$got], not [${steps[$i]}]: ${items[$i]}"
      wrong=1
    fi
  done
  return "$wrong"
}

# --help: "  N. text", continued on lines indented deeper.
"$program" --help | awk '/^  [0-9]+\. / { if (item) print item; item = $0; next }
                         item && /^     / { item = item " " $0; next }
                         item { print item; item = "" }
                         END { if (item) print item }' | check "--help" || failures=$((failures + 1))

# The page: each ".IP N." of DESCRIPTION up to the next request that ends it.
grep -v '^\.\\"' "$page" | sed -e 's/\\-/-/g' -e 's/\\(dq/"/g' -e 's/\\f[BIRP]//g' |
  awk '/^\.SH / { inside = ($2 == "DESCRIPTION") }
       inside && /^\.IP [0-9]+\./ { if (item) print item; item = " "; next }
       item && /^\.(IP|PP|SH|SS)/ { print item; item = "" }
       item { item = item " " $0 }
       END { if (item) print item }' | check "the manual's DESCRIPTION" || failures=$((failures + 1))

((failures == 0)) || exit 1
echo "--help and $page list the five steps as the one list says"
