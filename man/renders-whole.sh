#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders a manual page with every renderer at hand (man-db's man, mandoc)
# at several narrow widths and fails where a text a reader copies or
# searches for comes out broken: a word hyphenated at a line end, or one of
# the program's file names (from the settings header), quoted texts or
# fatal lines (the tags of DIAGNOSTICS) not found whole as often as the
# page cites it. Line breaks between words are fine: whitespace is joined
# before the search.
#   renders-whole.sh PAGE SETTINGS_HEADER
set -euo pipefail
page=$1
settings=$2
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

# The page's roff as plain text: no comments, escapes as they render.
source_text() {
  grep -v '^\.\\"' "$page" |
    sed -e 's/\\-/-/g' -e 's/\\(dq/"/g' -e 's/\\(aq/'"'"'/g' \
        -e 's/\\f\[[A-Z]*\]//g' -e 's/\\f[BIRP]//g' -e 's/\\[%&]//g'
}

# The texts that must come out whole, one a line, of each kind.
file_names() {
  sed -n 's/^inline const char\* const [A-Za-z]* = "\(.*\)";$/\1/p' "$settings"
}
# Quoted texts: .RB \(dq "text" \(dq renders as "text".
quoted_texts() {
  source_text | sed -n 's/^\.RB " "\(.*\)" "[.,:;]*$/"\1"/p'
}
# The fatal lines: the tag after each .TP or .TQ of DIAGNOSTICS.
fatal_lines() {
  source_text | awk '/^\.SH / { inside = ($2 == "DIAGNOSTICS") }
                     inside && tag && /^\.B / { print substr($0, 4) }
                     { tag = ($0 == ".TP" || $0 == ".TQ") }'
}

# A kind that yields nothing means its pattern no longer fits the page or
# the header, and the check would pass on less than it claims. Each
# setting is one line with a quoted value: a name in another style is
# counted, not read.
settings_declared=$(grep -c '= *"' "$settings" || true)
settings_read=$(file_names | wc -l)
((settings_read > 0 && settings_read == settings_declared)) ||
  { echo "$settings: read $settings_read of its $settings_declared names"; exit 1; }
[[ -n $(quoted_texts) ]] || { echo "$page: no quoted texts (.RB \(dq \"...\" \(dq) found"; exit 1; }
[[ -n $(fatal_lines) ]] || { echo "$page: no tags of DIAGNOSTICS (.TP, .B) found"; exit 1; }

expected_texts() {
  file_names
  quoted_texts
  fatal_lines
}

# How often the text occurs in the input, which is read as one line.
count() { grep -oF -- "$1" | wc -l; }

mapfile -t texts < <(expected_texts | awk '!seen[$0]++')
((${#texts[@]} >= 5)) || { echo "$page: no texts to look for"; exit 1; }
flat_source=$(source_text | tr -s ' \n' '  ')

check() {
  local renderer=$1 width=$2 rendered
  rendered=$(sed 's/.\x08//g')
  local hyphenated
  hyphenated=$(grep -n '‐$' <<<"$rendered" || true)
  [[ -z $hyphenated ]] || fail "$renderer at width $width hyphenates: $hyphenated"
  local flat
  flat=$(tr -s ' \n' '  ' <<<"$rendered")
  for text in "${texts[@]}"; do
    local cited found
    cited=$(count "$text" <<<"$flat_source")
    found=$(count "$text" <<<"$flat")
    ((found >= cited && cited > 0)) ||
      fail "$renderer at width $width: [$text] cited $cited times, found whole $found times"
  done
}

renderers=0
for width in 50 60 80; do
  if command -v man >/dev/null; then
    check man "$width" < <(MANWIDTH=$width man -E UTF-8 -l "$page" 2>/dev/null)
    renderers=1
  fi
  if command -v mandoc >/dev/null; then
    check mandoc "$width" < <(mandoc -T utf8 -O width="$width" "$page")
    renderers=1
  fi
done
((renderers)) || { echo "neither mandoc nor man found"; exit 1; }
((failures == 0)) || exit 1
echo "$page: ${#texts[@]} texts whole at widths 50, 60 and 80"
