#!/usr/bin/env bash
# Installs the Debian packages that a job needs and the machine lacks:
#
#   tools/ensure-packages.sh demo|test|ci       install what is missing
#   tools/ensure-packages.sh --list demo|test|ci print what the job needs
#
# The jobs are nested: each needs its own list in tools/packages/ and the
# lists of the jobs before it (demo, then test, then ci). Only packages not
# installed are asked for, after an `apt-get update`; nothing runs when all
# are there. Installing takes root: as root apt-get runs as it is, otherwise
# through sudo where that is at hand; without either the script stops with
# the packages it would install, so that root can install them.
set -euo pipefail
lists=$(cd "$(dirname "$0")" && pwd)/packages
jobs=(demo test ci)

usage() {
  echo "usage: tools/ensure-packages.sh [--list] demo|test|ci" >&2
  exit 2
}

# The packages of the job $1 and of the jobs before it, in list order.
needed_by() {
  local job name line
  for job in "${jobs[@]}"; do
    while IFS= read -r line; do
      line=${line%%#*}
      for name in $line; do echo "$name"; done
    done <"$lists/$job"
    if [[ $job == "$1" ]]; then return; fi
  done
}

installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}

list_only=0
if [[ ${1:-} == --list ]]; then
  list_only=1
  shift
fi
(($# == 1)) || usage
job=$1
[[ " ${jobs[*]} " == *" $job "* ]] || usage
mapfile -t packages < <(needed_by "$job")
if ((list_only)); then
  echo "${packages[*]}"
  exit 0
fi

if ! command -v dpkg-query >/dev/null; then
  echo "not a Debian system: the $job job needs the equivalents of ${packages[*]}" >&2
  exit 0
fi
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
((${#missing[@]})) || exit 0

if (($(id -u) == 0)); then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "installing packages needs root, and sudo is not there; as root, run:" \
    "apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "installing for the $job job${as_root:+ (with sudo)}: ${missing[*]}"
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
