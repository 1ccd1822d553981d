# SPDX-License-Identifier: MIT
# Shell helpers shared by the whole-run scripts; sourced, not run.

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Stops unless GNU time is installed where the scripts call it.
require_gnu_time() {
  if [[ ! -x /usr/bin/time ]]; then
    echo "GNU time is missing: install the Debian package \`time\` (apt-get install time)" >&2
    exit 1
  fi
}

# Makes a scratch directory named after $1, removed on exit, and enters it.
enter_scratch_dir() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/sm2-$1.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}
