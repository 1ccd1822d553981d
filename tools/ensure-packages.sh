#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that a job needs and the machine lacks:
#
#   tools/ensure-packages.sh JOB         install what is missing
#   tools/ensure-packages.sh --list JOB  print what the job needs
#
# A job needs its own list in tools/packages/ and the lists it builds on:
# demo its own, test demo's, package (the Debian package) demo's, and ci
# all three. Only packages not installed are asked for, after an `apt-get
# update`; nothing runs when all are there. Installing takes root: as root apt-get runs as it is, otherwise
# through sudo where sudo lets the user; without root, without sudo or when
# sudo refuses (no rights, or no terminal to ask the password on), the
# script stops with the apt-get line that root is to run.
set -euo pipefail
lists=$(cd "$(dirname "$0")" && pwd)/packages
# Each job and the lists it needs, in the order they are installed.
declare -A lists_of=([demo]="demo" [test]="demo test" [package]="demo package"
  [ci]="demo test package ci")

usage() {
  echo "usage: tools/ensure-packages.sh [--list] demo|test|package|ci" >&2
  exit 2
}

# The packages of the lists the job $1 needs, in list order.
needed_by() {
  local list name line
  for list in ${lists_of[$1]}; do
    while IFS= read -r line; do
      line=${line%%#*}
      for name in $line; do echo "$name"; done
    done <"$lists/$list"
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
[[ -n $job && -v lists_of[$job] ]] || usage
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

for_root="as root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}"
if (($(id -u) == 0)); then
  as_root=()
elif ! command -v sudo >/dev/null; then
  echo "installing packages needs root, and sudo is not there; $for_root" >&2
  exit 1
# Asked once up front, so that a user sudo refuses gets the line for root
# rather than sudo's refusal alone; sudo keeps the password it asked for
# for the commands that follow.
elif ! sudo true; then
  echo "installing packages needs root, and sudo refused; $for_root" >&2
  exit 1
else
  as_root=(sudo)
fi
echo "installing for the $job job${as_root:+ (with sudo)}: ${missing[*]}"
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
